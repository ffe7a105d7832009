// The outputs: the playback device's streaming thread and the capture sink.
#include "sound/sound_output.h"

#include "core/log_manager.h"
#include "platform/openal_playback.h"
#include "sound/sound_events.h"
#include "sound/sub_listener.h"

#include <chrono>
#include <string>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace qelt
{

void cOutput::attachSource(cBlockSource* source)
{
    source_ = source;
    if (source_)
        source_->setBlockLength(blockFrames_);
}

// ---- environment mailbox -------------------------------------------------------------------------------

void cEnvironmentMailbox::post(const std::array<float, 8>& values)
{
    const uint32_t sequence = sequence_.load(std::memory_order_relaxed);
    sequence_.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (std::size_t i = 0; i < values.size(); ++i)
        values_[i].store(values[i], std::memory_order_relaxed);
    sequence_.store(sequence + 2, std::memory_order_release);
}

bool cEnvironmentMailbox::take(std::array<float, 8>& values)
{
    const uint32_t sequence = sequence_.load(std::memory_order_acquire);
    if ((sequence & 1) != 0 || sequence == taken_)
        return false;
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = values_[i].load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    // A post that began meanwhile is taken whole at the next block.
    if (sequence_.load(std::memory_order_relaxed) != sequence)
        return false;
    taken_ = sequence;
    return true;
}

// ---- the way out -----------------------------------------------------------------------------------------

void cOutput::finishBlock(int16_t* block, int frames)
{
    std::array<float, 8> environment;
    if (environment_.take(environment))
        applyEnvironment(environment);
    reverb_.process(block, frames);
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

void cOutputPlayback::update()
{
    if (lost_.load() && !lostSaid_)
    {
        lostSaid_ = true;
        debugf("Sound: the playback device was lost; sound stops\n");
    }
}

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

// The streaming thread: every block the device has played is replaced by the next finished one
// (silence when the voices have none, so an underrun never replays old sound); a device that
// ran dry is started again; a lost device ends the stream.
void cOutputPlayback::stream()
{
#if defined(__SSE__)
    // Flush-to-zero and denormals-are-zero: a dying reverb tail stays cheap.
    _mm_setcsr(_mm_getcsr() | 0x8040);
#endif
    std::vector<int16_t> block(std::size_t(kBlockFrames) * 2);
    const auto interval = std::chrono::microseconds(kBlockFrames * 1'000'000LL / 48000 / 4);
    bool waiting = false; // a finished block the device did not take yet
    while (running_.load())
    {
        for (int free = device_->freeBlocks(); free > 0 && running_.load(); --free)
        {
            if (!waiting)
            {
                if (!source_ || !source_->renderBlock(block.data(), kBlockFrames))
                    std::fill(block.begin(), block.end(), int16_t(0));
                finishBlock(block.data(), kBlockFrames);
            }
            const platform::cOpenAlPlayback::eQueued queued = device_->queue(block.data());
            waiting = queued == platform::cOpenAlPlayback::eQueued::Failed;
            if (waiting)
                break;
            queued_.fetch_add(1, std::memory_order_relaxed);
            if (queued == platform::cOpenAlPlayback::eQueued::Restarted)
                underruns_.fetch_add(1, std::memory_order_relaxed);
        }
        if (!device_->connected())
        {
            lost_ = true;
            return;
        }
        std::this_thread::sleep_for(interval);
    }
}

// ---- capture -------------------------------------------------------------------------------------------

cOutputCapture::cOutputCapture(float framesPerSecond)
{
    blockFrames_ = kSourceBlockFrames;
    setFramesPerSecond(framesPerSecond);
}

void cOutputCapture::setFramesPerSecond(float framesPerSecond)
{
    framesPerSecond_ = framesPerSecond;
    updates_ = 0;
    collectedFrames_ = 0;
    // The longest capture block and one source block more; nothing grows after this.
    const int longest = int(48000.0 / double(framesPerSecond)) + 1;
    collected_.assign(std::size_t(longest + kSourceBlockFrames) * 2, 0);
    block_.reserve(std::size_t(longest) * 2);
    bytes_.reserve(std::size_t(longest) * 4);
}

void cOutputCapture::update()
{
    const int frames = captureFrames();
    ++updates_;
    while (collectedFrames_ < frames)
    {
        int16_t* at = collected_.data() + std::size_t(collectedFrames_) * 2;
        if (!source_ || !source_->renderBlock(at, kSourceBlockFrames))
            std::fill(at, at + kSourceBlockFrames * 2, int16_t(0));
        collectedFrames_ += kSourceBlockFrames;
    }
    block_.assign(collected_.begin(), collected_.begin() + std::ptrdiff_t(frames) * 2);
    std::copy(collected_.begin() + std::ptrdiff_t(frames) * 2,
              collected_.begin() + std::ptrdiff_t(collectedFrames_) * 2, collected_.begin());
    collectedFrames_ -= frames;
    finishBlock(block_.data(), frames);
}

bool cOutputCapture::start(int rate, int channels, int bits, int framesPerSecond)
{
    if (started_ || rate != 48000 || channels != 2 || bits != 16)
        return false;
    kept_.reset();
    if (cSoundSystem* running = soundSystem())
        kept_ = running->snapshot();
    if (isSoundError(cSoundSystem::startCapture(*this, float(framesPerSecond))))
    {
        // The view gets its sound back as it was.
        if (restart_)
            restart_(kept_ ? &*kept_ : nullptr);
        return false;
    }
    if (kept_)
        soundSystem()->restore(*kept_);
    // The scene's emitters make their voices in the new system.
    sendSoundsystemLoad();
    started_ = true;
    return true;
}

const std::vector<uint8_t>& cOutputCapture::mixFrame()
{
    bytes_.clear();
    cSoundSystem* system = soundSystem();
    if (!started_ || system == nullptr || &system->output() != this)
        return bytes_;
    system->update(1.0 / framesPerSecond_);
    for (int16_t sample : block_)
    {
        bytes_.push_back(uint8_t(uint16_t(sample)));
        bytes_.push_back(uint8_t(uint16_t(sample) >> 8));
    }
    return bytes_;
}

void cOutputCapture::stop()
{
    if (!started_)
        return;
    started_ = false;
    cSoundSystem::stop();
    if (restart_)
        restart_(kept_ ? &*kept_ : nullptr);
    kept_.reset();
}

} // namespace qelt
