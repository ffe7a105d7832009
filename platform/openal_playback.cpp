// The playback device on OpenAL Soft: a streaming source whose played buffers are unqueued,
// refilled and queued again.
#define AL_ALEXT_PROTOTYPES
#include "platform/openal_playback.h"
#include "platform/openal_thread_context.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>

namespace qelt::platform
{

std::unique_ptr<cOpenAlPlayback> cOpenAlPlayback::open(int blockFrames, int buffers, std::string& error)
{
    // Each failure below returns null, and the half-made object's destructor then releases what
    // was already made: the device alone, or the context, source and buffers too.
    std::unique_ptr<cOpenAlPlayback> playback(new cOpenAlPlayback);
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device)
    {
        error = "no sound device can be opened";
        return nullptr;
    }
    playback->device_ = device;
    // Key-value pairs ended by 0; HRTF is off, so the blocks are not placed a second time.
    const ALCint attributes[] = {ALC_FREQUENCY, kRate, ALC_HRTF_SOFT, ALC_FALSE, 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    if (!context)
    {
        error = "the sound device's context cannot be made";
        return nullptr;
    }
    playback->context_ = context;
    playback->bind();
    playback->blockFrames_ = blockFrames;
    // The count is clamped to 2..16 by the size of buffers_: 32 asked gives 16, 1 gives 2.
    playback->bufferCount_ = std::clamp(buffers, 2, int(std::size(playback->buffers_)));
    // Clears any earlier error, so the check below sees only these two calls.
    alGetError();
    alGenSources(1, &playback->source_);
    alGenBuffers(playback->bufferCount_, playback->buffers_);
    if (alGetError() != AL_NO_ERROR)
    {
        error = "the sound device's streaming source cannot be made";
        return nullptr;
    }
    // The blocks are already mixed for the ears: straight to the output's channels.
    alSourcei(playback->source_, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcei(playback->source_, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    // Every buffer starts on the free list; queue takes from it before it reclaims played ones.
    std::copy(playback->buffers_, playback->buffers_ + playback->bufferCount_, playback->free_);
    playback->freeCount_ = playback->bufferCount_;
    return playback;
}

cOpenAlPlayback::~cOpenAlPlayback()
{
    if (context_)
    {
        bind();
        if (source_)
        {
            alSourceStop(source_);
            // Detaching the queue first lets alDeleteBuffers below release buffers still queued on
            // the source.
            alSourcei(source_, AL_BUFFER, 0);
            alDeleteSources(1, &source_);
        }
        alDeleteBuffers(bufferCount_, buffers_);
        alcSetThreadContext(nullptr);
        alcDestroyContext(static_cast<ALCcontext*>(context_));
    }
    if (device_)
        alcCloseDevice(static_cast<ALCdevice*>(device_));
}

void cOpenAlPlayback::bind()
{
    bindThreadContext(static_cast<ALCcontext*>(context_));
}

int cOpenAlPlayback::freeBlocks()
{
    bind();
    ALint processed = 0;
    alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
    // Never-used buffers plus those the source has played but still holds: 1 free and 2 processed
    // give 3.
    return freeCount_ + processed;
}

cOpenAlPlayback::eQueued cOpenAlPlayback::queue(const int16_t* block)
{
    bind();
    alGetError();
    ALuint buffer = 0;
    if (freeCount_ > 0)
        buffer = free_[--freeCount_];
    else
    {
        ALint processed = 0;
        alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
        if (processed <= 0)
            return eQueued::Failed;
        // Only a processed buffer can be unqueued, so the oldest played block gives its buffer.
        alSourceUnqueueBuffers(source_, 1, &buffer);
    }
    // The size is blockFrames_ × 2 channels × 2 bytes: 1024 frames give 4096 bytes.
    alBufferData(buffer, AL_FORMAT_STEREO16, block, blockFrames_ * 4, kRate);
    alSourceQueueBuffers(source_, 1, &buffer);
    if (alGetError() != AL_NO_ERROR)
    {
        // The buffer stays ours for the next try.
        free_[freeCount_++] = buffer;
        return eQueued::Failed;
    }
    ALint state = AL_STOPPED;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING)
        return eQueued::Queued;
    // A source that ran dry plays its queue again from the start when told to play: everything
    // but the block just queued has been heard, so it leaves the queue first.
    const bool restarted = started_ && state == AL_STOPPED;
    // Only a source that has played before and stopped counts as restarted; a fresh source's first
    // play returns Queued. For example, with 4 buffers queued after an underrun, the 3 heard ones
    // go back to the free list.
    if (restarted)
    {
        ALint queued = 0;
        alGetSourcei(source_, AL_BUFFERS_QUEUED, &queued);
        for (ALint i = 0; i + 1 < queued; ++i)
        {
            ALuint heard = 0;
            alSourceUnqueueBuffers(source_, 1, &heard);
            free_[freeCount_++] = heard;
        }
    }
    alSourcePlay(source_);
    started_ = true;
    if (alGetError() != AL_NO_ERROR)
        return eQueued::Failed;
    return restarted ? eQueued::Restarted : eQueued::Queued;
}

bool cOpenAlPlayback::connected()
{
    ALCint connected = ALC_TRUE;
    auto* device = static_cast<ALCdevice*>(device_);
    // Without the disconnect extension, the device always counts as connected.
    if (alcIsExtensionPresent(device, "ALC_EXT_disconnect"))
        alcGetIntegerv(device, ALC_CONNECTED, 1, &connected);
    return connected == ALC_TRUE;
}

} // namespace qelt::platform
