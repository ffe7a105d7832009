// The leak rules of the test command: what the GL driver keeps for the life of the process is
// not reported, while a block our own code loses in the same process still fails it.
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <string>

namespace qelt::testing
{
namespace
{

struct cLeakCase
{
    const char* name;
    const char* argument;
    bool reported;
};

class LeakRules : public ::testing::TestWithParam<cLeakCase>
{
};

TEST_P(LeakRules, OnlyOurOwnLeaksFail)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the leak checker runs only in the sanitizer build";
#else
    const cLeakCase& leakCase = GetParam();
    const EnvironmentChanges environment{
        {"ASAN_OPTIONS", std::string("detect_leaks=1")},
        {"LSAN_OPTIONS",
         std::string("exitcode=23:suppressions=" QELT_SOURCE_DIR "/scripts/lsan-suppressions.txt")}};
    const cProcessResult run = runProcess(QELT_LEAK_PROBE_PATH, {leakCase.argument}, environment);
    if (leakCase.reported)
    {
        EXPECT_EQ(run.exitCode, 23) << run.err;
        EXPECT_NE(run.err.find("LeakSanitizer"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("loseABlockOfOurOwn"), std::string::npos) << run.err;
    }
    else
    {
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err.find("LeakSanitizer"), std::string::npos) << run.err;
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Cases, LeakRules,
                         ::testing::Values(cLeakCase{"DriverOnly", "clean", false},
                                           cLeakCase{"OurOwnBlockLost", "leak", true}),
                         [](const ::testing::TestParamInfo<cLeakCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace qelt::testing
