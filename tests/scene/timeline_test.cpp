// Timeline playing: tables of play, loop, bounce, reverse, ranges, speeds, empty and inverted
// ranges and huge steps; a pass-by-pass model of the update compared with the bounded one; keyed
// actions once per crossing in both directions; stepping a frame at 30 frames per second.
#include "scene_fixture.h"

#include "scene/timeline.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace qelt::testing
{
namespace
{

using Crossings = std::vector<std::pair<int32_t, int32_t>>;

// By default the range is [0, 1000), looping forward at speed 1000. The step is speed·delta/1000,
// so 1000 plays in real time.
struct cTimelineSetup
{
    int32_t in = 0;
    int32_t out = 1000;
    bool loop = true;
    bool bounce = false;
    bool reverse = false;
    int32_t speed = 1000;
    int32_t input = 0;
};

cRef<cTimeline> makeTimeline(const cTimelineSetup& setup)
{
    cRef<cTimeline> timeline(new cTimeline("T"));
    timeline->in = setup.in;
    timeline->out = setup.out;
    timeline->loop = setup.loop;
    timeline->bounce = setup.bounce;
    timeline->reverse = setup.reverse;
    timeline->speed = setup.speed;
    timeline->input = setup.input;
    timeline->setEnabled(true);
    return timeline;
}

// Reduces the last update's crossings to inclusive (lo, hi) pairs for comparison.
Crossings crossingsOf(const cTimeline& timeline)
{
    Crossings out;
    for (const cTimeline::cCrossing& c : timeline.crossings)
        out.emplace_back(c.lo, c.hi);
    return out;
}

// One counter shared by every test, so each update gets a tick no earlier update used; the first
// update sees 2.
int32_t g_tick = 1;

void step(cTimeline& timeline, int32_t deltaMs)
{
    timeline.update({++g_tick, deltaMs}, nullptr);
}

// ---- the table ----------------------------------------------------------------------------------

struct cTimelineCase
{
    const char* name;
    cTimelineSetup setup;
    std::vector<int32_t> deltas;
    // The expected output(), while input is the expected raw position, which is kept unwrapped.
    int32_t output;
    int32_t input;
    bool enabled;
    Crossings crossings; // of the last update
};

class TimelineTable : public ::testing::TestWithParam<cTimelineCase>
{
};

TEST_P(TimelineTable, EndsWhereThePositionsSay)
{
    const cTimelineCase& c = GetParam();
    const cRef<cTimeline> timeline = makeTimeline(c.setup);
    for (int32_t delta : c.deltas)
        step(*timeline, delta);
    EXPECT_EQ(timeline->output(), c.output);
    EXPECT_EQ(timeline->input, c.input);
    EXPECT_EQ(timeline->isEnabled(), c.enabled);
    EXPECT_EQ(crossingsOf(*timeline), c.crossings);
}

// Crossings are inclusive position ranges. A step of 100 from 0 crosses [0, 99]. A looping step
// from 990 to 1010 crosses [990, 999] and then [0, 9], leaving output at 10 and input at 1010. A
// non-looping step that passes the end holds output at 999 and disables in the same update. One
// that lands exactly on 1000 stays enabled until the next update that moves.
const cTimelineCase kTimelineCases[] = {
    {"PlaysInRealTime", {}, {100}, 100, 100, true, {{0, 99}}},
    {"HalfSpeedHalvesTheStep", {.speed = 500}, {100}, 50, 50, true, {{0, 49}}},
    {"SpeedThatRoundsToZeroNeverMoves", {.speed = 10}, {33, 33, 33}, 0, 0, true, {}},
    {"StepTruncatesTowardZeroBackwards", {.speed = -10, .input = 500}, {99}, 0, 500, true, {}},
    {"ZeroDeltaLeavesEverything", {.input = 7}, {0}, 0, 7, true, {}},
    {"LoopWrapsToTheStart", {.input = 990}, {20}, 10, 1010, true, {{990, 999}, {0, 9}}},
    {"BackwardsLoopWrapsToTheEnd", {.speed = -1000}, {10}, 990, -10, true, {{0, 0}, {991, 999}}},
    {"NonLoopingStopsInTheSameUpdate",
     {.loop = false, .input = 990},
     {20},
     999,
     1010,
     false,
     {{990, 999}}},
    {"NonLoopingReachingTheEndStaysOn",
     {.loop = false, .input = 990},
     {10},
     999,
     1000,
     true,
     {{990, 999}}},
    {"NonLoopingStopsAtTheNextMovingUpdate",
     {.loop = false, .input = 990},
     {10, 0, 10},
     999,
     1010,
     false,
     {}},
    {"ReversedPlaysFromOut", {.reverse = true}, {100}, 900, 100, true, {{901, 1000}}},
    {"ReversedNonLoopingEndsAtInPlusOne",
     {.loop = false, .reverse = true, .input = 950},
     {100},
     1,
     1050,
     false,
     {{1, 50}}},
    {"BounceForwardThenBack",
     {.loop = false, .bounce = true},
     {1000, 500},
     500,
     1500,
     true,
     {{501, 1000}}},
    {"BounceStopsAfterTheBackwardPass",
     {.loop = false, .bounce = true},
     {1000, 500, 500, 10},
     1,
     2010,
     false,
     {}},
    {"BounceLastBackwardCrossing",
     {.loop = false, .bounce = true, .input = 1500},
     {500},
     1,
     2000,
     true,
     {{1, 500}}},
    {"LoopingBounceTurnsAgain",
     {.bounce = true, .input = 1990},
     {20},
     10,
     2010,
     true,
     {{1, 10}, {0, 9}}},
    {"RangeIsMappedFromIn",
     {.in = 100, .out = 200},
     {150},
     150,
     150,
     true,
     {{100, 199}, {100, 149}}},
    {"NegativeRangeWorks",
     {.in = -300, .out = -100, .input = 50},
     {100},
     -150,
     150,
     true,
     {{-250, -151}}},
    {"EmptyRangePinsToInAndStops", {.in = 400, .out = 400, .input = 3}, {33}, 400, 3, false, {}},
    {"OutBeforeInIsAnEmptyRange", {.in = 500, .out = 100}, {33}, 500, 0, false, {}},
    {"OutBeforeInWithZeroStepStaysOn", {.in = 500, .out = 100, .speed = 1}, {33}, 0, 0, true, {}},
    {"NegativeInputBeforeANonLoopingRangeCatchesUp",
     {.loop = false, .input = -50},
     {100},
     50,
     50,
     false,
     {{0, 49}}},
    {"BackwardIntoTheBouncePassFromBeyond",
     {.loop = false, .bounce = true, .speed = -1000, .input = 2500},
     {600},
     100,
     1900,
     false,
     {{1, 99}}},
    {"HugeSpeedNonLoopingStopsAtTheEnd",
     {.loop = false, .speed = INT32_MAX},
     {INT32_MAX},
     999,
     INT32_MAX,
     false,
     {{0, 999}}},
    {"HugeNegativeSpeedNonLooping",
     {.loop = false, .speed = INT32_MIN, .input = 10},
     {INT32_MAX},
     0,
     INT32_MIN,
     false,
     {{0, 10}}},
};

// Each case is named after its name field in the test output.
INSTANTIATE_TEST_SUITE_P(Timeline, TimelineTable, ::testing::ValuesIn(kTimelineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a pass-by-pass model -----------------------------------------------------------------------

// The update as a plain loop over every pass, in 64 bits, for steps small enough to iterate.
struct cModel
{
    cTimelineSetup s;
    bool enabled = true;
    int64_t input = 0;
    int32_t output = 0;
    Crossings crossings;

    // Rounds toward negative infinity: floorDiv(-1, 10) is -((1 + 9) / 10) = -1, whereas -1 / 10
    // would give 0.
    static int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
    // Which pass may play: any pass when looping, passes 0 and 1 when bouncing, and only pass 0
    // otherwise.
    bool allowed(int64_t p) const { return s.loop || (s.bounce ? (p == 0 || p == 1) : p == 0); }
    void update(int32_t deltaMs)
    {
        crossings.clear();
        if (!enabled)
            return;
        // Truncated toward zero: speed -10 with delta 99 gives -990/1000 = 0, so nothing moves.
        const int64_t stepMs = int64_t{s.speed} * deltaMs / 1000;
        if (stepMs == 0)
            return;
        // An inverted range counts as empty. Because the zero step has already returned, an empty
        // range pins the output and stops only when the timeline would have moved.
        const int64_t len = std::max<int64_t>(0, int64_t{s.out} - s.in);
        const int64_t target = input + stepMs;
        if (len == 0)
        {
            output = s.in;
            enabled = false;
            return;
        }
        while (input != target)
        {
            const int64_t c = floorDiv(input, len);
            const int64_t r = input - c * len;
            // Each iteration covers one pass. Going forward it stops at the target or at the start
            // of the next pass. Going backward it stops at the target or at the last position of
            // the previous pass.
            const int64_t next =
                stepMs > 0 ? std::min(target, (c + 1) * len) : std::max(target, c * len - 1);
            // The last position actually played in this chunk.
            const int64_t last = stepMs > 0 ? next - 1 : next + 1;
            const int64_t nc = floorDiv(next, len);
            const int64_t nr = next - nc * len;
            const int64_t lr = last - floorDiv(last, len) * len;
            // A pass that may not play disables the timeline and skips ahead without a crossing or
            // a new output.
            if (!allowed(c))
            {
                enabled = false;
                input = next;
                continue;
            }
            // In bounce mode odd passes flip the direction, and reverse flips it again.
            const bool reversed = s.bounce ? ((c & 1) != 0) != s.reverse : s.reverse;
            // Reversed offsets count down from in + len. With len 1000, offsets 0 and 99 map to
            // 1000 and 901, which is the [901, 1000] of the reversed table row.
            const int64_t a = reversed ? s.in + len - r : s.in + r;
            const int64_t b = reversed ? s.in + len - lr : s.in + lr;
            crossings.emplace_back(std::min(a, b), std::max(a, b));
            // If the next pass may play, the output lands at its offset. Otherwise it stays on the
            // last position played: 990+20 without looping lands on 999.
            const int64_t land = allowed(nc) ? nr : lr;
            output = static_cast<int32_t>(reversed ? s.in + len - land : s.in + land);
            input = next;
        }
    }
};

// Small ranges, both directions, every flag combination, and a step changed on the way: the
// bounded update gives exactly what playing every pass gives.
TEST(TimelinePlaying, MatchesPlayingEveryPass)
{
    // A fixed seed makes every run draw the same cases; random(n) returns a value from 0 to n-1.
    uint32_t seed = 12345;
    auto random = [&seed](int n)
    {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
    };
    for (int round = 0; round < 3000; ++round)
    {
        cTimelineSetup setup;
        setup.in = random(41) - 20;
        // The length can be 0, which covers the empty-range branch.
        setup.out = setup.in + random(30);
        setup.loop = random(2) != 0;
        setup.bounce = random(2) != 0;
        setup.reverse = random(2) != 0;
        // At most 60 passes per update, so every pass is played one by one.
        setup.speed = (random(5) - 2) * 1000 + random(3) * 250;
        setup.input = random(161) - 80;
        const cRef<cTimeline> timeline = makeTimeline(setup);
        cModel model{setup, true, setup.input, 0, {}};
        for (int update = 0; update < 6; ++update)
        {
            // Deltas run from -5 to 24, so negative deltas are exercised too.
            const int32_t delta = random(30) - 5;
            step(*timeline, delta);
            model.update(delta);
            SCOPED_TRACE("round " + std::to_string(round) + " update " + std::to_string(update));
            ASSERT_EQ(timeline->input, model.input);
            ASSERT_EQ(timeline->output(), model.output);
            ASSERT_EQ(timeline->isEnabled(), model.enabled);
            ASSERT_EQ(crossingsOf(*timeline), model.crossings);
            // The speed is sometimes reversed between updates, and the model copies the resulting
            // speed.
            if (random(4) == 0)
            {
                timeline->reverseSpeed();
                model.s.speed = timeline->speed;
            }
        }
    }
}

// Steps of billions of passes finish at once with a bounded record, land where continuous play
// would, and keep the bounce direction.
TEST(TimelinePlaying, HugeStepsAreBoundedAndLandInTheRightPass)
{
    struct cHuge
    {
        const char* name;
        cTimelineSetup setup;
        int32_t delta;
    };
    const cHuge cases[] = {
        {"forward", {.speed = INT32_MAX}, INT32_MAX},
        {"backward", {.speed = INT32_MIN}, INT32_MAX},
        {"bounce", {.bounce = true, .speed = INT32_MAX, .input = 123}, INT32_MAX},
        {"bounce backward", {.bounce = true, .speed = -INT32_MAX, .input = 77}, 1999999999},
        {"tiny range", {.in = 5, .out = 6, .speed = INT32_MAX}, INT32_MAX},
        {"whole int range", {.in = INT32_MIN, .out = INT32_MAX, .speed = INT32_MAX}, INT32_MAX},
    };
    for (const cHuge& c : cases)
    {
        SCOPED_TRACE(c.name);
        const cRef<cTimeline> timeline = makeTimeline(c.setup);
        step(*timeline, c.delta);
        const int64_t len = int64_t{c.setup.out} - c.setup.in;
        // The expected target is computed in 64 bits, where speed·delta cannot overflow.
        const int64_t target = c.setup.input + int64_t{c.setup.speed} * c.delta / 1000;
        const int64_t pass = cModel::floorDiv(target, len);
        const int64_t r = target - pass * len;
        // Only odd passes of a bouncing timeline play backward.
        const bool reversed = c.setup.bounce && (pass & 1) != 0;
        EXPECT_EQ(timeline->output(), reversed ? c.setup.in + len - r : c.setup.in + r);
        // However many passes a step spans, the crossings record stays within kMaxPassesPerUpdate
        // plus two.
        EXPECT_LE(timeline->crossings.size(), std::size_t(cTimeline::kMaxPassesPerUpdate + 2));
        EXPECT_TRUE(timeline->isEnabled());
        // The stored input stands for the same place in the same kind of pass.
        const int64_t storedPass = cModel::floorDiv(timeline->input, len);
        EXPECT_EQ(timeline->input - storedPass * len, r);
        if (c.setup.bounce)
        {
            EXPECT_EQ(storedPass & 1, pass & 1);
        }
        // And the next update goes on from there.
        const int32_t before = timeline->output();
        step(*timeline, 1);
        // With a length of 1 every position maps to the same output, so a move can only be checked
        // on longer ranges.
        if (len > 1)
        {
            EXPECT_NE(timeline->output(), before);
        }
    }
}

// A disabled timeline keeps its input and output and clears its crossings. reset sets input to 0
// and output to in, and the enabled state then follows the free-running setting.
TEST(TimelinePlaying, DisabledAndResetTimelines)
{
    const cRef<cTimeline> timeline = makeTimeline({.input = 300});
    step(*timeline, 50);
    timeline->setEnabled(false);
    step(*timeline, 50);
    EXPECT_EQ(timeline->input, 350);
    EXPECT_EQ(timeline->output(), 350);
    EXPECT_TRUE(timeline->crossings.empty());

    timeline->in = 20;
    timeline->setFreeRunning(false);
    timeline->reset();
    EXPECT_EQ(timeline->input, 0);
    EXPECT_EQ(timeline->output(), 20);
    EXPECT_FALSE(timeline->isEnabled());
    timeline->setFreeRunning(true);
    timeline->reset();
    EXPECT_TRUE(timeline->isEnabled());
}

// -INT32_MIN does not fit in int32_t, so the first reversal saturates to INT32_MAX; reversing
// again gives -INT32_MAX.
TEST(TimelinePlaying, ReversingTheMostNegativeSpeedSaturates)
{
    const cRef<cTimeline> timeline = makeTimeline({.speed = INT32_MIN});
    timeline->reverseSpeed();
    EXPECT_EQ(timeline->speed, INT32_MAX);
    timeline->reverseSpeed();
    EXPECT_EQ(timeline->speed, -INT32_MAX);
}

// ---- keyed actions ------------------------------------------------------------------------------

// An action that writes its tag when it runs, and may run a piece of code.
struct cTaggedAction final : cExpression
{
    cTaggedAction(std::string tag, std::vector<std::string>& log) : tag_(std::move(tag)), log_(log)
    {
    }
    int kind() const override { return eValueVoid; }
    // Logs the tag before running the extra code, so the log shows the run even when that code
    // changes the timeline.
    bool execute() override
    {
        log_.push_back(tag_);
        if (then)
            then();
        return true;
    }
    std::function<void()> then;

  private:
    std::string tag_;
    std::vector<std::string>& log_;
};

struct TimelineActions : ::testing::Test
{
    std::vector<std::string> ran;
    // A default timeline: [0, 1000), looping at real-time speed.
    cRef<cTimeline> timeline = makeTimeline({});

    cTaggedAction* add(int map, int32_t key, const char* tag)
    {
        auto* action = new cTaggedAction(tag, ran);
        // A key may be added twice, and both entries run in the order they were added.
        timeline->actions[map].emplace(key, cRef<cExpression>(action));
        return action;
    }
};

// The step of 150 crosses [0, 149]. Map 0's keys run in ascending order, then map 1's, and map 2
// never runs. Walking back from 151 to 52 runs the 100 keys again, still with map 0 first, while
// b50 lies outside that range.
TEST_F(TimelineActions, RunInKeyOrderFirstMapBeforeSecondOncePerCrossing)
{
    add(0, 100, "a100");
    add(1, 100, "b100");
    add(1, 50, "b50");
    add(0, 0, "a0");
    add(0, 100, "a100-second");
    add(2, 10, "never");
    step(*timeline, 150);
    EXPECT_EQ(ran, (std::vector<std::string>{"a0", "a100", "a100-second", "b50", "b100"}));

    ran.clear();
    step(*timeline, 1); // crosses [150, 150] only
    EXPECT_TRUE(ran.empty());

    ran.clear();
    timeline->speed = -1000;
    step(*timeline, 100); // back from 151 across [52, 151]
    EXPECT_EQ(ran, (std::vector<std::string>{"a100", "a100-second", "b100"}));
}

// Actions run pass by pass, so the key in the first pass runs before the smaller key in the
// wrapped pass.
TEST_F(TimelineActions, AStepOverTwoPassesRunsBothInOrder)
{
    add(0, 950, "late");
    add(0, 100, "early");
    timeline->input = 900;
    step(*timeline, 300);
    EXPECT_EQ(crossingsOf(*timeline), (Crossings{{900, 999}, {0, 199}}));
    EXPECT_EQ(ran, (std::vector<std::string>{"late", "early"}));
}

// The crossing includes its starting position, so a key at 0 runs in the first update.
TEST_F(TimelineActions, AKeyAtTheStartPositionFiresInThatUpdate)
{
    add(0, 0, "start");
    step(*timeline, 10);
    EXPECT_EQ(ran, std::vector<std::string>{"start"});
}

// Dropping the maps from inside an action ends the walk, so the second key never runs.
TEST_F(TimelineActions, AnActionThatDropsTheMapsEndsTheWalk)
{
    cTaggedAction* first = add(0, 10, "first");
    add(0, 20, "second");
    first->then = [this] { timeline->dropReferences(); };
    step(*timeline, 100);
    EXPECT_EQ(ran, std::vector<std::string>{"first"});
}

// The update that runs the action still finishes its step, to 100; the following update does
// nothing because the timeline is now disabled.
TEST_F(TimelineActions, AnActionMayStopItsOwnTimeline)
{
    cTaggedAction* stop = add(0, 10, "stop");
    stop->then = [this] { timeline->setEnabled(false); };
    step(*timeline, 100);
    step(*timeline, 100);
    EXPECT_EQ(ran, std::vector<std::string>{"stop"});
    EXPECT_EQ(timeline->input, 100);
}

// ---- stepping through the scene -----------------------------------------------------------------

TEST(TimelineStepping, OneFrameForwardAndBackAtThirtyFramesPerSecond)
{
    // A frame is 1000 / framesPerSecond() milliseconds, and 33 ms forward takes input from 100 to
    // 133. Stepping leaves the timeline disabled, and two steps back land on 133 − 66 = 67.
    const cRef<cScene> scene(new cScene("S"));
    const cRef<cSegmentDummy> world(new cSegmentDummy("World"));
    scene->setWorldRoot(world.get());
    const cRef<cTimeline> timeline(new cTimeline("worldTimeline"));
    timeline->attachTo(*world);
    timeline->input = 100;
    scene->setWorldTimeline(timeline.get());

    const int32_t frame = 1000 / scene->framesPerSecond();
    scene->stepFrames(frame);
    EXPECT_EQ(timeline->input, 133);
    EXPECT_EQ(timeline->output(), 133);
    EXPECT_FALSE(timeline->isEnabled());
    scene->stepFrames(-frame);
    scene->stepFrames(-frame);
    EXPECT_EQ(timeline->input, 67);
    EXPECT_EQ(timeline->output(), 67);
    EXPECT_FALSE(timeline->isEnabled());
}

} // namespace
} // namespace qelt::testing
