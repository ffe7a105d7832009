// The environment reverb every mixed block passes through on its way out: a pre-delay, four
// early reflections, eight damped combs and two all-passes per channel, on 16-bit stereo in place.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace qelt
{

// Millibels of a linear level 0..1: -10000 for nothing, else -2000 x log10 (65535 / u) towards
// zero, with u the level as a 16-bit value.
int millibels(float level);

// Owned by one output and used by the one thread that finishes its blocks; no allocation after
// construction.
class cEnvironmentReverb
{
  public:
    static constexpr int kPreDelayCapacity = 22050;
    // After this many consecutive silent frames out, silent input is left alone until sound returns.
    static constexpr int kSilentFrames = 24000;

    // What the eight environment values turn into.
    struct cDerived
    {
        int preDelay = 1;       // samples
        float room = 0;
        float feedback = 0.7f;  // of every comb
        float damp1 = 0, damp2 = 1;
        float wet1 = 1, wet2 = 0;
        float earlyFeedback = 0, earlyGain = 0;
        float inputGain = 0, wetLevel = 0;
    };

    explicit cEnvironmentReverb(int rate = 48000);

    // The eight environment values a to h: pre-delay ms, decay time, width, damping,
    // early-reflection feedback and level, room input level, reverb level. a to f stay as they
    // were when exactly -1 (g and h are always taken); values outside their ranges are clamped,
    // and a value that is not a number is not taken.
    void applyEnvironment(const std::array<float, 8>& values);
    const cDerived& derived() const { return derived_; }

    // Runs frames stereo frames through the reverb in place.
    void process(int16_t* block, int frames);
    // Set while silent input passes untouched (the tail has died away).
    bool bypassed() const { return bypassed_; }
    // Empties every line (the tail stops at once).
    void clear();

  private:
    // A ring of float samples with its position.
    struct cLine
    {
        std::vector<float> slots;
        int length = 0;
        int position = 0;

        explicit cLine(int n = 1) : slots(std::size_t(n), 0.0f), length(n) {}
        float read() const;
        void advance() { position = position + 1 < length ? position + 1 : 0; }
    };
    struct cComb
    {
        cLine line;
        float store = 0;
    };

    void processFrame(int16_t& left, int16_t& right);

    cDerived derived_;
    cLine preDelay_{kPreDelayCapacity};
    std::array<cLine, 4> early_;
    std::array<cComb, 8> combs_[2];
    std::array<cLine, 2> allPasses_[2];
    int silent_ = 0;
    bool bypassed_ = true;
};

} // namespace qelt
