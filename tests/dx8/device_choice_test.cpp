// The device choice: kinds in order of preference, the override by index or by name, and devices
// the renderer cannot use.
#include "plugins/dx8/device_choice.h"

#include <gtest/gtest.h>

namespace qelt::testing
{
namespace
{
using dx8::cDeviceCandidate;

// One row of the table: the candidates in the order chooseDevice sees them, the override text, and
// the index it must return, or -1 when no candidate is usable.
struct cChoiceCase
{
    const char* name;
    std::vector<cDeviceCandidate> candidates;
    // Empty means no override; otherwise it is an index into candidates or text matched against
    // the names without regard to case.
    std::string override;
    int chosen;
    bool noted; // a note says the override found nothing
};

// The third field says whether the renderer can use the device; kOldDiscrete is the only one it
// cannot.
const cDeviceCandidate kCpu{"llvmpipe (LLVM 15.0.6, 256 bits)", cDeviceCandidate::Cpu, true};
const cDeviceCandidate kIntegrated{"Intel(R) UHD Graphics 620", cDeviceCandidate::Integrated, true};
const cDeviceCandidate kDiscrete{"AMD Radeon RX 6600", cDeviceCandidate::Discrete, true};
const cDeviceCandidate kOldDiscrete{"Old Card", cDeviceCandidate::Discrete, false};

class cDeviceChoiceTest : public ::testing::TestWithParam<cChoiceCase>
{
};

TEST_P(cDeviceChoiceTest, ChoosesTheExpectedDevice)
{
    const cChoiceCase& c = GetParam();
    std::string note;
    // The note is checked only for being empty or not, and is printed when the expectation fails.
    EXPECT_EQ(dx8::chooseDevice(c.candidates, c.override, note), c.chosen);
    EXPECT_EQ(!note.empty(), c.noted) << note;
}

// Without an override the kinds rank discrete, then integrated, then CPU, whatever their order in
// the list, and unusable devices are skipped. An override wins over that ranking, as "0" picks the
// CPU ahead of the discrete card. One that names an unusable device, an index past the end or no
// name falls back to the ranking and leaves a note.
INSTANTIATE_TEST_SUITE_P(
    Cases, cDeviceChoiceTest,
    ::testing::Values(
        cChoiceCase{"DiscreteBeforeIntegratedAndCpu", {kCpu, kIntegrated, kDiscrete}, "", 2, false},
        cChoiceCase{"IntegratedBeforeCpu", {kCpu, kIntegrated}, "", 1, false},
        cChoiceCase{"CpuAlone", {kCpu}, "", 0, false},
        cChoiceCase{"UnusableDiscreteSkipped", {kOldDiscrete, kCpu}, "", 1, false},
        cChoiceCase{"NothingUsable", {kOldDiscrete}, "", -1, false},
        cChoiceCase{"NoDevices", {}, "", -1, false},
        cChoiceCase{"OverrideByIndex", {kCpu, kDiscrete}, "0", 0, false},
        cChoiceCase{"OverrideByNameIgnoringCase", {kDiscrete, kCpu}, "LLVMPIPE", 1, false},
        cChoiceCase{"OverrideOfUnusableFallsBack", {kOldDiscrete, kCpu}, "old", 1, true},
        cChoiceCase{"OverrideIndexOutOfRangeFallsBack", {kCpu, kDiscrete}, "7", 1, true},
        cChoiceCase{"OverrideMatchingNothingFallsBack", {kCpu, kIntegrated}, "nvidia", 1, true}),
    [](const ::testing::TestParamInfo<cChoiceCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace qelt::testing
