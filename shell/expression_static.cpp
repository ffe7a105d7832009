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

// The kinds with typed records, in the order of the typed bases; the kinds with shell variables.
// clang-format off
#define QELT_TYPED_KINDS(X)                                                                        \
    X(void) X(bool) X(int32_t) X(float) X(std::string)                                             \
    X(cVector2f) X(cVector3f) X(cVector4f) X(cMatrix2f) X(cMatrix3f) X(cMatrix4f)                  \
    X(cQuaternionf) X(cColouri) X(cShellName*) X(cComponent*)
#define QELT_VARIABLE_KINDS(X)                                                                     \
    X(bool) X(int32_t) X(float) X(cVector2f) X(cVector3f) X(cVector4f)                             \
    X(cMatrix2f) X(cMatrix3f) X(cMatrix4f) X(std::string)
// clang-format on

#define QELT_TYPED_RECORDS(T)                                                                      \
    template cComponentType& expressionTypedType<T>();                                             \
    template cComponentType& staticTypedType<T>();
QELT_TYPED_KINDS(QELT_TYPED_RECORDS)
#undef QELT_TYPED_RECORDS
#define QELT_VARIABLE_RECORDS(T) template cComponentType& shellVariableType<T>(bool);
QELT_VARIABLE_KINDS(QELT_VARIABLE_RECORDS)
#undef QELT_VARIABLE_RECORDS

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
    registerExpressionHolderTypes();

#define QELT_REGISTER_TYPED(T) expressionTypedType<T>();
    QELT_TYPED_KINDS(QELT_REGISTER_TYPED)
#undef QELT_REGISTER_TYPED

    cExpressionStatic::staticType();
    cShellFunction::staticType();
    cShellMacro::staticType();
#define QELT_REGISTER_STATIC_TYPED(T) staticTypedType<T>();
    QELT_TYPED_KINDS(QELT_REGISTER_STATIC_TYPED)
#undef QELT_REGISTER_STATIC_TYPED
    // Each variable record before its read-only sibling; the text variable has only the first.
#define QELT_REGISTER_VARIABLE(T)                                                                  \
    shellVariableType<T>(false);                                                                   \
    shellVariableType<T>(true);
    QELT_VARIABLE_KINDS(QELT_REGISTER_VARIABLE)
#undef QELT_REGISTER_VARIABLE
    // Not in the table of stored types: a group named in a stored tree.
    cShellGroup::staticType();
}

#undef QELT_VARIABLE_KINDS
#undef QELT_TYPED_KINDS

} // namespace qelt
