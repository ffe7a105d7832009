// The environment reverb: its lines, the parameters the environment values give, and the
// per-frame work.
#include "sound/environment_reverb.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace qelt
{

namespace
{

constexpr int kCombLengths[8] = {616, 938, 1077, 1306, 1522, 1791, 2057, 2517};
constexpr int kAllPassLengths[2] = {556, 441};
constexpr int kEarlyLengths[4] = {370, 850, 1300, 1700};
constexpr int kStereoSpread = 23;
constexpr float kFixedGain = 0.015f;
constexpr float kEarlyMix = 0.115f;
constexpr float kAllPassFeedback = 0.5f;
// Clamping to this bound gives 32767/32768 × 32768 = 32767 at most, the largest int16_t.
constexpr float kHighest = 32767.0f / 32768.0f;
constexpr std::array<float, 8> kDefaults = {50.0f, 1.0f, 1.0f, 1.0f, 0.5f, 1.0f, 0.0f, 0.0f};

// Zero and denormal values count as 0, so a dying tail never drops into slow arithmetic.
float flushed(float v) { return (std::bit_cast<uint32_t>(v) & 0x7F800000u) != 0 ? v : 0.0f; }

// Clamping first keeps results in -32768..32767: 0.5 gives 16384, and 2.0 gives 32767.
int16_t toSample(float v) { return int16_t(std::lrint(std::clamp(v, -1.0f, kHighest) * 32768.0f)); }

} // namespace

// Maps a 0..1 level to 16-bit steps u, then to -2000·log10(65535/u): 1.0 gives 0, 0.5 gives u =
// 32767 and -602 (the int conversion truncates toward zero), while 0, a negative level or NaN give
// -10000.
int millibels(float level)
{
    const float scaled = std::isnan(level) ? 0.0f : std::clamp(level * 65535.0f, 0.0f, 65535.0f);
    const auto u = uint16_t(scaled);
    if (u == 0)
        return -10000;
    return int(-2000.0 * std::log10(65535.0 / double(u)));
}

float cEnvironmentReverb::cLine::read() const { return flushed(slots[std::size_t(position)]); }

cEnvironmentReverb::cEnvironmentReverb(int rate)
{
    // At 44100 the factor is 0.91875, so the first comb gets 565 slots on the left and 588 on the
    // right.
    const double factor = double(rate) / 48000.0;
    auto scaled = [&](int n) { return std::max(1, int(n * factor)); };
    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < 8; ++i)
            combs_[c][std::size_t(i)].line = cLine(scaled(kCombLengths[i]) + c * kStereoSpread);
        for (int i = 0; i < 2; ++i)
            allPasses_[c][std::size_t(i)] = cLine(scaled(kAllPassLengths[i]) + c * kStereoSpread);
    }
    // The early lines keep the same lengths at every rate.
    for (int i = 0; i < 4; ++i)
        early_[std::size_t(i)] = cLine(kEarlyLengths[i]);
    // Applying the defaults fills derived_ before the first frame.
    applyEnvironment(kDefaults);
}

void cEnvironmentReverb::applyEnvironment(const std::array<float, 8>& v)
{
    // a to f keep their setting on -1; nothing is taken from a value that is not a number.
    auto given = [&](int i) { return !std::isnan(v[std::size_t(i)]) && (i >= 6 || v[std::size_t(i)] != -1.0f); };
    auto clamped = [&](int i, float low, float high) { return std::clamp(v[std::size_t(i)], low, high); };
    if (given(0))
    {
        // The ring never shrinks below one slot nor grows beyond its capacity.
        const float samples = std::clamp(v[0] * 44.0f, 1.0f, float(kPreDelayCapacity));
        derived_.preDelay = int(samples);
        preDelay_.length = derived_.preDelay;
        // The position goes back to 0 when the ring is shortened, so the next write stays inside
        // the new length.
        if (preDelay_.position >= preDelay_.length)
            preDelay_.position = 0;
    }
    if (given(1))
    {
        // With value 1 at its default of 1, x = 0.9 and room = 1 - 0.729 = 0.271, so feedback =
        // 0.77588; 10 gives room 1 and feedback 0.98.
        const float x = 1.0f - 0.1f * clamped(1, 0.0f, 10.0f);
        derived_.room = 1.0f - x * x * x;
        derived_.feedback = derived_.room * 0.28f + 0.7f;
    }
    if (given(2))
    {
        // 0 gives wet1 = wet2 = 0.5, and 1 puts all of a channel's wet signal on its own side.
        derived_.wet1 = (clamped(2, -1.0f, 1.0f) + 1.0f) / 2.0f;
        derived_.wet2 = 1.0f - derived_.wet1;
    }
    if (given(3))
    {
        derived_.damp1 = 0.75f * clamped(3, 0.0f, 1.0f);
        derived_.damp2 = 1.0f - derived_.damp1;
    }
    if (given(4))
        derived_.earlyFeedback = clamped(4, 0.0f, 0.95f);
    if (given(5))
        derived_.earlyGain = clamped(5, 0.0f, 1.0f);
    if (given(6))
        derived_.inputGain = clamped(6, 0.0f, 1.0f);
    if (given(7))
        derived_.wetLevel = clamped(7, 0.0f, 1.0f);
}

void cEnvironmentReverb::clear()
{
    auto empty = [](cLine& line) { std::fill(line.slots.begin(), line.slots.end(), 0.0f); };
    empty(preDelay_);
    for (cLine& line : early_)
        empty(line);
    for (int c = 0; c < 2; ++c)
    {
        for (cComb& comb : combs_[c])
            empty(comb.line), comb.store = 0;
        for (cLine& line : allPasses_[c])
            empty(line);
    }
}

void cEnvironmentReverb::process(int16_t* block, int frames)
{
    for (int i = 0; i < frames; ++i)
        processFrame(block[2 * i], block[2 * i + 1]);
}

void cEnvironmentReverb::processFrame(int16_t& left, int16_t& right)
{
    // The gate: once the output has been silent long enough, silent input is left as it is.
    if (silent_ == kSilentFrames)
    {
        if (left == 0 && right == 0)
        {
            bypassed_ = true;
            return;
        }
        silent_ = 0;
    }
    bypassed_ = false;
    const cDerived& p = derived_;
    const float inL = float(left) / 32768.0f, inR = float(right) / 32768.0f;

    // Both channels are summed into one input; the two sides differ only through their longer
    // right lines and the cross mix.
    preDelay_.slots[std::size_t(preDelay_.position)] = inL + inR;
    preDelay_.advance();
    const float d = preDelay_.read() * p.inputGain;

    float er = 0;
    for (cLine& line : early_)
    {
        float& slot = line.slots[std::size_t(line.position)];
        slot = line.read() * p.earlyFeedback + d;
        line.advance();
        er += line.read() * p.earlyGain;
    }
    er *= kEarlyMix;

    const float w = d * kFixedGain;
    float acc[2] = {er * kFixedGain, er * kFixedGain};
    for (int i = 0; i < 8; ++i)
        for (int c = 0; c < 2; ++c)
        {
            cComb& comb = combs_[c][std::size_t(i)];
            // Each slot is read before it is overwritten, so the line gives back what was written
            // when the position last stood on this slot.
            const float out = comb.line.read();
            // One-pole low-pass in the feedback path: a larger damp1 keeps more of the old store
            // and damps the tail faster.
            comb.store = flushed(out * p.damp2 + p.damp1 * flushed(comb.store));
            comb.line.slots[std::size_t(comb.line.position)] = w + comb.store * p.feedback;
            comb.line.advance();
            acc[c] += out;
        }
    for (int i = 0; i < 2; ++i)
        for (int c = 0; c < 2; ++c)
        {
            cLine& line = allPasses_[c][std::size_t(i)];
            const float b = line.read();
            line.slots[std::size_t(line.position)] = acc[c] + b * kAllPassFeedback;
            line.advance();
            // The output is the delayed value minus the input, while the input plus half the
            // delayed value goes back into the line.
            acc[c] = b - acc[c];
        }

    // The dry input, w and er are added to both sides; the comb and all-pass sum is cross-mixed by
    // wet1 and wet2 and scaled by wetLevel.
    const float outL = inL + w + er + p.wetLevel * (acc[0] * p.wet1 + acc[1] * p.wet2);
    const float outR = inR + w + er + p.wetLevel * (acc[1] * p.wet1 + acc[0] * p.wet2);
    if (!std::isfinite(outL) || !std::isfinite(outR))
    {
        // Nothing that cannot be heard stays in the lines.
        clear();
        left = right = 0;
    }
    else
    {
        left = toSample(outL);
        right = toSample(outR);
    }
    // Any frame that is not zero resets the count, so the gate can only close after kSilentFrames
    // zero frames in a row.
    silent_ = left == 0 && right == 0 ? silent_ + 1 : 0;
}

} // namespace qelt
