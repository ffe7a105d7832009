// The voice's own arithmetic: distance, loudness, frequency, pitch and the Doppler step.
#include "sound/sound_voice.h"

#include <algorithm>
#include <cmath>

namespace qelt
{

namespace
{
// The nearest a voice counts as being for the Doppler history.
constexpr float kMinDistance = 0.25f;
} // namespace

float cSoundInstance::distanceTo(const float l[3]) const
{
    if (!positional)
        return 0.0f;
    const float* p = settings.position;
    return std::sqrt((p[0] - l[0]) * (p[0] - l[0]) + (p[1] - l[1]) * (p[1] - l[1]) + (p[2] - l[2]) * (p[2] - l[2]));
}

float cSoundInstance::loudness(const float listener[3]) const
{
    // The volume is scaled to 0..1 and divided by the distance, floored at 1. Anything within one
    // metre, and every overlay (distance 0), counts at its full volume. For example, volume 65535
    // at distance 4 gives 0.25.
    return float(volume) / 65535.0f / std::max(1.0f, distanceTo(listener));
}

float voiceFrequency(float baseFrequency, float dopplerShift)
{
    return std::clamp(baseFrequency + dopplerShift, 100.0f, 96000.0f);
}

float voicePitch(float frequency, int sampleRate)
{
    return std::clamp(frequency / float(sampleRate > 0 ? sampleRate : 48000), 0.25f, 4.0f);
}

float dopplerStep(cSoundInstance& v, float a, float d)
{
    d = std::max(d, kMinDistance);
    // Written as a negation so that a NaN travel distance also only records the history.
    if (!(a > 0.0f))
    {
        v.previousDistance = d;
        v.distanceKnown = true;
        return 0.0f;
    }
    // The first step after a start has no history, so its delta is 0 and its shift is 0.
    const float delta = v.distanceKnown ? v.previousDistance - d : 0.0f;
    v.previousDistance = d;
    v.distanceKnown = true;
    // The history has already moved on, so the frame after a jump shifts normally again.
    if (std::fabs(delta) >= 0.5f * a)
        return 0.0f;
    const float f = v.baseFrequency;
    // For a=10, f=1000 and delta=2 (approaching): 10000/12 truncates to 833, so the shift is +167.
    // With delta=-2: 10000/8=1250, so the shift is -250.
    return f - std::trunc(a * f / (a + delta));
}

} // namespace qelt
