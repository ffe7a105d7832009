// The expression part of shell entries: the static base, its typed bases, and the type records
// under which shell functions, macros, groups and variables are stored in scene streams.
#pragma once

#include "core/component_type.h"
#include "core/expression.h"
#include "core/value_typed.h"

#include <cstdint>
#include <string>

namespace qelt
{

class cShellName;

// The names a representation T gives its typed records; general and readOnly are null for the
// representations that have no shell variable type.
template <typename T> struct cStaticTypeNames;

#define QELT_STATIC_TYPE_NAMES(T, NAME, GENERAL, READ_ONLY)                                        \
    template <> struct cStaticTypeNames<T>                                                         \
    {                                                                                              \
        static constexpr const char* typed = "Typed<" NAME ">";                                    \
        static constexpr const char* general = GENERAL;                                            \
        static constexpr const char* readOnly = READ_ONLY;                                         \
    };

QELT_STATIC_TYPE_NAMES(void, "void", nullptr, nullptr)
QELT_STATIC_TYPE_NAMES(bool, "bool", "ShellVariableGeneral<bool>", "ShellVariableGeneralRO<bool>")
QELT_STATIC_TYPE_NAMES(int32_t, "int", "ShellVariableGeneral<int>", "ShellVariableGeneralRO<int>")
QELT_STATIC_TYPE_NAMES(float, "float", "ShellVariableGeneral<float>",
                       "ShellVariableGeneralRO<float>")
QELT_STATIC_TYPE_NAMES(std::string, "std::string", "ShellVariableGeneral<std::string>", nullptr)
QELT_STATIC_TYPE_NAMES(cVector2f, "cVector2f", "ShellVariableGeneral<cVector2f>",
                       "ShellVariableGeneralRO<cVector2f>")
QELT_STATIC_TYPE_NAMES(cVector3f, "cVector3f", "ShellVariableGeneral<cVector3f>",
                       "ShellVariableGeneralRO<cVector3f>")
QELT_STATIC_TYPE_NAMES(cVector4f, "cVector4f", "ShellVariableGeneral<cVector4f>",
                       "ShellVariableGeneralRO<cVector4f>")
QELT_STATIC_TYPE_NAMES(cMatrix2f, "cMatrix2f", "ShellVariableGeneral<cMatrix2f>",
                       "ShellVariableGeneralRO<cMatrix2f>")
QELT_STATIC_TYPE_NAMES(cMatrix3f, "cMatrix3f", "ShellVariableGeneral<cMatrix3f>",
                       "ShellVariableGeneralRO<cMatrix3f>")
QELT_STATIC_TYPE_NAMES(cMatrix4f, "cMatrix4f", "ShellVariableGeneral<cMatrix4f>",
                       "ShellVariableGeneralRO<cMatrix4f>")
QELT_STATIC_TYPE_NAMES(cQuaternionf, "cQuaternionf", nullptr, nullptr)
QELT_STATIC_TYPE_NAMES(cColouri, "cColouri", nullptr, nullptr)
QELT_STATIC_TYPE_NAMES(cShellName*, "cShellName*", nullptr, nullptr)
QELT_STATIC_TYPE_NAMES(cComponent*, "cComponent*", nullptr, nullptr)

#undef QELT_STATIC_TYPE_NAMES

// ---- type records -------------------------------------------------------------------------------
// Each made on first use and compiled once, in expression_static.cpp, for the fifteen
// representations above (the variable records for those that have a variable type).

// "Component.Expression.Typed<T>", abstract.
template <typename T> cComponentType& expressionTypedType();
// "Component.Expression.Static.Typed<T>", abstract.
template <typename T> cComponentType& staticTypedType();
// "Component.Expression.Static.Typed<T>.ShellVariableGeneral<T>", or its "...RO<T>" sibling.
// Their create functions look the instance name up in the shell.
template <typename T> cComponentType& shellVariableType(bool readOnly);

// The create function of the shell entry records: the existing entry that the instance name
// names in the process's shell (its full path, or a name found as the parser finds words), when
// it is of the type asked for; null (with a debug line) otherwise. Entries are never made by a
// stream.
cComponent* lookupShellEntry(const std::string& instanceName, const cComponentType& type);

// Registers every expression record at start-up, in the order of the expression classes: void,
// calls, blocks, pool names, holders, the typed bases, then the shell entries.
void registerExpressionTypes();

// ---- the static bases ---------------------------------------------------------------------------

// The expression part of a shell entry. Entries are owned by whoever made them (most are
// statics), not by the counts of the groups, trees and streams that refer to them.
class cExpressionStatic : public cExpression
{
  public:
    // "Component.Expression.Static", abstract.
    static cComponentType& staticType();
    const cComponentType& getType() const override { return staticType(); }
    int kind() const override { return eValueVoid; }
    // Writes the component body. Reading takes the body's items but leaves the entry as it is:
    // one entry is shared by every tree that names it, so a stream must not change it.
    void serialise(cStream& stream) override;

  protected:
    void destroy() override {}
};

// The typed base of shell variables: the kind, getter and setter of T.
template <typename T> class cExpressionStaticTyped : public cValueTyped<T, cExpressionStatic>
{
  public:
    static cComponentType& staticType() { return staticTypedType<T>(); }
    const cComponentType& getType() const override { return staticType(); }
};

// Text: kind 4 through getString and setString. getCString is left to the classes that hold
// their text (a computed text has no pointer to lend), and printing falls back to getString.
template <> class cExpressionStaticTyped<std::string> : public cExpressionStatic
{
  public:
    static cComponentType& staticType() { return staticTypedType<std::string>(); }
    const cComponentType& getType() const override { return staticType(); }
    int kind() const override { return eValueString; }
    bool getString(std::string& out) const override { return read(out); }
    bool setString(const std::string& value) override { return write(value); }

  protected:
    virtual bool read(std::string& out) const = 0;
    virtual bool write(const std::string& value) = 0;
};

} // namespace qelt
