// A voice: one playing copy of a sound's variation inside the sub-listener that made it. Sounds
// change its settings at any time and mark them dirty; the sub-listener hands the dirty ones to
// the device once per frame, with the Doppler shift from the listener distance.
#pragma once

#include "sound/sound_codes.h"
#include "sound/sound_settings.h"

#include <memory>

namespace qelt
{

class cSample;
class cSound;
class cSubListener;

enum eVoiceDirty : unsigned
{
    eDirtyCone = 1,
    eDirtyFrequency = 2,
    eDirtyPosition = 4,
    eDirtyVolume = 8,
    eDirtyFilter = 16,
    eDirtyAll = 31,
};

// Owned by its sub-listener; the sound keeps a pointer for each of its voices. Touched only on
// the view thread, apart from the device calls made under the sub-listener's lock.
struct cSoundInstance
{
    cSound* sound = nullptr;          // not owned
    cSubListener* owner = nullptr;    // the sub-listener that made it, not owned
    std::shared_ptr<cSample> sample;  // counted: the sample outlives its voices
    int variation = 0;
    int index = -1;                   // in the sub-listener's voice list
    unsigned voice = 0;               // the device's voice
    bool positional = true;
    cSoundSettings settings;          // as the sound had them, then as it changes them
    float baseFrequency = 0;          // Hz, after the randomisation of this play
    uint16_t volume = 65535;          // after the randomisation of this play
    unsigned dirty = eDirtyAll;
    float dopplerShift = 0;           // Hz
    float previousDistance = 0;
    bool distanceKnown = false;       // false: the next update starts the Doppler history
    bool startRequested = true;
    bool finished = false;
    uint32_t playFrame = 0;           // where play starts
    cSoundCodes codes;

    // The last values handed to the device, so an unchanged value costs no call.
    float sentPitch = -1;
    float sentGain = -1;
    float sentGainHigh = -1;
    float sentPosition[3] = {};
    bool positionSent = false;

    // Distance from the listener to the voice (0 for an overlay).
    float distanceTo(const float listener[3]) const;
    // A rough loudness: the volume over the distance, for dropping the quietest voice first.
    float loudness(const float listener[3]) const;
};

// The frequency a voice is heard at: base plus the Doppler shift, clamped to 100..96000 Hz.
float voiceFrequency(float baseFrequency, float dopplerShift);
// The device pitch ratio: the frequency over the sample's own rate, clamped to 0.25..4.
float voicePitch(float frequency, int sampleRate);

// One Doppler step: a is the distance sound travelled since the last update (metres), d the
// listener distance now. Gives the new shift in Hz and advances the history. A jump of at least
// half of a (a teleport, a stalled frame) restarts the history instead of shifting.
float dopplerStep(cSoundInstance& voice, float a, float d);

} // namespace qelt
