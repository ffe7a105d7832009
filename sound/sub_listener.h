// The sub-listener that renders the voices: its voice list, the voice cap, the per-frame update
// of every voice, and the rendering of the mixed blocks that the output streams.
#pragma once

#include "sound/sound_voice.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace qelt
{

namespace platform
{
class cOpenAlVoices;
}

// Where an output takes its mixed blocks from.
class cBlockSource
{
  public:
    virtual ~cBlockSource() = default;
    // The length of the blocks the output asks for, in frames.
    virtual void setBlockLength(int frames) = 0;
    // Fills out with the next block of 16-bit stereo frames; false when it is silence.
    virtual bool renderBlock(int16_t* out, int frames) = 0;
};

// Threads: the view thread creates, destroys and updates voices under lock_ (the loader may make
// voices too); the output's streaming thread renders blocks without it, so it never waits for a
// frame's update: the device mixes while its voices change, and the streaming thread reads only
// the atomic voice count. The voices' settings are written by the view thread only.
class cSubListener : public cBlockSource
{
  public:
    // The type number of this renderer in configurations, and the voices it plays at most.
    static constexpr int kType = 4;
    static constexpr int kVoiceCap = 64;

    explicit cSubListener(std::unique_ptr<platform::cOpenAlVoices> device);
    ~cSubListener() override;

    platform::cOpenAlVoices& device() { return *device_; }
    // The configured limit (-1: none); the cap of 64 holds in any case.
    void setLimit(int limit) { limit_ = limit; }
    int limit() const { return limit_; }
    int voiceCount() const { return int(voices_.size()); }
    bool full() const { return limit_ >= 0 && voiceCount() >= limit_; }

    // Makes a voice for sample with the settings; when the cap is reached the quietest voice
    // (possibly the new one) is dropped and dropped is set. Null when the device cannot make it.
    cSoundInstance* createVoice(cSound& sound, int variation, const std::shared_ptr<cSample>& sample,
                                const cSoundSettings& settings, float baseFrequency, uint16_t volume,
                                const float listener[3], bool& dropped);
    // Stops and destroys a voice and tells its sound.
    void destroyVoice(cSoundInstance* voice);

    // The per-frame update: listener, every voice's state, Doppler and dirty settings, then the
    // finished voices go and the requested ones start. soundDistance is how far sound travelled
    // since the last update.
    void update(const float listener[3], const float front[3], const float up[3], bool listenerChanged,
                float soundDistance);

    void setBlockLength(int frames) override { blockFrames_ = frames; }
    bool renderBlock(int16_t* out, int frames) override;

  private:
    void updateVoice(cSoundInstance& v, const float listener[3], float soundDistance);
    void add(std::unique_ptr<cSoundInstance> voice);
    void removeAt(int index);

    std::unique_ptr<platform::cOpenAlVoices> device_;
    std::mutex lock_;
    std::vector<std::unique_ptr<cSoundInstance>> voices_;
    int limit_ = -1;
    int blockFrames_ = 0;
    std::atomic<int> playing_{0}; // the voice list's length, for the streaming thread
    bool tailRendered_ = false;   // streaming thread: a block after the last voice went is out
};

} // namespace qelt
