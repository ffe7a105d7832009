// Tests of the environment reverb: its output against a plain reference of the same algorithm,
// the parameters the environment values give (with the clamps and the -1 rule), the tail against
// the decay time, the crossfeed against the width, the silence gate, the untouched dry path and
// the millibel conversion.
#include "sound/environment_reverb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace qelt
{
namespace
{

using Environment = std::array<float, 8>;

// ---- the reference: the same per-frame steps written plainly, float rings indexed by counters ----
class cReference
{
  public:
    explicit cReference(const Environment& e)
    {
        // The decay maps to feedback through x = 1 − 0.1 × decay. For decay 1: x = 0.9, x³ =
        // 0.729, feedback = 0.271 × 0.28 + 0.7 = 0.77588, which matches the "decay 1" cases below.
        // Nothing here is clamped, so the reference is compared only on in-range environments.
        const float x = 1.0f - 0.1f * e[1];
        feedback_ = (1.0f - x * x * x) * 0.28f + 0.7f;
        // The width maps to the wet shares: width 1 gives wet1 1 and wet2 0; width 0 gives 0.5 and
        // 0.5; width −0.6 gives 0.2 and 0.8.
        wet1_ = (e[2] + 1.0f) / 2.0f;
        wet2_ = 1.0f - wet1_;
        damp1_ = 0.75f * e[3];
        damp2_ = 1.0f - damp1_;
        earlyFeedback_ = e[4];
        earlyGain_ = e[5];
        input_ = e[6];
        wet_ = e[7];
        // The pre-delay is 44 samples per millisecond, at least 1. For example, 20 ms gives 880
        // samples, and 0.01 ms gives 0, raised to 1.
        preDelay_.assign(std::size_t(std::max(1, int(e[0] * 44.0f))), 0.0f);
        const int combs[8] = {616, 938, 1077, 1306, 1522, 1791, 2057, 2517};
        const int allPasses[2] = {556, 441};
        for (int c = 0; c < 2; ++c)
        {
            for (int n : combs)
                comb_[c].push_back(std::vector<float>(std::size_t(n + 23 * c), 0.0f));
            for (int n : allPasses)
                allPass_[c].push_back(std::vector<float>(std::size_t(n + 23 * c), 0.0f));
        }
        for (int n : {370, 850, 1300, 1700})
            early_.push_back(std::vector<float>(std::size_t(n), 0.0f));
    }

    void frame(int16_t& l, int16_t& r)
    {
        const float inL = float(l) / 32768.0f, inR = float(r) / 32768.0f;
        const long t = time_++;
        // Each ring is indexed by the global frame counter modulo its length. Writing at offset 0
        // and reading at offset 1 gives what was written length − 1 frames earlier; a ring of
        // length 1 returns the value just written, so there is no delay.
        auto at = [t](std::vector<float>& ring, long offset) -> float& {
            return ring[std::size_t((t + offset) % long(ring.size()))];
        };
        // The pre-delay takes the sum of both input channels, so everything past it is fed a mono
        // signal.
        at(preDelay_, 0) = inL + inR;
        const float d = at(preDelay_, 1) * input_;
        float er = 0;
        for (auto& ring : early_)
        {
            // Each early ring is a feedback delay. Its outputs are summed with the early gain,
            // then scaled by 0.115.
            at(ring, 0) = at(ring, 0) * earlyFeedback_ + d;
            er += at(ring, 1) * earlyGain_;
        }
        er *= 0.115f;
        const float w = d * 0.015f;
        float acc[2] = {er * 0.015f, er * 0.015f};
        for (int c = 0; c < 2; ++c)
        {
            for (std::size_t i = 0; i < 8; ++i)
            {
                const float out = at(comb_[c][i], 0);
                // The comb's delayed output is low-pass filtered into store_ by the damping, then
                // written back with the input and the feedback.
                store_[c][i] = out * damp2_ + damp1_ * store_[c][i];
                at(comb_[c][i], 0) = w + store_[c][i] * feedback_;
                acc[c] += out;
            }
            for (auto& ring : allPass_[c])
            {
                // The all-pass stage has a fixed gain of 0.5.
                const float b = at(ring, 0);
                at(ring, 0) = acc[c] + b * 0.5f;
                acc[c] = b - acc[c];
            }
        }
        auto sample = [](float v) {
            // The value is clamped to [−1, 32767/32768] before scaling, so it rounds into int16
            // range without overflow: 1.0 gives 32767.
            return int16_t(std::nearbyint(std::min(std::max(v, -1.0f), 32767.0f / 32768.0f) * 32768.0f));
        };
        // With input level 0, d, w, er and every comb input are zero. The output then equals the
        // input exactly, since l / 32768 × 32768 gives back l; the dry-path test relies on this.
        l = sample(inL + w + er + wet_ * (acc[0] * wet1_ + acc[1] * wet2_));
        r = sample(inR + w + er + wet_ * (acc[1] * wet1_ + acc[0] * wet2_));
    }

  private:
    float feedback_, wet1_, wet2_, damp1_, damp2_, earlyFeedback_, earlyGain_, input_, wet_;
    std::vector<float> preDelay_;
    std::vector<std::vector<float>> early_, comb_[2], allPass_[2];
    // These are the per-comb filter states, starting at zero.
    float store_[2][8] = {};
    long time_ = 0;
};

// Stereo frames: an impulse, a short burst of noise, then silence.
std::vector<int16_t> impulseAndBurst(int frames)
{
    std::vector<int16_t> block(std::size_t(frames) * 2, 0);
    // The impulse is on frame 0 only, with different levels on left and right. Noise fills sample
    // indices 2000–2399, that is frames 1000–1199, from a fixed seed, so both paths get identical
    // input.
    block[0] = 20000;
    block[1] = -12000;
    std::minstd_rand random(3);
    std::uniform_int_distribution<int> noise(-9000, 9000);
    for (std::size_t i = 2000; i < 2400 && i < block.size(); ++i)
        block[i] = int16_t(noise(random));
    return block;
}

std::vector<int16_t> run(cEnvironmentReverb& reverb, std::vector<int16_t> block, int blockFrames = 1024)
{
    const int frames = int(block.size() / 2);
    for (int at = 0; at < frames; at += blockFrames)
        reverb.process(block.data() + 2 * at, std::min(blockFrames, frames - at));
    return block;
}

double energy(const std::vector<int16_t>& block, int fromFrame, int toFrame, int channel = -1)
{
    double sum = 0;
    for (int i = fromFrame; i < toFrame; ++i)
        for (int c = 0; c < 2; ++c)
            if (channel < 0 || channel == c)
                sum += double(block[std::size_t(2 * i + c)]) * block[std::size_t(2 * i + c)];
    return sum;
}

TEST(EnvironmentReverb, MatchesThePlainReference)
{
    struct Case
    {
        std::string name;
        Environment environment;
    };
    const Case cases[] = {
        {"room", {20, 1.5f, 1, 0.5f, 0.3f, 0.8f, 1, 1}},
        {"hall", {80, 6, 0.2f, 0.1f, 0.6f, 0.5f, 0.7f, 0.9f}},
        {"narrow", {5, 3, -0.6f, 0.9f, 0.9f, 1, 1, 0.4f}},
        {"no delay", {0.01f, 2, 0, 0, 0, 0, 0.5f, 1}},
    };
    for (const Case& c : cases)
    {
        cEnvironmentReverb reverb;
        reverb.applyEnvironment(c.environment);
        const std::vector<int16_t> input = impulseAndBurst(12000);
        const std::vector<int16_t> output = run(reverb, input, 777);
        cReference reference(c.environment);
        std::vector<int16_t> expected = input;
        for (std::size_t i = 0; i < expected.size(); i += 2)
            reference.frame(expected[i], expected[i + 1]);
        int worst = 0;
        for (std::size_t i = 0; i < output.size(); ++i)
            worst = std::max(worst, std::abs(output[i] - expected[i]));
        // A difference of 1 per sample allows for rounding between the class and the float
        // reference.
        EXPECT_LE(worst, 1) << c.name;
        // The case is worth something only when there is a tail to compare.
        EXPECT_GT(energy(output, 3000, 12000), 1e6) << c.name;
    }
}

TEST(EnvironmentReverb, DerivesItsParameters)
{
    using Derived = cEnvironmentReverb::cDerived;
    struct Case
    {
        std::string name;
        Environment environment;
        // Each case reads one derived field through a pointer-to-member, so one table covers all
        // of them.
        float Derived::*field;
        float expected;
    };
    const Case cases[] = {
        {"decay 1 room", {50, 1, 1, 1, 0.5f, 1, 0, 0}, &Derived::room, 0.271f},
        {"decay 1 feedback", {50, 1, 1, 1, 0.5f, 1, 0, 0}, &Derived::feedback, 0.77588f},
        {"decay 10 feedback", {50, 10, 1, 1, 0.5f, 1, 0, 0}, &Derived::feedback, 0.98f},
        {"decay 40 is held at 10", {50, 40, 1, 1, 0.5f, 1, 0, 0}, &Derived::feedback, 0.98f},
        {"huge decay is held at 10", {50, 1e30f, 1, 1, 0.5f, 1, 0, 0}, &Derived::feedback, 0.98f},
        {"negative decay is held at 0", {50, -4, 1, 1, 0.5f, 1, 0, 0}, &Derived::feedback, 0.7f},
        {"width 1 wet1", {50, 1, 1, 1, 0.5f, 1, 0, 0}, &Derived::wet1, 1.0f},
        {"width 1 wet2", {50, 1, 1, 1, 0.5f, 1, 0, 0}, &Derived::wet2, 0.0f},
        {"width 0 wet1", {50, 1, 0, 1, 0.5f, 1, 0, 0}, &Derived::wet1, 0.5f},
        {"width 0 wet2", {50, 1, 0, 1, 0.5f, 1, 0, 0}, &Derived::wet2, 0.5f},
        {"width 3 is held at 1", {50, 1, 3, 1, 0.5f, 1, 0, 0}, &Derived::wet1, 1.0f},
        {"damping 1", {50, 1, 1, 1, 0.5f, 1, 0, 0}, &Derived::damp1, 0.75f},
        {"damping 0.4", {50, 1, 1, 0.4f, 0.5f, 1, 0, 0}, &Derived::damp2, 0.7f},
        {"damping 5 is held at 1", {50, 1, 1, 5, 0.5f, 1, 0, 0}, &Derived::damp1, 0.75f},
        {"early feedback 2 is held at 0.95", {50, 1, 1, 1, 2, 1, 0, 0}, &Derived::earlyFeedback, 0.95f},
        {"early level 2 is held at 1", {50, 1, 1, 1, 0.5f, 2, 0, 0}, &Derived::earlyGain, 1.0f},
        {"input level", {50, 1, 1, 1, 0.5f, 1, 0.25f, 0}, &Derived::inputGain, 0.25f},
        {"input level -3 is held at 0", {50, 1, 1, 1, 0.5f, 1, -3, 0}, &Derived::inputGain, 0.0f},
        {"reverb level 9 is held at 1", {50, 1, 1, 1, 0.5f, 1, 0, 9}, &Derived::wetLevel, 1.0f},
    };
    for (const Case& c : cases)
    {
        cEnvironmentReverb reverb;
        reverb.applyEnvironment(c.environment);
        // Clamping shows in the numbers. A decay held at 10 gives x = 0 and feedback 0.28 + 0.7 =
        // 0.98; a decay held at 0 gives x = 1 and feedback 0.7; damping 0.4 gives damp1 0.3 and
        // damp2 0.7.
        EXPECT_NEAR(reverb.derived().*c.field, c.expected, 1e-5f) << c.name;
    }
}

TEST(EnvironmentReverb, PreDelayLengthStaysWithinItsRing)
{
    struct Case
    {
        float milliseconds;
        int samples;
    };
    for (const Case& c : {Case{50, 2200}, Case{600, 22050}, Case{5000, 22050}, Case{1e30f, 22050},
                          Case{0, 1}, Case{-20, 1}, Case{-1e30f, 1}})
    {
        cEnvironmentReverb reverb;
        reverb.applyEnvironment({c.milliseconds, 1, 1, 1, 0.5f, 1, 1, 1});
        // The pre-delay is 44 samples per millisecond, capped at 22050 and at least 1. For
        // example, 50 ms gives 2200, 600 ms would give 26400 and is held at 22050, and zero or
        // negative values give 1.
        EXPECT_EQ(reverb.derived().preDelay, c.samples) << c.milliseconds;
        // A ring shrunk under its position still runs.
        std::vector<int16_t> block = impulseAndBurst(3000);
        block = run(reverb, block);
        // Shrinking the ring to one sample leaves the running position past its new end;
        // processing must go on anyway.
        reverb.applyEnvironment({0, 1, 1, 1, 0.5f, 1, 1, 1});
        run(reverb, block);
    }
}

TEST(EnvironmentReverb, MinusOneKeepsTheFirstSixValues)
{
    cEnvironmentReverb reverb;
    reverb.applyEnvironment({30, 4, 0.2f, 0.6f, 0.4f, 0.7f, 0.8f, 0.9f});
    const cEnvironmentReverb::cDerived before = reverb.derived();
    // A −1 in the first six slots keeps the earlier values, while input level and reverb level are
    // always taken.
    reverb.applyEnvironment({-1, -1, -1, -1, -1, -1, 0.3f, 0.6f});
    const cEnvironmentReverb::cDerived& after = reverb.derived();
    EXPECT_EQ(after.preDelay, before.preDelay);
    EXPECT_EQ(after.feedback, before.feedback);
    EXPECT_EQ(after.wet1, before.wet1);
    EXPECT_EQ(after.damp1, before.damp1);
    EXPECT_EQ(after.earlyFeedback, before.earlyFeedback);
    EXPECT_EQ(after.earlyGain, before.earlyGain);
    EXPECT_FLOAT_EQ(after.inputGain, 0.3f);
    EXPECT_FLOAT_EQ(after.wetLevel, 0.6f);
    // g and h are always taken: -1 is an out-of-range level, held at 0.
    reverb.applyEnvironment({-1, -1, -1, -1, -1, -1, -1, -1});
    EXPECT_EQ(reverb.derived().inputGain, 0.0f);
    EXPECT_EQ(reverb.derived().wetLevel, 0.0f);
    EXPECT_EQ(reverb.derived().feedback, before.feedback);
    // A value that is not a number changes nothing.
    reverb.applyEnvironment({NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN});
    // When every value is NaN, the earlier parameters stay, including the input gain of 0 from the
    // all −1 step.
    EXPECT_EQ(reverb.derived().preDelay, before.preDelay);
    EXPECT_EQ(reverb.derived().feedback, before.feedback);
    EXPECT_EQ(reverb.derived().inputGain, 0.0f);
}

// How long (frames) the tail stays above a small level after an impulse.
int tailLength(float decay)
{
    cEnvironmentReverb reverb;
    reverb.applyEnvironment({10, decay, 1, 0.3f, 0.3f, 0.5f, 1, 1});
    // This is three seconds at 48000 frames per second. Only the left channel is scanned for the
    // last frame above magnitude 8.
    std::vector<int16_t> block(3 * 48000 * 2, 0);
    block[0] = block[1] = 30000;
    block = run(reverb, block);
    int last = 0;
    for (int i = 0; i < 3 * 48000; ++i)
        if (std::abs(block[std::size_t(2 * i)]) > 8)
            last = i;
    return last;
}

TEST(EnvironmentReverb, TailGrowsWithTheDecayTime)
{
    // The decay must lengthen the tail: decay 2 by more than 1.2× over decay 1, and decay 4 by
    // more than 1.5× over decay 2.
    const int shortTail = tailLength(1), middle = tailLength(2), longTail = tailLength(4);
    EXPECT_GT(shortTail, 2000);
    EXPECT_GT(middle, shortTail * 6 / 5);
    EXPECT_GT(longTail, middle * 3 / 2);
}

TEST(EnvironmentReverb, CrossfeedFollowsTheWidth)
{
    // The same impulse on both channels: only the combs' lengths tell left from right.
    auto respond = [](float width) {
        cEnvironmentReverb reverb;
        reverb.applyEnvironment({10, 3, width, 0.2f, 0.3f, 0.5f, 1, 1});
        std::vector<int16_t> block(8000 * 2, 0);
        block[0] = block[1] = 25000;
        return run(reverb, block);
    };
    // (-1 is the value that keeps the earlier width, so the mirror pair is 0.5 and -0.5.)
    const std::vector<int16_t> wide = respond(0.5f), swapped = respond(-0.5f), mono = respond(0);
    int differences = 0;
    for (std::size_t i = 0; i < wide.size(); i += 2)
    {
        differences += wide[i] != wide[i + 1];
        // A mirrored width hears each channel's combs on the other side.
        ASSERT_EQ(swapped[i], wide[i + 1]) << i;
        ASSERT_EQ(swapped[i + 1], wide[i]) << i;
        // Width 0 mixes both halves alike.
        ASSERT_EQ(mono[i], mono[i + 1]) << i;
    }
    // Over 2000 frames with left ≠ right show that the 23-sample offset makes a real difference at
    // width 0.5.
    EXPECT_GT(differences, 2000);
}

TEST(EnvironmentReverb, SilenceGateClosesAfterConsecutiveSilence)
{
    cEnvironmentReverb reverb;
    reverb.applyEnvironment({50, 1, 1, 1, 0.5f, 1, 0, 0}); // dry: every silent frame is silent out
    std::vector<int16_t> silence(20000 * 2, 0);
    // After 20000 silent frames the gate is still open.
    run(reverb, silence);
    EXPECT_FALSE(reverb.bypassed());
    // One sounding frame starts the count again.
    int16_t sound[2] = {100, -100};
    reverb.process(sound, 1);
    // With input level 0 the sounding frame passes unchanged, and it resets the silent-frame
    // count.
    EXPECT_EQ(sound[0], 100);
    run(reverb, silence);
    EXPECT_FALSE(reverb.bypassed()) << "silent frames counted across sound";
    std::vector<int16_t> rest(4000 * 2, 0);
    // This makes 20000 + 4000 = 24000 silent frames in a row, so the gate opens only after more
    // than 24000.
    run(reverb, rest);
    EXPECT_FALSE(reverb.bypassed()); // exactly 24000 so far: the gate closes at the next one
    int16_t one[2] = {0, 0};
    reverb.process(one, 1);
    EXPECT_TRUE(reverb.bypassed());

    // The next sound opens it, and it goes through the reverb again.
    reverb.applyEnvironment({1, 2, 1, 0.2f, 0.2f, 1, 1, 1});
    std::vector<int16_t> block(3000 * 2, 0);
    block[0] = block[1] = 20000;
    block = run(reverb, block);
    EXPECT_FALSE(reverb.bypassed());
    EXPECT_GT(energy(block, 1000, 3000), 1e5);
}

TEST(EnvironmentReverb, GateWaitsForTheTailToDie)
{
    cEnvironmentReverb reverb;
    reverb.applyEnvironment({5, 0.8f, 1, 0.2f, 0.3f, 0.5f, 1, 1});
    std::vector<int16_t> block(96000 * 2, 0);
    block[0] = block[1] = 30000;
    // Both runs use 512-frame chunks on the same input, so their outputs match frame for frame.
    block = run(reverb, block, 512);
    int last = 0;
    for (int i = 0; i < 96000; ++i)
        if (block[std::size_t(2 * i)] != 0 || block[std::size_t(2 * i + 1)] != 0)
            last = i;
    ASSERT_GT(last, 4000);
    ASSERT_LT(last + 24000, 96000) << "the tail is too long for the test";
    // Run the same again and stop just before and just after the gate.
    cEnvironmentReverb again;
    again.applyEnvironment({5, 0.8f, 1, 0.2f, 0.3f, 0.5f, 1, 1});
    // The frames after the last sounding one are last + 1 to last + 24000, exactly 24000 silent
    // frames, so the gate is still open; the one extra frame closes it.
    std::vector<int16_t> head(std::size_t(last + 24001) * 2, 0);
    head[0] = head[1] = 30000;
    run(again, head, 512);
    EXPECT_FALSE(again.bypassed());
    int16_t frame[2] = {0, 0};
    again.process(frame, 1);
    EXPECT_TRUE(again.bypassed());
}

TEST(EnvironmentReverb, DryPathIsBitExact)
{
    std::vector<int16_t> input;
    // The extremes −32768 and 32767 are included; a fixed seed fills the rest.
    for (int v : {-32768, -32767, -1, 0, 1, 2, 3, 32767, 32766, -12345, 12345})
        input.push_back(int16_t(v));
    std::minstd_rand random(11);
    std::uniform_int_distribution<int> any(-32768, 32767);
    while (input.size() < 2 * 5000)
        input.push_back(int16_t(any(random)));
    for (const Environment& e : {Environment{50, 1, 1, 1, 0.5f, 1, 0, 0}, Environment{80, 8, 0, 0.5f, 0.9f, 1, 0, 1}})
    {
        cEnvironmentReverb reverb;
        reverb.applyEnvironment(e);
        // Even with reverb level 1 in the second environment, the output stays exact, because
        // input level 0 leaves the combs with no input.
        EXPECT_EQ(run(reverb, input), input) << e[1];
    }
}

TEST(EnvironmentReverb, StaysFiniteOnWildInput)
{
    const Environment wild[] = {
        {1e30f, 1e30f, 1e30f, 1e30f, 1e30f, 1e30f, 1e30f, 1e30f},
        {-1e30f, 1e30f, -1e30f, -1e30f, 1e30f, 1e30f, 1e30f, 1e30f},
        {INFINITY, INFINITY, -INFINITY, INFINITY, INFINITY, INFINITY, INFINITY, INFINITY},
        {NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN},
    };
    for (const Environment& e : wild)
    {
        cEnvironmentReverb reverb;
        // A valid environment comes first, so for the NaN row, which changes nothing, that
        // environment stays in force.
        reverb.applyEnvironment({10, 3, 1, 0.5f, 0.5f, 1, 1, 1});
        reverb.applyEnvironment(e);
        EXPECT_LE(reverb.derived().feedback, 0.98f);
        EXPECT_LE(reverb.derived().earlyFeedback, 0.95f);
        // A second of full-scale square wave, then three seconds of silence.
        std::vector<int16_t> block(4 * 48000 * 2, 0);
        for (int i = 0; i < 48000; ++i)
            block[std::size_t(2 * i)] = block[std::size_t(2 * i + 1)] = (i / 50) % 2 ? 32767 : -32768;
        block = run(reverb, block);
        // The tail sounds and dies away instead of sticking at full scale or falling silent.
        const double justAfter = energy(block, 48000, 52800), atTheEnd = energy(block, 187200, 192000);
        EXPECT_GT(justAfter, 0) << e[0];
        EXPECT_LT(atTheEnd, justAfter / 4) << e[0];
    }
}

TEST(EnvironmentReverb, Millibels)
{
    struct Case
    {
        float level;
        int mB;
    };
    // Millibels are 2000 × log10(level), with the fraction dropped toward zero: 0.25 gives
    // −1204.1, which becomes −1204, and 1/65535 gives −9632.95, which becomes −9632. Zero,
    // negative and NaN levels give −10000, and levels above 1 give 0.
    for (const Case& c : {Case{0, -10000}, Case{1, 0}, Case{32767.0f / 65535.0f, -602}, Case{0.25f, -1204},
                          Case{0.1f, -2000}, Case{1.0f / 65535.0f, -9632}, Case{-3, -10000}, Case{7, 0},
                          Case{NAN, -10000}})
        EXPECT_EQ(millibels(c.level), c.mB) << c.level;
}

} // namespace
} // namespace qelt
