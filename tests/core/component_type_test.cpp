// Tests of component type records: full names, the registry, createComponent and its messages,
// the flattened field table, and registration in separately loaded modules.
#include "core/component_type.h"

#include "core/expression.h"
#include "core/field.h"
#include "platform/shared_library.h"
#include "platform/system.h"

#include "tests/core/shapes.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace qelt
{
namespace
{

using testing::cShape;
using testing::cSquare;

// Debug output on for one scope, so the debug-level messages can be read.
class cDebugOutput
{
  public:
    // Saves the current debug output setting before turning it on, so the destructor can restore
    // whatever it was.
    cDebugOutput() : before_(platform::debugOutputEnabled())
    {
        platform::setDebugOutputEnabled(true);
    }
    ~cDebugOutput() { platform::setDebugOutputEnabled(before_); }

  private:
    bool before_;
};

// Names each parameterised case after its row's name field, which gtest needs to hold only
// letters, digits and underscores.
template <typename Row> std::string rowName(const ::testing::TestParamInfo<Row>& info)
{
    return info.param.name;
}

// ---------------------------------------------------------------------------------------------
// Full names and the registry
// ---------------------------------------------------------------------------------------------

TEST(ComponentType, FullNamesFollowTheParents)
{
    // A full name joins the names along the parent chain with dots, root first. name() keeps only
    // the record's own part.
    EXPECT_EQ(cComponent::staticType().fullName(), "Component");
    EXPECT_EQ(cShape::staticType().fullName(), "Component.Shape");
    EXPECT_EQ(cSquare::staticType().fullName(), "Component.Shape.Square");
    EXPECT_EQ(cExpressionVoid::staticType().fullName(), "Component.Expression.Void");
    EXPECT_STREQ(cSquare::staticType().name(), "Square");
    EXPECT_EQ(cSquare::staticType().parent(), &cShape::staticType());
    EXPECT_EQ(cComponent::staticType().parent(), nullptr);
}

TEST(ComponentType, RegistryHoldsParentsBeforeChildren)
{
    const std::vector<cComponentType*>& types = componentTypes();
    // Gives a type's position in the registry, or the registry's size when the type is absent, so
    // the first check also proves the square is registered.
    auto at = [&](const cComponentType& type)
    { return std::find(types.begin(), types.end(), &type) - types.begin(); };
    ASSERT_LT(at(cSquare::staticType()), static_cast<long>(types.size()));
    EXPECT_LT(at(cComponent::staticType()), at(cShape::staticType()));
    EXPECT_LT(at(cShape::staticType()), at(cSquare::staticType()));
    EXPECT_EQ(findComponentType("Component.Shape.Square"), &cSquare::staticType());
}

TEST(ComponentType, DestroyedRecordLeavesTheRegistry)
{
    const std::size_t before = componentTypes().size();
    {
        // Constructing a record registers it under a full name built from its parent,
        // Component.Shape.Temporary. Leaving the block destroys the record, which must take it out
        // of the registry.
        const cComponentType temporary("Temporary", &cShape::staticType(), nullptr);
        EXPECT_EQ(componentTypes().size(), before + 1);
        EXPECT_EQ(findComponentType("Component.Shape.Temporary"), &temporary);
    }
    EXPECT_EQ(componentTypes().size(), before);
    EXPECT_EQ(findComponentType("Component.Shape.Temporary"), nullptr);
}

TEST(ComponentType, FirstRegisteredWinsForOneName)
{
    // A second record with the full name Component.Shape is registered while this is in scope, yet
    // lookup still returns the first one.
    const cComponentType shadow("Shape", &cComponent::staticType(), nullptr);
    EXPECT_EQ(findComponentType("Component.Shape"), &cShape::staticType());
}

TEST(ComponentType, IsATheTypeOrAnAncestor)
{
    // isA holds for the type itself and for every ancestor, and never for a descendant.
    EXPECT_TRUE(cSquare::staticType().isA(cShape::staticType()));
    EXPECT_TRUE(cSquare::staticType().isA(cComponent::staticType()));
    EXPECT_TRUE(cShape::staticType().isA(cShape::staticType()));
    EXPECT_FALSE(cShape::staticType().isA(cSquare::staticType()));
}

// ---------------------------------------------------------------------------------------------
// createComponent and its messages
// ---------------------------------------------------------------------------------------------

struct CreateCase
{
    const char* name;
    const char* typeName;
    const char* created; // full name of the result, or null
    const char* message; // the debug line, or null
};

// Makes gtest print a failing row by its name alone instead of dumping the struct's bytes.
void PrintTo(const CreateCase& row, std::ostream* out)
{
    *out << row.name;
}

class CreateComponent : public ::testing::TestWithParam<CreateCase>
{
};

TEST_P(CreateComponent, MakesOrSaysWhy)
{
    const CreateCase& row = GetParam();
    // Debug output must be on, because every message here is logged at debug level, as the loop at
    // the end checks.
    testing::cLogCapture capture;
    cDebugOutput debug;
    // The reference count of one asserted below means createComponent keeps no reference of its
    // own to what it makes.
    const cRef<cComponent> made(createComponent(row.typeName, "Default-Scene"));
    if (row.created)
    {
        ASSERT_TRUE(made);
        EXPECT_EQ(made->getType().fullName(), row.created);
        EXPECT_EQ(made->name(), "Default-Scene");
        EXPECT_EQ(made->refCount(), 1); // only ours
    }
    else
        EXPECT_FALSE(made);
    // Exactly the row's one message or no message must appear, so a successful creation logs
    // nothing.
    std::vector<std::string> expected;
    if (row.message)
        expected.push_back(row.message);
    EXPECT_EQ(capture.texts(), expected);
    for (const testing::cLogLine& line : capture.lines())
        EXPECT_EQ(line.level, cLogManager::kLevelDebug);
}

// The failure rows cover three messages. An unknown full name is quoted as given, which is why a
// trailing blank or an empty name shows up before the newline. A known type with no create method
// includes the root. The last row is a type whose creation yields nothing. Lookup needs the exact
// full name, so a change of case or the short name alone fails.
INSTANTIATE_TEST_SUITE_P(
    Names, CreateComponent,
    ::testing::Values(
        CreateCase{"concrete", "Component.Shape", "Component.Shape", nullptr},
        CreateCase{"child", "Component.Shape.Square", "Component.Shape.Square", nullptr},
        CreateCase{"trailing_blank", "Component.Shape ", nullptr,
                   "Cannot find component type Component.Shape \n"},
        CreateCase{"case_matters", "component.shape", nullptr,
                   "Cannot find component type component.shape\n"},
        CreateCase{"short_name_alone", "Shape", nullptr, "Cannot find component type Shape\n"},
        CreateCase{"empty", "", nullptr, "Cannot find component type \n"},
        CreateCase{"abstract", "Component.Shape.Outline", nullptr,
                   "Component type Component.Shape.Outline has no create() method\n"},
        CreateCase{"root_is_abstract", "Component", nullptr,
                   "Component type Component has no create() method\n"},
        CreateCase{"create_fails", "Component.Broken", nullptr,
                   "Cannot create component type Component.Broken\n"}),
    rowName<CreateCase>);

TEST(CreateComponent, MessagesAreSilentWithoutDebugOutput)
{
    testing::cLogCapture capture;
    const bool before = platform::debugOutputEnabled();
    // The old setting is restored before the check below. That check is a non-fatal EXPECT, so the
    // restore also runs when the first expectation fails.
    platform::setDebugOutputEnabled(false);
    // An unknown name still yields null with debug output off, but no message reaches the log.
    EXPECT_EQ(createComponent("Component.Nothing", ""), nullptr);
    platform::setDebugOutputEnabled(before);
    EXPECT_TRUE(capture.texts().empty());
}

// ---------------------------------------------------------------------------------------------
// The flattened field table
// ---------------------------------------------------------------------------------------------

std::vector<std::string> fieldNames(const cComponentType& type)
{
    // Collects the names in flattened order, indices 0 to fieldCount() - 1.
    std::vector<std::string> names;
    for (int i = 0; i < type.fieldCount(); ++i)
        names.push_back(type.field(i)->name());
    return names;
}

TEST(ComponentType, FieldsOfTheParentComeFirst)
{
    EXPECT_EQ(fieldNames(cComponent::staticType()), std::vector<std::string>{"enabled"});
    // The root's enabled comes first, then the nine fields the shape adds, then the square's own
    // two. So "sides" appears twice, once inherited and once the square's own.
    EXPECT_EQ(fieldNames(cSquare::staticType()),
              (std::vector<std::string>{"enabled", "sides", "size", "area", "transform", "colour",
                                        "filled", "partner", "next", "action", "sides", "corner"}));
    // Own fields are the last two of the twelve, sides and corner, and indices outside 0 to 11
    // give null.
    EXPECT_EQ(cSquare::staticType().ownFieldCount(), 2);
    EXPECT_EQ(cSquare::staticType().field(-1), nullptr);
    EXPECT_EQ(cSquare::staticType().field(12), nullptr);
}

TEST(ComponentType, OwnFieldsEndAtTheFirstNull)
{
    // The own list holds Shape's field 1 (sides), a null, then Shape's field 2 (size). The null
    // ends the list, so size is dropped and only enabled and sides remain.
    const cComponentType cut(
        "Cut", &cComponent::staticType(), nullptr,
        {cShape::staticType().field(1), nullptr, cShape::staticType().field(2)});
    EXPECT_EQ(fieldNames(cut), (std::vector<std::string>{"enabled", "sides"}));
}

struct LookupCase
{
    const char* name;
    const char* field;
    // The expected flattened index, or -1 when no field matches.
    int index;
};

void PrintTo(const LookupCase& row, std::ostream* out)
{
    *out << row.name;
}

class FieldLookup : public ::testing::TestWithParam<LookupCase>
{
};

TEST_P(FieldLookup, FirstExactMatchWins)
{
    EXPECT_EQ(cSquare::staticType().fieldIndex(GetParam().field), GetParam().index);
}

// "sides" sits at both 1 and 10, and the first match wins, so lookup by name never reaches the
// square's own sides at 10.
INSTANTIATE_TEST_SUITE_P(Names, FieldLookup,
                         ::testing::Values(LookupCase{"inherited_root_field", "enabled", 0},
                                           LookupCase{"inherited_hides_own", "sides", 1},
                                           LookupCase{"own", "corner", 11},
                                           LookupCase{"case_matters", "Sides", -1},
                                           LookupCase{"prefix_is_no_match", "side", -1},
                                           LookupCase{"longer_is_no_match", "sidesx", -1},
                                           LookupCase{"empty", "", -1}),
                         rowName<LookupCase>);

// ---------------------------------------------------------------------------------------------
// Modules: each registers its own types in its own registry
// ---------------------------------------------------------------------------------------------

using ListTypes = int (*)(char* buffer, int length);
using CanCreate = int (*)(const char* typeName);

struct cModule
{
    platform::cSharedLibrary library;
    ListTypes list = nullptr;
    CanCreate create = nullptr;

    // Opens the module from the test module folder and looks up its two exported functions.
    // Failures here are recorded without stopping, and the test checks both list pointers before
    // calling them.
    explicit cModule(const std::string& name)
    {
        EXPECT_TRUE(library.open(std::string(QELT_TEST_MODULE_DIR) + "/" + name))
            << library.error();
        list = reinterpret_cast<ListTypes>(library.symbol("ListComponentTypes"));
        create = reinterpret_cast<CanCreate>(library.symbol("CanCreateComponent"));
        EXPECT_TRUE(list && create);
    }

    std::string types() const
    {
        // The module writes its registry's full names into the buffer, comma-separated as the
        // checks below show. A positive return is read as a C string, and anything else gives an
        // empty string.
        char buffer[4096];
        return list(buffer, sizeof buffer) > 0 ? buffer : "";
    }
};

TEST(ComponentModules, EachModuleRegistersItsOwnTypes)
{
    cModule alpha("component_module_alpha.so");
    cModule beta("component_module_beta.so");
    ASSERT_TRUE(alpha.list && beta.list);

    // Each module's registry: the core's own types (linked whole into every module), then the
    // module's type; never the other module's.
    const std::string alphaTypes = alpha.types();
    const std::string betaTypes = beta.types();
    // rfind starting at position 0 tests for a prefix: each list starts with the root type.
    EXPECT_EQ(alphaTypes.rfind("Component,", 0), 0u) << alphaTypes;
    EXPECT_TRUE(alphaTypes.ends_with(",Component.Alpha")) << alphaTypes;
    EXPECT_EQ(alphaTypes.find("Beta"), std::string::npos) << alphaTypes;
    EXPECT_EQ(betaTypes.rfind("Component,", 0), 0u) << betaTypes;
    EXPECT_TRUE(betaTypes.ends_with(",Component.Beta")) << betaTypes;
    EXPECT_EQ(betaTypes.find("Alpha"), std::string::npos) << betaTypes;
    // Apart from its own type, the two registries hold the same core types.
    EXPECT_EQ(alphaTypes.substr(0, alphaTypes.size() - std::strlen("Alpha")),
              betaTypes.substr(0, betaTypes.size() - std::strlen("Beta")));
    // Each module can create only its own type; its registry cannot see the other module's.
    EXPECT_TRUE(alpha.create("Component.Alpha"));
    EXPECT_FALSE(alpha.create("Component.Beta"));
    EXPECT_TRUE(beta.create("Component.Beta"));
    // Nothing of theirs reached the program's registry.
    EXPECT_EQ(findComponentType("Component.Alpha"), nullptr);
    EXPECT_EQ(findComponentType("Component.Beta"), nullptr);
}

} // namespace
} // namespace qelt
