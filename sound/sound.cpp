// Sounds: variations, the clamps of their settings, and play and stop through the sub-listeners.
#include "sound/sound.h"

#include "sound/sample.h"
#include "sound/sound_system.h"
#include "sound/sound_voice.h"
#include "sound/sub_listener.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace qelt
{

namespace
{
bool finite(float v) { return std::isfinite(v); }
} // namespace

// The random engine is seeded from the steady clock, so variation picks and spreads differ between
// runs.
cSound::cSound(cSoundSystem& system)
    : system_(system), random_(unsigned(std::chrono::steady_clock::now().time_since_epoch().count()))
{
}

// Stopping here ends every voice still pointing back at this sound.
cSound::~cSound() { stop(); }

int16_t cSound::addFile(const std::string& name)
{
    std::shared_ptr<cSample> sample;
    std::vector<int16_t> warnings;
    const int16_t code = system_.loadSample(name, sample, warnings);
    // Each warning of the load is recorded in order, so the last one ends up as the sound's last
    // warning.
    for (int16_t w : warnings)
        record(w);
    if (code != eSoundOk)
        return record(code);
    // The engine is seeded again on each file added.
    random_.seed(unsigned(std::chrono::steady_clock::now().time_since_epoch().count()));
    variations_.push_back(std::move(sample));
    // With warnings, the last one is returned without being recorded a second time; otherwise
    // success is recorded.
    return warnings.empty() ? record(eSoundOk) : warnings.back();
}

void cSound::addSample(std::shared_ptr<cSample> sample)
{
    if (sample)
        variations_.push_back(std::move(sample));
}

std::shared_ptr<cSample> cSound::keepSample() const
{
    return variations_.empty() ? nullptr : variations_.front();
}

void cSound::changed(unsigned dirty)
{
    // Each voice takes the whole new settings, but its randomised frequency and volume are kept
    // unless that setting itself changed; a changed frequency of 0 falls back to the sample's
    // rate, and the overlay stays as the voice started. Dirty bits are ORed, so pending changes
    // add up.
    for (cSoundInstance* v : voices_)
    {
        const float baseFrequency = v->baseFrequency;
        const uint16_t volume = v->volume;
        const cSoundSettings before = v->settings;
        v->settings = settings_;
        // The randomisation of this play stays; only a new setting replaces it.
        if (!(dirty & eDirtyFrequency))
            v->baseFrequency = baseFrequency;
        else
            v->baseFrequency = settings_.frequency > 0 ? settings_.frequency : float(v->sample->data().rate);
        if (!(dirty & eDirtyVolume))
            v->volume = volume;
        else
            v->volume = settings_.volume;
        v->settings.overlay = before.overlay;
        v->dirty |= dirty;
    }
}

// ---- settings ----------------------------------------------------------------------------------------

int16_t cSound::setVolume(uint16_t volume)
{
    settings_.volume = volume;
    changed(eDirtyVolume);
    return record(eSoundOk);
}

int16_t cSound::setFrequency(float hz)
{
    // A value that is not finite leaves the setting as it was and only records the warning.
    if (!finite(hz))
        return record(eSoundFrequencyClamped);
    int16_t code = eSoundOk;
    // 0 (the sample's own rate) is exempt from the range: 50 becomes 100 and -5 becomes 100, both
    // with a warning.
    if (hz != 0 && (hz < 100 || hz > 96000))
    {
        hz = std::clamp(hz, 100.0f, 96000.0f);
        code = eSoundFrequencyClamped;
    }
    settings_.frequency = hz;
    changed(eDirtyFrequency);
    return record(code);
}

// A randomisation is kept doubled (the spread either way of the value); negative means off.
int16_t cSound::setRandomize(float amount, float& stored, int16_t offCode)
{
    // Example: 100 is stored as 200; play adds 200 times a spread of -0.5..0.5, so plus or minus
    // 100.
    if (!finite(amount) || amount < 0)
    {
        stored = -1;
        return record(offCode);
    }
    stored = amount * 2;
    return record(eSoundOk);
}

int16_t cSound::setFrequencyRandomize(float amount)
{
    return setRandomize(amount, settings_.frequencyRandomize, eSoundFrequencyRandomOff);
}

int16_t cSound::setVolumeRandomize(float amount)
{
    return setRandomize(amount, settings_.volumeRandomize, eSoundVolumeRandomOff);
}

int16_t cSound::setPosition(float x, float y, float z)
{
    if (!finite(x) || !finite(y) || !finite(z))
        return record(eSoundSystemError);
    // The stored position is in scaled units; an unchanged one skips the voices.
    const float s = system_.inverseScale();
    const float p[3] = {x * s, y * s, z * s};
    if (std::equal(p, p + 3, settings_.position))
        return record(eSoundOk);
    std::copy(p, p + 3, settings_.position);
    // Marking the frequency too makes changed reset each voice's base frequency, which drops its
    // randomised frequency.
    changed(eDirtyPosition | eDirtyFrequency);
    return record(eSoundOk);
}

int16_t cSound::setOrientation(float x, float y, float z)
{
    if (!finite(x) || !finite(y) || !finite(z))
        return record(eSoundOrientationNormalised);
    int16_t code = eSoundOk;
    // Only a vector with a component beyond 1 is normalised: (3, 4, 0) becomes (0.6, 0.8, 0),
    // while (0.5, 0.5, 0) is kept as given.
    if (std::fabs(x) > 1 || std::fabs(y) > 1 || std::fabs(z) > 1)
    {
        const float n = std::sqrt(x * x + y * y + z * z);
        x /= n, y /= n, z /= n;
        code = eSoundOrientationNormalised;
    }
    settings_.orientation[0] = x, settings_.orientation[1] = y, settings_.orientation[2] = z;
    changed(eDirtyCone);
    return record(code);
}

int16_t cSound::setCone(float inner, float outer, float outerGain)
{
    if (!finite(inner) || !finite(outer) || !finite(outerGain))
        return record(eSoundOuterConeClamped);
    // When several values are clamped, the code returned is the last clamp applied: gain, then
    // inner, then outer.
    int16_t code = eSoundOk;
    if (outer > 360 || outer < 0)
    {
        outer = std::clamp(outer, 0.0f, 360.0f);
        code = eSoundOuterConeClamped;
    }
    // With a cone the inner angle lies inside it; without one it only has to be an angle.
    const float innerMax = outer > 0 ? outer : 360.0f;
    if (inner > innerMax || inner < 0)
    {
        inner = std::clamp(inner, 0.0f, innerMax);
        code = eSoundInnerConeClamped;
    }
    if (outerGain < 0 || outerGain > 1)
    {
        outerGain = std::clamp(outerGain, 0.0f, 1.0f);
        code = eSoundConeGainClamped;
    }
    settings_.innerCone = inner;
    settings_.outerCone = outer;
    settings_.outerConeGain = outerGain;
    changed(eDirtyCone);
    return record(code);
}

int16_t cSound::setLoop(bool loop, int64_t start, int64_t end)
{
    int16_t code = eSoundOk;
    // Points out of order loop the whole sample.
    if (start < 0 || (end >= 0 && end <= start))
    {
        code = (start == 0 && end == 0) ? eSoundOk : eSoundLoopOutOfOrder;
        start = 0;
        end = -1;
    }
    // Loop settings are not handed to playing voices here.
    settings_.loop = loop;
    settings_.loopStart = uint32_t(std::min<int64_t>(start, UINT32_MAX));
    settings_.loopEnd = end;
    return record(code);
}

int16_t cSound::setLowPass(float cutoff)
{
    if (!finite(cutoff))
        return record(eSoundCutoffClamped);
    int16_t code = eSoundOk;
    if (cutoff < 50 || cutoff > 8000)
    {
        cutoff = std::clamp(cutoff, 50.0f, 8000.0f);
        code = eSoundCutoffClamped;
    }
    // Only a cutoff that actually changed reaches the voices.
    if (cutoff != settings_.cutoff)
    {
        settings_.cutoff = cutoff;
        changed(eDirtyFilter);
    }
    return record(code);
}

int16_t cSound::setStereoOverlay(bool overlay)
{
    // Not handed to voices; playing voices keep the overlay they started with, since changed
    // restores it.
    settings_.overlay = overlay;
    return record(eSoundOk);
}

// ---- playing -----------------------------------------------------------------------------------------

int16_t cSound::play()
{
    if (variations_.empty())
        return record(eSoundNoVoice);
    // A looping sound that is already playing starts nothing and reports success.
    if (settings_.loop && !voices_.empty())
        return record(eSoundOk);
    const int variation = int(random_() % variations_.size());
    const std::shared_ptr<cSample>& sample = variations_[std::size_t(variation)];
    std::uniform_real_distribution<float> spread(-0.5f, 0.5f);
    // Example: a 22050 Hz sample with a stored spread of 200 plays at 21950..22150 Hz, always kept
    // within 100..96000.
    float frequency = settings_.frequency > 0 ? settings_.frequency : float(sample->data().rate);
    if (settings_.frequencyRandomize > 0)
        frequency = std::clamp(frequency + spread(random_) * settings_.frequencyRandomize, 100.0f, 96000.0f);
    float volume = settings_.volume;
    if (settings_.volumeRandomize > 0)
        volume = std::clamp(volume + spread(random_) * settings_.volumeRandomize, 0.0f, 65535.0f);
    cSoundInstance* voice = system_.createVoice(*this, variation, sample, settings_, frequency, uint16_t(volume));
    if (!voice)
        return record(system_.codes().last);
    voices_.push_back(voice);
    return record(system_.codes().last);
}

void cSound::stop()
{
    // Ends only because each destroyVoice removes the voice from this list, through forgetVoice.
    while (!voices_.empty())
        system_.destroyVoice(voices_.back());
}

void cSound::forgetVoice(cSoundInstance* voice)
{
    std::erase(voices_, voice);
    // Clearing the back pointer keeps a voice outliving this sound from reaching it.
    voice->sound = nullptr;
}

} // namespace qelt
