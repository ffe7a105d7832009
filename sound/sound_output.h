// The outputs of the sound system: the playback device the user hears, fed by a streaming
// thread, and the capture sink that hands every mixed block to its caller. Every block takes
// one way out: the voices' mix, then the environment, then the master volume.
#pragma once

#include "sound/sound_codes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace qelt
{

namespace platform
{
class cOpenAlPlayback;
}

class cBlockSource;

enum eOutputKind : int
{
    eOutputHardware = 1,
    eOutputSoftware = 2,
    eOutputCapture = 3,
};

class cOutput
{
  public:
    virtual ~cOutput() = default;
    virtual int kind() const = 0;
    // How far sound travels in seconds (345 m/s); what the voices' Doppler steps use.
    virtual float soundDistance(double seconds) const { return float(seconds * 345.0); }
    // The per-frame work of the view thread.
    virtual void update() {}
    // Starts and stops the streaming thread, where there is one.
    virtual void startStreaming() {}
    virtual void stopStreaming() {}
    // Takes the blocks from source (not owned) in blocks of blockFrames.
    virtual void attachSource(cBlockSource* source);

    // 0..65535; 65535 leaves the blocks as they are. Written by the view thread, read where the
    // blocks are finished.
    void setMasterVolume(uint16_t volume) { volume_.store(volume, std::memory_order_relaxed); }
    const cSoundCodes& codes() const { return codes_; }

  protected:
    // The way of a mixed block out: environment (none yet), then the master volume.
    void finishBlock(int16_t* block, int frames);

    cBlockSource* source_ = nullptr; // not owned
    int blockFrames_ = 512;
    std::atomic<uint16_t> volume_{0xFFFF};
    cSoundCodes codes_;
};

// What the user hears: the playback device, kept a few blocks ahead by a thread of its own.
class cOutputPlayback : public cOutput
{
  public:
    static constexpr int kBlockFrames = 512;
    static constexpr int kQueuedBlocks = 8;

    // Opens the device; null with the code eSoundNoDevice when there is none.
    static std::unique_ptr<cOutputPlayback> open(int kind, int16_t& code);
    ~cOutputPlayback() override;
    int kind() const override { return kind_; }
    void startStreaming() override;
    void stopStreaming() override;

  private:
    cOutputPlayback() = default;
    void stream();

    int kind_ = eOutputSoftware;
    std::unique_ptr<platform::cOpenAlPlayback> device_; // used by the streaming thread only once it runs
    std::atomic<bool> running_{false};
    std::thread thread_;
};

// The capture sink: no device and no thread; each update mixes one capture block (48000 / frames
// per second frames) and hands it to the caller.
class cOutputCapture : public cOutput
{
  public:
    explicit cOutputCapture(float framesPerSecond);
    int kind() const override { return eOutputCapture; }
    float soundDistance(double) const override { return float(captureFrames_) / 48000.0f * 345.0f; }
    void update() override;
    // The block of the last update: 16-bit stereo frames.
    const std::vector<int16_t>& block() const { return block_; }
    int captureFrames() const { return captureFrames_; }

  private:
    int captureFrames_;
    std::vector<int16_t> block_;
};

} // namespace qelt
