// The static expression bases of shell entries, the typed and shell-entry type records, finding
// stored entries again in the shell, and the start-up registration of every expression type.
#include "shell/expression_static.h"

#include "core/log_manager.h"
#include "core/stream.h"
#include "shell/expression_block.h"
#include "shell/expression_function.h"
#include "shell/expression_holder.h"
#include "shell/expression_pool_name.h"
#include "shell/shell.h"

namespace qelt
{

// ---- records ------------------------------------------------------------------------------------

template <typename T> cComponentType& expressionTypedType()
{
    static cComponentType type(cStaticTypeNames<T>::typed, &cExpression::staticType(), nullptr);
    return type;
}

template <typename T> cComponentType& staticTypedType()
{
    static cComponentType type(cStaticTypeNames<T>::typed, &cExpressionStatic::staticType(),
                               nullptr);
    return type;
}

// The text variable has no read-only sibling: it answers its general record.
template <typename T> cComponentType& shellVariableType(bool readOnly)
{
    static cComponentType general(cStaticTypeNames<T>::general, &staticTypedType<T>(),
                                  [](const std::string& name) -> cComponent*
                                  { return lookupShellEntry(name, shellVariableType<T>(false)); });
    if constexpr (cStaticTypeNames<T>::readOnly == nullptr)
        return general;
    else
    {
        if (!readOnly)
            return general;
        static cComponentType fixed(cStaticTypeNames<T>::readOnly, &staticTypedType<T>(),
                                    [](const std::string& name) -> cComponent*
                                    { return lookupShellEntry(name, shellVariableType<T>(true)); });
        return fixed;
    }
}

#define QELT_TYPED_RECORDS(T)                                                                      \
    template cComponentType& expressionTypedType<T>();                                             \
    template cComponentType& staticTypedType<T>();
QELT_TYPED_RECORDS(void)
QELT_TYPED_RECORDS(bool)
QELT_TYPED_RECORDS(int32_t)
QELT_TYPED_RECORDS(float)
QELT_TYPED_RECORDS(std::string)
QELT_TYPED_RECORDS(cVector2f)
QELT_TYPED_RECORDS(cVector3f)
QELT_TYPED_RECORDS(cVector4f)
QELT_TYPED_RECORDS(cMatrix2f)
QELT_TYPED_RECORDS(cMatrix3f)
QELT_TYPED_RECORDS(cMatrix4f)
QELT_TYPED_RECORDS(cQuaternionf)
QELT_TYPED_RECORDS(cColouri)
QELT_TYPED_RECORDS(cShellName*)
QELT_TYPED_RECORDS(cComponent*)
#undef QELT_TYPED_RECORDS

template cComponentType& shellVariableType<bool>(bool);
template cComponentType& shellVariableType<int32_t>(bool);
template cComponentType& shellVariableType<float>(bool);
template cComponentType& shellVariableType<cVector2f>(bool);
template cComponentType& shellVariableType<cVector3f>(bool);
template cComponentType& shellVariableType<cVector4f>(bool);
template cComponentType& shellVariableType<cMatrix2f>(bool);
template cComponentType& shellVariableType<cMatrix3f>(bool);
template cComponentType& shellVariableType<cMatrix4f>(bool);
template cComponentType& shellVariableType<std::string>(bool);

cComponentType& cExpressionStatic::staticType()
{
    static cComponentType type("Static", &cExpression::staticType(), nullptr);
    return type;
}

// ---- stored entries -----------------------------------------------------------------------------

void cExpressionStatic::serialise(cStream& stream)
{
    if (!stream.isLoading())
    {
        cExpression::serialise(stream);
        return;
    }
    // The items still have to be taken, so the stream stays in step; they land in a scratch
    // component that dies here.
    const cRef<cComponent> scratch(new cComponent);
    scratch->serialise(stream);
}

cComponent* lookupShellEntry(const std::string& instanceName, const cComponentType& type)
{
    cShell* commands = shell();
    if (commands == nullptr || instanceName.empty())
        return nullptr;
    // A full path from the root group first; then a word as the parser finds it (current group,
    // then the search list). Either way the entry must carry exactly that name: a path lookup
    // stops at the first blank, and "print 1" is not the name of "print".
    cShellName* entry = commands->findShellName(instanceName);
    if (entry == nullptr || entry->fullPath() != instanceName)
    {
        const cRef<cExpression> word = commands->findName(instanceName);
        entry = dynamic_cast<cShellName*>(word.get());
        if (entry != nullptr && entry->name() != instanceName)
            entry = nullptr;
    }
    cExpression* expression = entry != nullptr ? entry->shellExpression() : nullptr;
    if (expression == nullptr)
    {
        debugf("Shell entry %s not found\n", instanceName.c_str());
        return nullptr;
    }
    if (!expression->getType().isA(type))
    {
        debugf("Shell entry %s is a %s, not a %s\n", instanceName.c_str(),
               expression->getType().fullName().c_str(), type.fullName().c_str());
        return nullptr;
    }
    return expression;
}

// ---- start-up -----------------------------------------------------------------------------------

void registerExpressionTypes()
{
    cExpressionVoid::staticType();
    cExpressionFunction::staticType();
    cExpressionBlock::staticType();
    cExpressionPoolName::staticType();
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

    expressionTypedType<void>();
    expressionTypedType<bool>();
    expressionTypedType<int32_t>();
    expressionTypedType<float>();
    expressionTypedType<std::string>();
    expressionTypedType<cVector2f>();
    expressionTypedType<cVector3f>();
    expressionTypedType<cVector4f>();
    expressionTypedType<cMatrix2f>();
    expressionTypedType<cMatrix3f>();
    expressionTypedType<cMatrix4f>();
    expressionTypedType<cQuaternionf>();
    expressionTypedType<cColouri>();
    expressionTypedType<cShellName*>();
    expressionTypedType<cComponent*>();

    cExpressionStatic::staticType();
    cShellFunction::staticType();
    cShellMacro::staticType();
    staticTypedType<void>();
    staticTypedType<bool>();
    staticTypedType<int32_t>();
    staticTypedType<float>();
    staticTypedType<std::string>();
    staticTypedType<cVector2f>();
    staticTypedType<cVector3f>();
    staticTypedType<cVector4f>();
    staticTypedType<cMatrix2f>();
    staticTypedType<cMatrix3f>();
    staticTypedType<cMatrix4f>();
    staticTypedType<cQuaternionf>();
    staticTypedType<cColouri>();
    staticTypedType<cShellName*>();
    staticTypedType<cComponent*>();
    // Each variable record before its read-only sibling, in the order of the typed bases.
    shellVariableType<bool>(false);
    shellVariableType<bool>(true);
    shellVariableType<int32_t>(false);
    shellVariableType<int32_t>(true);
    shellVariableType<float>(false);
    shellVariableType<float>(true);
    shellVariableType<cVector2f>(false);
    shellVariableType<cVector2f>(true);
    shellVariableType<cVector3f>(false);
    shellVariableType<cVector3f>(true);
    shellVariableType<cVector4f>(false);
    shellVariableType<cVector4f>(true);
    shellVariableType<cMatrix2f>(false);
    shellVariableType<cMatrix2f>(true);
    shellVariableType<cMatrix3f>(false);
    shellVariableType<cMatrix3f>(true);
    shellVariableType<cMatrix4f>(false);
    shellVariableType<cMatrix4f>(true);
    shellVariableType<std::string>(false);
    // Not in the table of stored types: a group named in a stored tree.
    cShellGroup::staticType();
}

} // namespace qelt
