// A playable sound as an emitter or a scene action holds it: one or more variations (a sample
// with its own settings each), the clamps of every setting, and the voices playing it.
#pragma once

#include "sound/sound_codes.h"
#include "sound/sound_settings.h"

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace qelt
{

class cSample;
class cSoundSystem;
struct cSoundInstance;

// Lives inside a running sound system, on the view thread; the system deletes what is left of
// its sounds when it stops. The setters change every variation and every voice playing.
class cSound
{
  public:
    explicit cSound(cSoundSystem& system);
    ~cSound();
    cSound(const cSound&) = delete;
    cSound& operator=(const cSound&) = delete;

    // Adds a variation from a WAV file (found through the file manager); it copies the first
    // variation's settings. The code is 0, a warning of the file, or the error that left the
    // sound without this variation.
    int16_t addFile(const std::string& name);
    // Adds a variation of a kept sample.
    void addSample(std::shared_ptr<cSample> sample);
    int variationCount() const { return int(variations_.size()); }
    // The first variation's sample, kept by a holder across a stop and start of the system.
    std::shared_ptr<cSample> keepSample() const;

    // ---- settings (clamped with a warning; a number that is not finite is refused) -------------
    int16_t setVolume(uint16_t volume);
    // Hz; 0 plays the sample at its own rate.
    int16_t setFrequency(float hz);
    // Hz and 16-bit volume steps either way; negative: off.
    int16_t setFrequencyRandomize(float amount);
    int16_t setVolumeRandomize(float amount);
    // In the scene's units, times 1 / the distance scale.
    int16_t setPosition(float x, float y, float z);
    int16_t setOrientation(float x, float y, float z);
    // Degrees and the gain outside the outer cone; an outer angle of 0 means no cone.
    int16_t setCone(float inner, float outer, float outerGain);
    // Loops between start and end (frames; end -1: the whole sample) when loop is set.
    int16_t setLoop(bool loop, int64_t start = 0, int64_t end = -1);
    int16_t setLowPass(float cutoff);
    int16_t setStereoOverlay(bool overlay);
    const cSoundSettings& settings() const { return settings_; }

    // ---- playing ----------------------------------------------------------------------------------
    // Starts a voice of a variation picked at random (a looping sound keeps at most one).
    int16_t play();
    // Stops and ends every voice.
    void stop();
    bool playing() const { return !voices_.empty(); }
    int voiceCount() const { return int(voices_.size()); }
    const cSoundCodes& codes() const { return codes_; }

    // Called by the sub-listener when it destroys a voice of this sound.
    void forgetVoice(cSoundInstance* voice);

  private:
    // Hands a changed setting to every voice.
    void changed(unsigned dirty);
    int16_t record(int16_t code) { return codes_.record(code); }
    int16_t setRandomize(float amount, float& stored, int16_t offCode);

    cSoundSystem& system_;
    std::vector<std::shared_ptr<cSample>> variations_;
    cSoundSettings settings_;
    std::vector<cSoundInstance*> voices_; // owned by the sub-listener
    std::minstd_rand random_;
    cSoundCodes codes_;
};

} // namespace qelt
