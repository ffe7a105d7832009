// The literal holders: their registered names, one compiled copy of each, and the reference
// holder's printed form.
#include "shell/expression_holder.h"

#include <cstdio>
#include <cstring>

namespace qelt
{

// The text returned for a kind is the name its holder record is registered under, so changing a
// string here renames that record; any kind outside these thirteen cases gets null, which
// staticType would then pass to cComponentType as the name.
const char* holderTypeName(int kind)
{
    switch (kind)
    {
    case eValueBool:
        return "Holder<bool, eValueBool>";
    case eValueNumber:
        return "Holder<int, eValueNumber>";
    case eValueReal:
        return "Holder<float, eValueReal>";
    case eValueString:
        return "Holder<std::string, eValueString>";
    case eValueIdentifier:
        return "Holder<std::string, eValueIdentifier>";
    case eValueVector2:
        return "Holder<cVector2f, eValueVector2>";
    case eValueVector3:
        return "Holder<cVector3f, eValueVector3>";
    case eValueVector4:
        return "Holder<cVector4f, eValueVector4>";
    case eValueMatrix2:
        return "Holder<cMatrix2f, eValueMatrix2>";
    case eValueMatrix3:
        return "Holder<cMatrix3f, eValueMatrix3>";
    case eValueMatrix4:
        return "Holder<cMatrix4f, eValueMatrix4>";
    case eValueQuaternion:
        return "Holder<cQuaternionf, eValueQuaternion>";
    case eValueShellName:
        return "Holder<cShellName*, eValueShellName>";
    default:
        return nullptr;
    }
}

// Each explicit instantiation here matches an extern declaration in the header, so every holder's
// members are compiled once, in this file; a new kind needs a line here, in the header's extern
// list, in holderTypeName and in registerExpressionHolderTypes.
template class cExpressionHolder<bool, eValueBool>;
template class cExpressionHolder<int32_t, eValueNumber>;
template class cExpressionHolder<float, eValueReal>;
template class cExpressionHolder<std::string, eValueString>;
template class cExpressionHolder<std::string, eValueIdentifier>;
template class cExpressionHolder<cVector2f, eValueVector2>;
template class cExpressionHolder<cVector3f, eValueVector3>;
template class cExpressionHolder<cVector4f, eValueVector4>;
template class cExpressionHolder<cMatrix2f, eValueMatrix2>;
template class cExpressionHolder<cMatrix3f, eValueMatrix3>;
template class cExpressionHolder<cMatrix4f, eValueMatrix4>;
template class cExpressionHolder<cQuaternionf, eValueQuaternion>;
template class cExpressionHolder<cShellName*, eValueShellName>;

// The create function ignores the instance name and returns an empty holder whose counted
// reference starts null.
cComponentType& cExpressionRefHolder::staticType()
{
    static cComponentType type("RefHolder<cComponent, eValueComponent>", &cExpression::staticType(),
                               [](const std::string&) -> cComponent*
                               { return new cExpressionRefHolder; });
    return type;
}

// The base body is written or read before the reference, so loading must take the items in this
// same order.
void cExpressionRefHolder::serialise(cStream& stream)
{
    cExpression::serialise(stream);
    ioComponent(stream, component_);
}

// Worked example: length 16 and a name using 10 bytes leave 6; "(3 Refs)" needs 8, so snprintf
// writes 5 characters and the terminator and returns 8, and used becomes min(15, 18) = 15, the
// count actually in the buffer.
std::size_t cExpressionRefHolder::format(char* buffer, std::size_t length) const
{
    std::size_t used = cValue::format(buffer, length);
    // At least two bytes must remain, one character and the terminator; with a null reference only
    // the name is printed.
    if (component_ && used + 1 < length)
    {
        const int added = std::snprintf(buffer + used, length - used, "(%d Refs)",
                                        static_cast<int>(component_->refCount()));
        used = std::min(length - 1, used + static_cast<std::size_t>(std::max(added, 0)));
    }
    return used;
}

// Each staticType call builds its function-local record on the first call and returns the same
// record afterwards, so calling this twice makes nothing new.
void registerExpressionHolderTypes()
{
    cExpressionHolder<bool, eValueBool>::staticType();
    cExpressionHolder<int32_t, eValueNumber>::staticType();
    cExpressionHolder<float, eValueReal>::staticType();
    cExpressionHolder<std::string, eValueString>::staticType();
    cExpressionHolder<std::string, eValueIdentifier>::staticType();
    cExpressionHolder<cVector2f, eValueVector2>::staticType();
    cExpressionHolder<cVector3f, eValueVector3>::staticType();
    cExpressionHolder<cVector4f, eValueVector4>::staticType();
    cExpressionHolder<cMatrix2f, eValueMatrix2>::staticType();
    cExpressionHolder<cMatrix3f, eValueMatrix3>::staticType();
    cExpressionHolder<cMatrix4f, eValueMatrix4>::staticType();
    cExpressionHolder<cQuaternionf, eValueQuaternion>::staticType();
    cExpressionHolder<cShellName*, eValueShellName>::staticType();
    cExpressionRefHolder::staticType();
}

namespace
{

// Registers the holders when the module loads.
[[maybe_unused]] const bool registered = []
{
    // Runs during static initialisation of this file, whose order relative to other files is not
    // fixed.
    registerExpressionHolderTypes();
    return true;
}();

} // namespace

} // namespace qelt
