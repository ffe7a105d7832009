// The sound system: starting and stopping the one global object, its configuration, listener,
// volume and frame update, and the samples and sounds inside it.
#include "sound/sound_system.h"

#include "core/log_manager.h"
#include "platform/openal_voices.h"
#include "sound/sample.h"
#include "sound/sound.h"
#include "sound/sound_events.h"
#include "sound/sound_output.h"
#include "sound/sound_voice.h"
#include "sound/sub_listener.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace qelt
{

namespace
{

// The running system, owned here; read by any thread, changed by start and stop.
std::atomic<cSoundSystem*> g_system{nullptr};
// The code of the last global operation; it lives outside any system, so lastCode still answers
// after a stop or a failed start.
std::atomic<int16_t> g_lastCode{eSoundOk};

// False as soon as one coordinate is NaN or infinite.
bool finite3(float x, float y, float z) { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

} // namespace

cSoundSystem* soundSystem() { return g_system.load(); }

int16_t cSoundSystem::lastCode() { return g_lastCode.load(); }

// Each code goes to two places: the process-wide last code and this system's own codes. The value
// returned is whatever this system's codes give back.
int16_t cSoundSystem::record(int16_t code)
{
    g_lastCode = code;
    return codes_.record(code);
}

// ---- start and stop ----------------------------------------------------------------------------------

int16_t cSoundSystem::start(std::unique_ptr<cSoundSystem> system, int16_t code)
{
    // Even a failing start leaves its code as the last code. On an error the unique_ptr frees the
    // new system here, and the caller's stop has already cleared the old one, so no system is
    // left.
    g_lastCode = code;
    if (isSoundError(code))
        return code;
    // An output kept by its caller may come from an earlier system: it starts from this one's state.
    system->output_->setMasterVolume(system->masterVolume_);
    // Volume and environment reach the output before it gets its source and starts streaming, so
    // the first streamed block already carries them.
    system->output_->setEnvironmentRecord(system->environment_);
    system->output_->attachSource(system->voices_.get());
    system->output_->startStreaming();
    // Ownership passes to g_system; only stop deletes it.
    g_system = system.release();
    return code;
}

int16_t cSoundSystem::openVoices()
{
    std::string error;
    auto device = platform::cOpenAlVoices::open(true, error);
    if (!device)
    {
        debugf("Sound: %s\n", error.c_str());
        return record(eSoundSystemError);
    }
    // The single sub-listener is also the whole configured order until configure changes it.
    voices_ = std::make_unique<cSubListener>(std::move(device));
    configured_ = {voices_.get()};
    return eSoundOk;
}

int16_t cSoundSystem::startHardware(int, int, int, void*, int)
{
    // The running system is stopped and none replaces it, so the code goes only to the global last
    // code.
    stop();
    g_lastCode = eSoundNoHardware;
    return eSoundNoHardware;
}

int16_t cSoundSystem::startSoftware(int, int, int, int)
{
    stop();
    std::unique_ptr<cSoundSystem> system(new cSoundSystem);
    int16_t code = eSoundOk;
    // open sets code. openVoices runs only when the device opened with eSoundOk; any other code
    // goes to start as it is.
    system->ownedOutput_ = cOutputPlayback::open(eOutputSoftware, code);
    system->output_ = system->ownedOutput_.get();
    if (code == eSoundOk)
        code = system->openVoices();
    return start(std::move(system), code);
}

int16_t cSoundSystem::startCapture(int, int, int, const char*, float framesPerSecond)
{
    stop();
    std::unique_ptr<cSoundSystem> system(new cSoundSystem);
    // This system owns the capture output and deletes it with itself.
    system->ownedOutput_ = std::make_unique<cOutputCapture>();
    cOutputCapture& output = static_cast<cOutputCapture&>(*system->ownedOutput_);
    return startCapture(std::move(system), output, framesPerSecond);
}

int16_t cSoundSystem::startCapture(cOutputCapture& output, float framesPerSecond)
{
    stop();
    // The caller keeps this output, so ownedOutput_ stays empty and the destructor never deletes
    // it.
    return startCapture(std::unique_ptr<cSoundSystem>(new cSoundSystem), output, framesPerSecond);
}

int16_t cSoundSystem::startCapture(std::unique_ptr<cSoundSystem> system, cOutputCapture& output,
                                   float framesPerSecond)
{
    int16_t code = eSoundOk;
    // The negated comparisons also catch NaN, which fails both tests. Examples: 500 or NaN gives
    // 320 with eSoundCaptureRateHigh; 0 or -5 gives 1 with eSoundCaptureRateLow.
    if (!(framesPerSecond <= 320))
        framesPerSecond = 320, code = eSoundCaptureRateHigh;
    else if (!(framesPerSecond > 0))
        framesPerSecond = 1, code = eSoundCaptureRateLow;
    output.setFramesPerSecond(framesPerSecond);
    system->output_ = &output;
    // A failure to open the voices replaces any clamp warning.
    const int16_t voices = system->openVoices();
    if (voices != eSoundOk)
        code = voices;
    system->record(code);
    return start(std::move(system), code);
}

void cSoundSystem::stop()
{
    // The holders of sounds let go of them while the system still answers.
    if (g_system.load() != nullptr)
        sendSoundsystemUnload();
    // The pointer is cleared before the delete, so soundSystem() is already null while the
    // destructor runs.
    delete g_system.exchange(nullptr);
}

cSoundSystem::~cSoundSystem()
{
    if (output_)
    {
        // Streaming stops first, so the streaming thread never reaches the voices that are torn
        // down below.
        output_->stopStreaming();
        // A capture output that its caller keeps must not keep the voices either.
        output_->attachSource(nullptr);
    }
    // The order matters. Sounds go first. Sample buffers are released on the device while voices_
    // still exists. The raw pointers in configured_ are cleared before voices_ is destroyed. The
    // owned output goes last.
    sounds_.clear();
    if (voices_)
        for (const std::weak_ptr<cSample>& s : samples_)
            if (std::shared_ptr<cSample> sample = s.lock())
                sample->releaseBuffers(voices_->device());
    configured_.clear();
    voices_.reset();
    ownedOutput_.reset();
}

// ---- configuration -----------------------------------------------------------------------------------

int16_t cSoundSystem::configure(const std::vector<std::pair<int, int>>& pairs)
{
    std::vector<cSubListener*> order;
    std::vector<int> seen;
    // At most five pairs are read. An out-of-range or repeated type rejects the whole call and
    // leaves configured_ unchanged. Other valid types are accepted but add nothing, so a list
    // without kType empties configured_ and createVoice then finds no sub-listener.
    for (std::size_t i = 0; i < pairs.size() && i < 5; ++i)
    {
        const auto [type, limit] = pairs[i];
        if (type == 0)
            break;
        if (type < 1 || type > cSubListener::kType)
            return record(eSoundUnknownListener);
        if (std::find(seen.begin(), seen.end(), type) != seen.end())
            return record(eSoundListenerTwice);
        seen.push_back(type);
        // Types 1 to 3 render on a hardware output, which this system never has.
        if (type == cSubListener::kType && voices_)
        {
            voices_->setLimit(limit);
            order.push_back(voices_.get());
        }
    }
    configured_ = order;
    return record(eSoundOk);
}

cSoundSnapshot cSoundSystem::snapshot() const
{
    // The listener is kept in its stored form, already divided by the scale.
    cSoundSnapshot s;
    s.scale = scale_;
    std::copy(listener_, listener_ + 3, s.listener);
    std::copy(front_, front_ + 3, s.front);
    std::copy(up_, up_ + 3, s.up);
    s.environment = environment_;
    return s;
}

void cSoundSystem::restore(const cSoundSnapshot& s)
{
    // The scale is set first. The listener is copied as stored, without rescaling. Orientation and
    // environment go through their setters, which flag the change (the environment only when it
    // differs).
    setDistanceScale(s.scale);
    std::copy(s.listener, s.listener + 3, listener_);
    setListenerOrientation(s.front, s.up);
    setEnvironment(s.environment);
}

void cSoundSystem::setDistanceScale(float s)
{
    // A finite positive s whose inverse overflows is also rejected. For example, s = 1e-39 gives
    // 1/s = inf, so the scale becomes 1.
    scale_ = std::isfinite(s) && s > 0 && std::isfinite(1.0f / s) ? s : 1.0f;
    inverseScale_ = 1.0f / scale_;
}

// ---- listener, environment, volume -------------------------------------------------------------------

int16_t cSoundSystem::setListenerPosition(float x, float y, float z)
{
    if (!finite3(x, y, z))
        return record(eSoundSystemError);
    // A position that is unchanged after scaling still records eSoundOk, but it does not flag the
    // voices.
    const float p[3] = {x * inverseScale_, y * inverseScale_, z * inverseScale_};
    if (std::equal(p, p + 3, listener_))
        return record(eSoundOk);
    std::copy(p, p + 3, listener_);
    listenerChanged_ = true;
    return record(eSoundOk);
}

int16_t cSoundSystem::setListenerOrientation(const float front[3], const float up[3])
{
    // Any finite orientation is copied unchecked and flagged; it is not compared with the old one.
    if (!finite3(front[0], front[1], front[2]) || !finite3(up[0], up[1], up[2]))
        return record(eSoundSystemError);
    std::copy(front, front + 3, front_);
    std::copy(up, up + 3, up_);
    listenerChanged_ = true;
    return record(eSoundOk);
}

void cSoundSystem::setEnvironment(const std::array<float, 8>& values)
{
    // One non-finite value drops the whole record silently, and no code is recorded.
    for (float v : values)
        if (!std::isfinite(v))
            return;
    // Reverb zones hand their values every frame: only a change travels to the output.
    if (values == environment_)
        return;
    environment_ = values;
    environmentChanged_ = true;
}

void cSoundSystem::setEnvironmentOff()
{
    // Only the switch value is zeroed, and the others are kept for the next setEnvironment. The
    // change is flagged even when the effect was already off.
    environment_[6] = 0;
    environmentChanged_ = true;
}

void cSoundSystem::setMasterVolume(uint16_t volume)
{
    // The value is kept here as well, so start can apply it to the output.
    masterVolume_ = volume;
    output_->setMasterVolume(volume);
}

// ---- update ------------------------------------------------------------------------------------------

int16_t cSoundSystem::update()
{
    const auto now = std::chrono::steady_clock::now();
    // The first update after a start measures 0 seconds, because lastUpdate_ still holds the
    // default time point.
    const double seconds = lastUpdate_ == std::chrono::steady_clock::time_point{}
                               ? 0.0
                               : std::chrono::duration<double>(now - lastUpdate_).count();
    lastUpdate_ = now;
    return update(seconds);
}

int16_t cSoundSystem::update(double seconds)
{
    updateVoices(seconds);
    // The environment is posted before the output's update, so a capture output can take it for
    // the block it finishes in this same update.
    if (environmentChanged_)
        output_->setEnvironmentRecord(environment_);
    environmentChanged_ = false;
    output_->update();
    return record(eSoundOk);
}

void cSoundSystem::updateVoices(double seconds)
{
    // The playback output scales seconds by 345. The capture output ignores seconds and gives 345
    // divided by its frame rate.
    voices_->update(listener_, front_, up_, listenerChanged_, output_->soundDistance(seconds));
    listenerChanged_ = false;
}

uint64_t cSoundSystem::voiceSettingCount() const { return voices_->device().settingCount(); }

const std::vector<int16_t>& cSoundSystem::captureBlock() const
{
    // A static empty vector, so the returned reference stays valid when the output is not a
    // capture output.
    static const std::vector<int16_t> none;
    const auto* capture = dynamic_cast<const cOutputCapture*>(output_);
    return capture ? capture->block() : none;
}

// ---- samples, sounds, voices -------------------------------------------------------------------------

int16_t cSoundSystem::loadSample(const std::string& path, std::shared_ptr<cSample>& sample,
                                 std::vector<int16_t>& warnings)
{
    uint64_t used = 0;
    // Expired entries are pruned. A live sample with the same name is shared. Otherwise the bytes
    // of live samples are summed, and the rest of the budget can never underflow: with 1.2 GiB
    // used, the load gets 0.
    std::erase_if(samples_, [](const std::weak_ptr<cSample>& s) { return s.expired(); });
    for (const std::weak_ptr<cSample>& s : samples_)
        if (std::shared_ptr<cSample> kept = s.lock())
        {
            if (kept->name() == path)
            {
                sample = kept;
                return record(eSoundOk);
            }
            used += kept->data().data.size();
        }
    const int16_t code = qelt::loadSample(path, kSampleBudget - std::min(used, kSampleBudget), sample, warnings);
    // The sample is registered whenever one came back, even when the code is a warning.
    if (sample)
        samples_.push_back(sample);
    return record(code);
}

cSound* cSoundSystem::createSound(const std::string& fileName)
{
    auto sound = std::make_unique<cSound>(*this);
    // On an error the new sound is destroyed here and null is returned.
    const int16_t code = sound->addFile(fileName);
    if (isSoundError(code))
        return nullptr;
    sounds_.push_back(std::move(sound));
    return sounds_.back().get();
}

cSound* cSoundSystem::createSound(std::shared_ptr<cSample> sample)
{
    if (!sample)
        return nullptr;
    std::erase_if(samples_, [](const std::weak_ptr<cSample>& s) { return s.expired(); });
    // The sample is registered once, so loadSample counts it and the destructor releases its
    // buffers.
    if (std::none_of(samples_.begin(), samples_.end(), [&](const auto& s) { return s.lock() == sample; }))
        samples_.push_back(sample);
    auto sound = std::make_unique<cSound>(*this);
    sound->addSample(std::move(sample));
    sounds_.push_back(std::move(sound));
    return sounds_.back().get();
}

void cSoundSystem::deleteSound(cSound* sound)
{
    // An unknown pointer removes nothing.
    std::erase_if(sounds_, [&](const std::unique_ptr<cSound>& s) { return s.get() == sound; });
}

cSoundInstance* cSoundSystem::createVoice(cSound& sound, int variation, const std::shared_ptr<cSample>& sample,
                                          const cSoundSettings& settings, float frequency, uint16_t volume)
{
    // The sub-listeners are tried in configured order, and full ones are skipped. The first one
    // that yields a voice, or drops one, ends the walk. A dropped voice records eSoundNoVoice even
    // though a voice is returned.
    for (cSubListener* listener : configured_)
    {
        if (listener->full())
            continue;
        bool dropped = false;
        cSoundInstance* voice =
            listener->createVoice(sound, variation, sample, settings, frequency, volume, listener_, dropped);
        if (voice || dropped)
        {
            record(dropped ? eSoundNoVoice : eSoundOk);
            if (dropped)
                debugf("Sound: more than %d voices; the quietest is dropped\n", cSubListener::kVoiceCap);
            return voice;
        }
    }
    record(eSoundNoVoice);
    return nullptr;
}

void cSoundSystem::destroyVoice(cSoundInstance* voice)
{
    // The voice's own sub-listener destroys it.
    voice->owner->destroyVoice(voice);
}

// 0 when no voices were opened.
int cSoundSystem::voiceCount() const { return voices_ ? voices_->voiceCount() : 0; }

} // namespace qelt
