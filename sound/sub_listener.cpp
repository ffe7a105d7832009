// The sub-listener: voices on the loopback device, updated once per frame in a fixed order.
#include "sound/sub_listener.h"

#include "core/log_manager.h"
#include "platform/openal_voices.h"
#include "sound/sample.h"
#include "sound/sound.h"

#include <algorithm>
#include <cstring>

namespace qelt
{

cSubListener::cSubListener(std::unique_ptr<platform::cOpenAlVoices> device) : device_(std::move(device))
{
    // More than kVoiceCap is reserved, so filling the list to the cap never reallocates it.
    voices_.reserve(128);
}

cSubListener::~cSubListener()
{
    // Each voice's device voice and sample buffers are freed under the lock, and its sound stops
    // pointing at it.
    std::lock_guard guard(lock_);
    for (auto& v : voices_)
    {
        device_->deleteVoice(v->voice);
        v->sample->releaseBuffers(*device_);
        if (v->sound)
            v->sound->forgetVoice(v.get());
    }
    voices_.clear();
}

cSoundInstance* cSubListener::createVoice(cSound& sound, int variation, const std::shared_ptr<cSample>& sample,
                                          const cSoundSettings& settings, float baseFrequency, uint16_t volume,
                                          const float listener[3], bool& dropped)
{
    dropped = false;
    auto v = std::make_unique<cSoundInstance>();
    v->sound = &sound;
    v->owner = this;
    v->sample = sample;
    v->variation = variation;
    v->positional = !settings.overlay;
    v->settings = settings;
    v->baseFrequency = baseFrequency;
    v->volume = volume;
    // This check runs before lock_ is taken, because destroyVoice locks the non-recursive mutex
    // itself.
    if (voiceCount() >= kVoiceCap)
    {
        // The quietest goes first, which may be the new voice itself.
        dropped = true;
        auto quietest = std::min_element(voices_.begin(), voices_.end(), [&](const auto& a, const auto& b) {
            return a->loudness(listener) < b->loudness(listener);
        });
        // On a tie the existing voice stays. The new one is refused with dropped still true and
        // nothing on the device.
        if ((*quietest)->loudness(listener) >= v->loudness(listener))
            return nullptr;
        destroyVoice(quietest->get());
    }
    std::lock_guard guard(lock_);
    const cSampleData& d = sample->data();
    // A negative loopEnd means the sample's end; any other value is clamped to the frames. For
    // example, 5000 with 4000 frames gives 4000, and loopStart is then kept at or below it.
    const uint32_t loopEnd = settings.loopEnd < 0 ? d.frames : uint32_t(std::min<int64_t>(settings.loopEnd, d.frames));
    const uint32_t loopStart = std::min(settings.loopStart, loopEnd);
    const unsigned buffer = sample->buffer(*device_, loopStart, loopEnd, v->positional);
    // A zero buffer or device voice means failure. v is freed on return, and dropped may be true
    // even though another voice was already destroyed.
    v->voice = buffer ? device_->createVoice(buffer, v->positional) : 0;
    if (!v->voice)
        return nullptr;
    device_->setLooping(v->voice, settings.loop);
    add(std::move(v));
    return voices_.back().get();
}

void cSubListener::add(std::unique_ptr<cSoundInstance> voice)
{
    // The index is the voice's slot in voices_, kept valid by removeAt.
    voice->index = voiceCount();
    voices_.push_back(std::move(voice));
    // The release store pairs with the acquire load in renderBlock on the streaming thread.
    playing_.store(voiceCount(), std::memory_order_release);
}

void cSubListener::removeAt(int index)
{
    // The last voice takes the place of the removed one.
    if (index != voiceCount() - 1)
    {
        // Swap-and-pop removes in constant time without keeping order, so only the moved voice's
        // index needs rewriting.
        std::swap(voices_[std::size_t(index)], voices_.back());
        voices_[std::size_t(index)]->index = index;
    }
    voices_.pop_back();
    playing_.store(voiceCount(), std::memory_order_release);
}

void cSubListener::destroyVoice(cSoundInstance* v)
{
    std::lock_guard guard(lock_);
    device_->deleteVoice(v->voice);
    if (v->sound)
        v->sound->forgetVoice(v);
    // The index is read before the call, and after removeAt frees the voice, v is left dangling,
    // so the sound must be told first.
    removeAt(v->index);
}

void cSubListener::update(const float listener[3], const float front[3], const float up[3], bool listenerChanged,
                          float soundDistance)
{
    std::lock_guard guard(lock_);
    // Every voice change below is batched, so the device applies them together at commitChanges.
    device_->beginChanges();
    if (listenerChanged)
        device_->setListener(listener, front, up);
    for (auto& v : voices_)
        updateVoice(*v, listener, soundDistance);
    device_->commitChanges();
    // The walk runs backwards, so a voice swapped in from the back has already been checked and
    // none is skipped.
    for (int i = voiceCount() - 1; i >= 0; --i)
    {
        cSoundInstance& v = *voices_[std::size_t(i)];
        if (!v.finished)
            continue;
        device_->deleteVoice(v.voice);
        if (v.sound)
            v.sound->forgetVoice(&v);
        removeAt(i);
    }
    // Starts come after the commit and the removals, so a new voice plays with its first settings
    // already applied.
    for (auto& v : voices_)
        if (v->startRequested)
        {
            device_->play(v->voice, v->playFrame);
            v->startRequested = false;
        }
}

// The steps of one voice, in their order: state, Doppler, position, cone, frequency, volume,
// filter. Only what changed reaches the device.
void cSubListener::updateVoice(cSoundInstance& v, const float listener[3], float soundDistance)
{
    // A voice still waiting for its start is not yet playing, so it is excluded. One that stopped
    // is marked finished, its pending changes are dropped, and update removes it.
    if (!v.startRequested && !v.finished && !device_->isPlaying(v.voice))
    {
        v.finished = true;
        v.dirty = 0;
        return;
    }
    if (v.finished)
        return;
    if (v.positional)
    {
        // The Doppler step runs every frame, so the history advances even when nothing else
        // changed.
        const float shift = dopplerStep(v, soundDistance, v.distanceTo(listener));
        if (shift != v.dopplerShift)
        {
            v.dopplerShift = shift;
            v.dirty |= eDirtyFrequency;
        }
    }
    const unsigned voice = v.voice;
    if (v.dirty & eDirtyPosition)
    {
        // The byte comparison sends the position only when it differs exactly from the last one
        // sent.
        if (v.positional && (!v.positionSent || std::memcmp(v.sentPosition, v.settings.position, sizeof v.sentPosition)))
        {
            device_->setPosition(voice, v.settings.position);
            std::memcpy(v.sentPosition, v.settings.position, sizeof v.sentPosition);
            v.positionSent = true;
        }
    }
    if ((v.dirty & eDirtyCone) && v.positional)
        device_->setCone(voice, v.settings.orientation, v.settings.innerCone, v.settings.outerCone,
                         v.settings.outerConeGain);
    if (v.dirty & eDirtyFrequency)
    {
        // A sample rate of 0 or less falls back to 48000 inside voicePitch.
        const float pitch = voicePitch(voiceFrequency(v.baseFrequency, v.dopplerShift), v.sample->data().rate);
        if (pitch != v.sentPitch)
            device_->setPitch(voice, v.sentPitch = pitch);
    }
    if (v.dirty & eDirtyVolume)
    {
        const float gain = float(v.volume) / 65535.0f;
        if (gain != v.sentGain)
            device_->setGain(voice, v.sentGain = gain);
    }
    if ((v.dirty & eDirtyFilter) && v.positional)
    {
        const float high = lowPassGainHigh(v.settings.cutoff);
        if (high != v.sentGainHigh)
            device_->setLowPass(voice, v.sentGainHigh = high);
    }
    // All bits are cleared, so cone and filter changes on an overlay are discarded rather than
    // kept.
    v.dirty = 0;
}

bool cSubListener::renderBlock(int16_t* out, int frames)
{
    // One more block is rendered after the last voice went, so its tail is heard.
    const bool voices = playing_.load(std::memory_order_acquire) > 0;
    // When the count drops to 0, one more real block is rendered and tailRendered_ is set. Later
    // calls write silence (4 bytes per 16-bit stereo frame) and return false.
    if (!voices && tailRendered_)
    {
        std::memset(out, 0, std::size_t(frames) * 4);
        return false;
    }
    device_->render(out, frames);
    // The flag resets whenever voices are present, so each later fall to zero gets its own tail
    // block.
    tailRendered_ = !voices;
    return true;
}

} // namespace qelt
