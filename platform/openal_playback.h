// The device the user hears: an OpenAL Soft playback device fed with 16-bit stereo blocks at
// 48 kHz through one streaming source and a ring of queued buffers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qelt::platform
{

// Used by one thread at a time (the sound output's streaming thread once it runs); it binds its
// own context to that thread.
class cOpenAlPlayback
{
  public:
    static constexpr int kRate = 48000;

    // Opens the default playback device (OpenAL Soft's configuration and ALSOFT_DRIVERS choose
    // it) with buffers buffers of blockFrames frames each; null with a reason when there is no
    // device or it cannot play 16-bit stereo.
    static std::unique_ptr<cOpenAlPlayback> open(int blockFrames, int buffers, std::string& error);
    ~cOpenAlPlayback();
    cOpenAlPlayback(const cOpenAlPlayback&) = delete;
    cOpenAlPlayback& operator=(const cOpenAlPlayback&) = delete;

    enum class eQueued
    {
        Queued,
        Restarted, // the source had played everything queued and was started again
        Failed,
    };

    // How many blocks can be queued now (the device has played them or they were never used).
    int freeBlocks();
    // Queues one block of blockFrames frames and keeps the source playing (after an underrun too).
    eQueued queue(const int16_t* block);
    // False once the device is gone (unplugged, its server ended).
    bool connected();
    int blockFrames() const { return blockFrames_; }

  private:
    cOpenAlPlayback() = default;
    void bind();

    void* device_ = nullptr;  // ALCdevice, owned
    void* context_ = nullptr; // ALCcontext, owned
    unsigned source_ = 0;
    unsigned buffers_[16] = {};
    int bufferCount_ = 0;
    unsigned free_[16] = {}; // buffers out of the queue, ready to take a block
    int freeCount_ = 0;
    int blockFrames_ = 0;
    bool started_ = false;
};

} // namespace qelt::platform
