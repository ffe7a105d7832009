// The outputs of the sound system: the playback device the user hears, fed by a streaming
// thread, and the capture sink that hands every mixed block to its caller. Every block takes
// one way out: the voices' mix, then the environment, then the master volume.
#pragma once

#include "core/capture_audio.h"
#include "sound/environment_reverb.h"
#include "sound/sound_codes.h"
#include "sound/sound_system.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace qelt
{

namespace platform
{
class cOpenAlPlayback;
}

class cBlockSource;

// The environment values on their way from the view thread to the thread that finishes the blocks,
// without a lock: one writer, one reader; the reader takes the latest values whole or not at all.
class cEnvironmentMailbox
{
  public:
    void post(const std::array<float, 8>& values);
    // True with the values posted since the last take.
    bool take(std::array<float, 8>& values);

  private:
    std::array<std::atomic<float>, 8> values_{};
    std::atomic<uint32_t> sequence_{0}; // odd while a post is being written
    uint32_t taken_ = 0;                // the reader's own
};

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
    // The eight environment values (view thread); the reverb takes them at the start of its next
    // block, so a shorter pre-delay never meets a block half done.
    void setEnvironmentRecord(const std::array<float, 8>& values) { environment_.post(values); }

    // 0..65535; 65535 leaves the blocks as they are. Written by the view thread, read where the
    // blocks are finished.
    void setMasterVolume(uint16_t volume) { volume_.store(volume, std::memory_order_relaxed); }
    const cSoundCodes& codes() const { return codes_; }

  protected:
    // The way of a mixed block out, on the thread that finishes blocks: the latest environment,
    // the reverb, then the master volume last, so that muting silences the tail too.
    void finishBlock(int16_t* block, int frames);
    // Sets the reverb's parameters from the eight values (-1 keeps a to f).
    void applyEnvironment(const std::array<float, 8>& values) { reverb_.applyEnvironment(values); }

    cBlockSource* source_ = nullptr; // not owned
    int blockFrames_ = 512;
    std::atomic<uint16_t> volume_{0xFFFF};
    cEnvironmentMailbox environment_;
    cEnvironmentReverb reverb_{48000}; // used by the thread that finishes blocks
    cSoundCodes codes_;
};

// What the user hears: the playback device, kept three blocks ahead by a thread of its own.
// Threads: the view thread starts and stops the stream and reads the counters; the streaming
// thread owns the device and the reverb while it runs. It never allocates, logs or waits for the
// view: a lost device is only flagged there and said by the view thread's update.
class cOutputPlayback : public cOutput
{
  public:
    // About 21 ms a block; three queued keep at most about 64 ms between mixing and hearing.
    static constexpr int kBlockFrames = 1024;
    static constexpr int kQueuedBlocks = 3;

    // Opens the device; null with the code eSoundNoDevice when there is none.
    static std::unique_ptr<cOutputPlayback> open(int kind, int16_t& code);
    ~cOutputPlayback() override;
    int kind() const override { return kind_; }
    // Says once that the device was lost.
    void update() override;
    void startStreaming() override;
    void stopStreaming() override;
    bool streaming() const { return thread_.joinable(); }

    // Blocks handed to the device, and the times it ran dry and was started again.
    uint64_t blocksQueued() const { return queued_.load(std::memory_order_relaxed); }
    uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }
    bool deviceLost() const { return lost_.load(); }

  private:
    cOutputPlayback() = default;
    void stream();

    int kind_ = eOutputSoftware;
    std::unique_ptr<platform::cOpenAlPlayback> device_; // used by the streaming thread only once it runs
    std::atomic<bool> running_{false};
    std::atomic<bool> lost_{false};
    bool lostSaid_ = false; // view thread
    std::atomic<uint64_t> queued_{0};
    std::atomic<uint64_t> underruns_{0};
    std::thread thread_;
};

// The capture sink: no device and no thread. Each update mixes 512-frame blocks until one capture
// block (one video frame's worth, 48000 / frames per second with the remainder carried, so no
// frame is lost over a long capture) is collected, finishes it and keeps it for the caller; what
// was mixed beyond it begins the next one.
// It is also what a video capture takes its sound track from: start switches the running sound
// system to this output (the sound system does not own it then), stop hands the sound back.
// Used by the view thread (or the capture loop under the viewer lock) only.
class cOutputCapture : public cOutput, public cCaptureAudioSource
{
  public:
    static constexpr int kSourceBlockFrames = 512;

    explicit cOutputCapture(float framesPerSecond = 30);
    // How a video capture gives the sound back afterwards: restart starts the view's sound again
    // and restores what was kept (given nothing when no sound ran before the capture).
    using cRestart = std::function<void(const cSoundSnapshot*)>;
    void setRestart(cRestart restart) { restart_ = std::move(restart); }

    int kind() const override { return eOutputCapture; }
    float soundDistance(double) const override { return 345.0f / framesPerSecond_; }
    void update() override;
    // The block of the last update: 16-bit stereo frames.
    const std::vector<int16_t>& block() const { return block_; }
    // The length of the next capture block in frames.
    int captureFrames() const { return int(framesAfter(updates_ + 1) - framesAfter(updates_)); }

    // ---- a video capture's sound track ----
    // Only the mix's own format (48000 Hz, 2 channels, 16 bits) is offered.
    bool start(int rate, int channels, int bits, int framesPerSecond) override;
    const std::vector<uint8_t>& mixFrame() override;
    void stop() override;

  private:
    friend class cSoundSystem;
    // Sets the frame rate (already clamped) and starts counting capture blocks again.
    void setFramesPerSecond(float framesPerSecond);
    // Capture frames handed out after n updates.
    int64_t framesAfter(int64_t n) const { return int64_t(double(n) * 48000.0 / double(framesPerSecond_)); }

    float framesPerSecond_ = 30;
    int64_t updates_ = 0;
    std::vector<int16_t> collected_; // one capture block and one source block, at most
    int collectedFrames_ = 0;
    std::vector<int16_t> block_;
    std::vector<uint8_t> bytes_;
    cRestart restart_;
    std::optional<cSoundSnapshot> kept_;
    bool started_ = false;
};

} // namespace qelt
