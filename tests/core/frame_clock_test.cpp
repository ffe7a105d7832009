// Tests of the frame clock.
#include "core/frame_clock.h"

#include <gtest/gtest.h>

namespace qelt
{
namespace
{

// The first tick has no earlier tick, so delta is measured between the two ticks: 1250 - 1000 =
// 250 ms, read as 0.25 seconds, and now as 1.25 seconds.
TEST(FrameClock, TickSetsNowAndDelta)
{
    cFrameClock clock;
    EXPECT_EQ(clock.delta(), 0u);
    clock.tick(1000);
    clock.tick(1250);
    EXPECT_EQ(clock.now(), 1250u);
    EXPECT_EQ(clock.delta(), 250u);
    EXPECT_FLOAT_EQ(clock.nowSeconds(), 1.25f);
    EXPECT_FLOAT_EQ(clock.deltaSeconds(), 0.25f);
}

TEST(FrameClock, DeltaIsUnsignedAcrossTheWrap)
{
    cFrameClock clock;
    // These two ticks cross the 32-bit wrap: 0x10 - 0xfffffff0 taken modulo 2^32 is 0x20, which is
    // 32 ms or 0.032 seconds.
    clock.tick(0xfffffff0u);
    clock.tick(0x10);
    EXPECT_EQ(clock.delta(), 0x20u);
    EXPECT_FLOAT_EQ(clock.deltaSeconds(), 0.032f);
}

TEST(FrameClock, FollowsTheSteadyClock)
{
    cFrameClock clock;
    const uint32_t start = clock.now();
    const uint32_t before = cFrameClock::counterMs();
    // The tick without an argument reads counterMs itself, so now must lie between the readings
    // taken just before and just after it.
    clock.tick();
    const uint32_t after = cFrameClock::counterMs();
    EXPECT_LE(before, clock.now());
    EXPECT_LE(clock.now(), after);
    EXPECT_EQ(clock.delta(), clock.now() - start);
}

} // namespace
} // namespace qelt
