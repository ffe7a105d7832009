// Subsystem libraries are linked whole into the modules: a file that only registers reaches the
// engine library, where an ordinary static link would drop it.
#include "platform/shared_library.h"

#include <gtest/gtest.h>

#include <string>

namespace qelt
{
namespace
{

constexpr const char* kRegisteredOnly = "Component.RegisteredOnly";

struct LinkCase
{
    const char* name;
    const char* module;
    bool registered;
};

class ModuleLinking : public ::testing::TestWithParam<LinkCase>
{
};

TEST_P(ModuleLinking, RegistrationOnlyFileReachesTheModule)
{
    platform::cSharedLibrary library;
    ASSERT_TRUE(library.open(std::string(QELT_TEST_MODULE_DIR) + "/" + GetParam().module))
        << library.error();
    using HasType = int (*)(const char* fullName);
    auto has = reinterpret_cast<HasType>(library.symbol("HasComponentType"));
    ASSERT_NE(has, nullptr);
    // Both modules are built from the same probe source; only the linking differs.
    EXPECT_EQ(has(kRegisteredOnly) == 1, GetParam().registered);
}

INSTANTIATE_TEST_SUITE_P(
    Modules, ModuleLinking,
    ::testing::Values(
        // Made by qelt_add_engine_library: the fixture library is linked whole.
        LinkCase{"engine_library", "registration_engine.so", true},
        // The same module with ordinary static linking (QELT_LINK_WHOLE off): the linker drops the
        // file, which is what whole linking prevents.
        LinkCase{"plain_static_link", "registration_engine_plain.so", false}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace qelt
