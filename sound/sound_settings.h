// The settings of one variation of a sound, as the sound system stores them after its clamps.
#pragma once

#include <cstdint>

namespace qelt
{

struct cSoundSettings
{
    float position[3] = {0, 0, 0};    // in the sound system's space (already times 1 / scale)
    float orientation[3] = {0, 0, 1}; // the cone's direction
    float innerCone = 360;            // degrees
    float outerCone = 0;              // degrees; 0: no cone, heard the same in every direction
    float outerConeGain = 1;          // 0..1
    uint16_t volume = 65535;
    float frequency = 0;              // Hz the sample plays at; 0: the sample's own rate
    float frequencyRandomize = -1;    // stored doubled; negative: off
    float volumeRandomize = -1;       // stored doubled; negative: off
    bool loop = false;
    uint32_t loopStart = 0;           // frames
    int64_t loopEnd = -1;             // frames; -1: the whole sample
    float cutoff = 8000;              // low-pass cutoff, Hz
    bool overlay = false;             // played non-positionally, in stereo
};

// The gain of the high band for a low-pass cutoff: 0 at 50 Hz, rising in proportion to the
// cutoff to 1 (no filtering) at about 5091 Hz and above.
inline float lowPassGainHigh(float cutoff)
{
    if (cutoff <= 50.0f)
        return 0.0f;
    const float g = (cutoff * 13.0f - 650.0f) / 65535.0f;
    return g > 1.0f ? 1.0f : g;
}

} // namespace qelt
