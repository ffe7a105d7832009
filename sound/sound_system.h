// The sound system: at most one per process, present only while it runs. It owns the output,
// the sub-listener that renders the voices, the samples and the sounds, the listener, the
// environment values and the master volume, and records the result code of every operation.
#pragma once

#include "sound/sound_codes.h"
#include "sound/sound_settings.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qelt
{

class cOutput;
class cOutputCapture;
class cSample;
class cSound;
class cSubListener;
struct cSoundInstance;

// A record taken before a stop and applied after the next start.
struct cSoundSnapshot
{
    float scale = 1;
    float listener[3] = {0, 0, 0};
    float front[3] = {0, 0, 1};
    float up[3] = {0, 1, 0};
    std::array<float, 8> environment{};
};

// Used from the view thread (and, during capture, from the capture loop under the viewer lock);
// the output's streaming thread reaches only the sub-listener's blocks and the master volume.
class cSoundSystem
{
  public:
    // The default environment; the seventh value switches the effect (0: off).
    static constexpr std::array<float, 8> kDefaultEnvironment = {50.0f, 1.0f, 1.0f, 1.0f, 0.5f, 1.0f, 0.0f, 0.0f};
    // The bytes all samples loaded may take together.
    static constexpr uint64_t kSampleBudget = uint64_t(1) << 30;

    // ---- global operations: each start resets the codes; on an error no system is left ----------
    // The hardware output (kind 1) with its own sub-listeners: none exists here (-61).
    static int16_t startHardware(int rate, int channels, int bits, void* window, int bufferSamples);
    // The playback device (kind 2) with the voice renderer (type 4).
    static int16_t startSoftware(int rate, int channels, int bits, int bufferSamples);
    // The capture sink (kind 3) with the voice renderer; the frame rate is clamped to 1..320.
    static int16_t startCapture(int rate, int channels, int bits, const char* fileName, float framesPerSecond);
    // The same on a capture output that the caller keeps (a video capture's sound track).
    static int16_t startCapture(cOutputCapture& output, float framesPerSecond);
    // Fires "Soundsystem.Unload", then releases sounds, samples, voices and the output; no
    // system is left.
    static void stop();
    // The code of the last global operation, kept after a stop.
    static int16_t lastCode();

    // ---- configuration ---------------------------------------------------------------------------
    // Up to five (type, voice limit) pairs, limit -1 for none; type 0 ends the list early.
    int16_t configure(const std::vector<std::pair<int, int>>& pairs);
    cSoundSnapshot snapshot() const;
    void restore(const cSoundSnapshot& snapshot);

    // The scene's distance scale s: positions are stored times 1 / s. Anything but a finite s
    // above 0 counts as 1.
    void setDistanceScale(float s);
    float distanceScale() const { return scale_; }
    float inverseScale() const { return inverseScale_; }

    // ---- listener, environment, volume -------------------------------------------------------------
    int16_t setListenerPosition(float x, float y, float z);
    int16_t setListenerOrientation(const float front[3], const float up[3]);
    void setEnvironment(const std::array<float, 8>& values);
    void setEnvironmentOff();
    const std::array<float, 8>& environment() const { return environment_; }
    void setMasterVolume(uint16_t volume);
    uint16_t masterVolume() const { return masterVolume_; }

    // Once per frame: advances the clock, updates the voices, and lets the output work (the
    // capture output mixes its block then).
    int16_t update();
    // The same with the time since the last update given (the capture output gives its own).
    int16_t update(double seconds);
    // The voices' part of an update alone: listener, Doppler and the changed settings.
    void updateVoices(double seconds);
    // How many voice settings have been handed to the device so far.
    uint64_t voiceSettingCount() const;
    // The capture output's block of the last update (16-bit stereo frames); empty otherwise.
    const std::vector<int16_t>& captureBlock() const;

    // ---- sounds --------------------------------------------------------------------------------------
    // A sound of the WAV file name (through the file manager); null when it cannot be read (the
    // code says why).
    cSound* createSound(const std::string& fileName);
    // A sound of a kept sample.
    cSound* createSound(std::shared_ptr<cSample> sample);
    void deleteSound(cSound* sound);
    int soundCount() const { return int(sounds_.size()); }

    // ---- for sounds ------------------------------------------------------------------------------------
    // A sample by name: shared when another sound has it, else read within the samples' budget.
    int16_t loadSample(const std::string& path, std::shared_ptr<cSample>& sample, std::vector<int16_t>& warnings);
    // Walks the configured sub-listeners for a voice; warning 68 when none delivers.
    cSoundInstance* createVoice(cSound& sound, int variation, const std::shared_ptr<cSample>& sample,
                                const cSoundSettings& settings, float frequency, uint16_t volume);
    void destroyVoice(cSoundInstance* voice);
    int voiceCount() const;

    cOutput& output() { return *output_; }
    const cSoundCodes& codes() const { return codes_; }
    int16_t record(int16_t code);

    ~cSoundSystem();

  private:
    cSoundSystem() = default;
    static int16_t start(std::unique_ptr<cSoundSystem> system, int16_t code);
    static int16_t startCapture(std::unique_ptr<cSoundSystem> system, cOutputCapture& output, float framesPerSecond);
    int16_t openVoices();

    float scale_ = 1;
    float inverseScale_ = 1;
    float listener_[3] = {0, 0, 0};
    float front_[3] = {0, 0, 1};
    float up_[3] = {0, 1, 0};
    std::array<float, 8> environment_ = kDefaultEnvironment;
    uint16_t masterVolume_ = 0xFFFF;
    bool listenerChanged_ = true;
    bool environmentChanged_ = false;
    std::chrono::steady_clock::time_point lastUpdate_{};

    std::vector<std::weak_ptr<cSample>> samples_;
    std::vector<std::unique_ptr<cSound>> sounds_;
    // The sub-listeners in configured order (this system has one type), and those registered.
    std::unique_ptr<cSubListener> voices_;
    std::vector<cSubListener*> configured_;
    std::unique_ptr<cOutput> ownedOutput_;
    cOutput* output_ = nullptr; // ownedOutput_, or a capture output its caller keeps
    cSoundCodes codes_;
};

// The running sound system, or null.
cSoundSystem* soundSystem();

} // namespace qelt
