// The outputs: the playback device's streaming thread and the capture sink.
#include "sound/sound_output.h"

#include "core/log_manager.h"
#include "platform/openal_playback.h"
#include "sound/sub_listener.h"

#include <chrono>
#include <string>

namespace qelt
{

void cOutput::attachSource(cBlockSource* source)
{
    source_ = source;
    if (source_)
        source_->setBlockLength(blockFrames_);
}

void cOutput::finishBlock(int16_t* block, int frames)
{
    const uint32_t volume = volume_.load(std::memory_order_relaxed);
    if (volume == 0xFFFF)
        return;
    for (int i = 0; i < frames * 2; ++i)
        block[i] = int16_t((int32_t(block[i]) * int32_t(volume)) >> 16);
}

// ---- playback ------------------------------------------------------------------------------------------

std::unique_ptr<cOutputPlayback> cOutputPlayback::open(int kind, int16_t& code)
{
    std::string error;
    auto device = platform::cOpenAlPlayback::open(kBlockFrames, kQueuedBlocks, error);
    if (!device)
    {
        // Said once: a machine without a sound card goes on silent at every start of the view.
        static std::atomic<bool> said{false};
        if (!said.exchange(true))
            debugf("Sound: %s; the program goes on without sound\n", error.c_str());
        code = eSoundNoDevice;
        return nullptr;
    }
    std::unique_ptr<cOutputPlayback> output(new cOutputPlayback);
    output->kind_ = kind;
    output->blockFrames_ = kBlockFrames;
    output->device_ = std::move(device);
    code = eSoundOk;
    return output;
}

cOutputPlayback::~cOutputPlayback() { stopStreaming(); }

void cOutputPlayback::startStreaming()
{
    if (running_.exchange(true))
        return;
    thread_ = std::thread([this] { stream(); });
}

void cOutputPlayback::stopStreaming()
{
    running_ = false;
    if (thread_.joinable())
        thread_.join();
}

// The streaming thread: keeps every free buffer of the device filled with the next finished
// block, then sleeps for about half a block.
void cOutputPlayback::stream()
{
    std::vector<int16_t> block(std::size_t(kBlockFrames) * 2);
    const auto interval = std::chrono::microseconds(kBlockFrames * 1'000'000LL / 48000 / 2);
    while (running_.load())
    {
        for (int free = device_->freeBlocks(); free > 0 && running_.load(); --free)
        {
            if (!source_ || !source_->renderBlock(block.data(), kBlockFrames))
                std::fill(block.begin(), block.end(), int16_t(0));
            finishBlock(block.data(), kBlockFrames);
            if (!device_->queue(block.data()))
                break;
        }
        std::this_thread::sleep_for(interval);
    }
}

// ---- capture -------------------------------------------------------------------------------------------

cOutputCapture::cOutputCapture(float framesPerSecond) : captureFrames_(int(48000.0f / framesPerSecond))
{
    blockFrames_ = 512;
}

void cOutputCapture::update()
{
    block_.assign(std::size_t(captureFrames_) * 2, 0);
    if (source_ && !source_->renderBlock(block_.data(), captureFrames_))
        std::fill(block_.begin(), block_.end(), int16_t(0));
    finishBlock(block_.data(), captureFrames_);
}

} // namespace qelt
