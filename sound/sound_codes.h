// The 16-bit result codes of the sound system: 0 success, negative errors, positive warnings.
#pragma once

#include <cstdint>

namespace qelt
{

enum eSoundCode : int16_t
{
    eSoundOk = 0,

    // Warnings.
    eSoundWavMoreLoops = 1,        // the WAV file holds more than one loop; the first is used
    eSoundWavLoopInvalid = 2,      // the WAV file's loop is invalid and ignored
    eSoundFrequencyClamped = 5,    // frequency clamped to 100..96000 Hz
    eSoundOuterConeClamped = 6,    // outer cone angle clamped to 360
    eSoundInnerConeClamped = 7,    // inner cone angle clamped to 360 or to the outer angle
    eSoundConeGainClamped = 8,     // outer cone gain clamped to 0..1
    eSoundOrientationNormalised = 10,
    eSoundFrequencyRandomOff = 11, // negative frequency randomisation replaced by -1 (off)
    eSoundVolumeRandomOff = 12,    // negative volume randomisation replaced by -1 (off)
    eSoundLoopOutOfOrder = 13,     // loop points out of order
    eSoundCutoffClamped = 14,      // low-pass cutoff clamped to 50..8000 Hz
    eSoundCaptureRateHigh = 32,    // capture frame rate above 320, set to 320
    eSoundCaptureRateLow = 33,     // capture frame rate not above 0, set to 1
    eSoundNoVoice = 68,            // no sub-listener could create a voice for the sound

    // Errors.
    eSoundUnknownOutput = -65,
    eSoundNoHardware = -61,        // the hardware output's device object could not be made
    eSoundListenerTwice = -64,     // a sub-listener type named twice in a configuration
    eSoundUnknownListener = -63,   // unknown sub-listener type in a configuration
    eSoundNoDevice = -44,          // there is no output device
    eSoundSystemError = -127,      // any other system error; a WAV file that cannot be opened
    eSoundFileNotFound = -126,
    eSoundFileAccessDenied = -125,
    eSoundFileInvalid = -124,
    eSoundFileTooManyOpen = -120,      // also: a sound created with an empty file name
    eSoundWavNotWave = -118,       // not a RIFF form of type "WAVE"
    eSoundWavNoFormat = -119,      // the "fmt " chunk is missing or unreadable
    eSoundWavNotPcm = -117,
    eSoundWavTooManyChannels = -116,
    eSoundWavNoChannels = -115,
    eSoundWavBadBits = -114,       // not 8 or 16 bits per sample
    eSoundWavNoData = -113,        // the "data" chunk is missing or empty
    eSoundWavDataPosition = -112,  // the data position cannot be obtained
};

inline bool isSoundError(int16_t code) { return code < 0; }
inline bool isSoundWarning(int16_t code) { return code > 0; }

// The last code of an object, with its last warning and last error kept apart.
struct cSoundCodes
{
    int16_t last = eSoundOk;
    int16_t lastWarning = eSoundOk;
    int16_t lastError = eSoundOk;

    // Records code as the last one and, by its sign, as the last warning or error; gives it back.
    int16_t record(int16_t code)
    {
        last = code;
        if (isSoundWarning(code))
            lastWarning = code;
        else if (isSoundError(code))
            lastError = code;
        return code;
    }
};

} // namespace qelt
