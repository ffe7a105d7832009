// The view's sound: the sound system starts with the view (hardware output first, then the
// software one) and stops when the view ends. Runs on the view thread.
#include "viewer/qelt_viewer.h"

#include "core/log_manager.h"
#include "platform/audio_mixer.h"
#include "sound/sound_events.h"
#include "sound/sound_system.h"

#include <optional>

namespace qelt
{

namespace
{

// The wave output line of the first mixer device, muted while the system starts so that its
// opening is not heard; its earlier state comes back after, so a line the user muted stays muted.
constexpr int kWaveLine = 1;

class cWaveLineMute
{
  public:
    cWaveLineMute()
    {
        if (mixer_.deviceCount() == 0)
            return;
        was_ = mixer_.lineMuted(0, kWaveLine);
        if (was_)
            mixer_.setLineMute(0, kWaveLine, true);
    }
    ~cWaveLineMute()
    {
        if (was_)
            mixer_.setLineMute(0, kWaveLine, *was_);
    }
    cWaveLineMute(const cWaveLineMute&) = delete;
    cWaveLineMute& operator=(const cWaveLineMute&) = delete;

  private:
    platform::cAudioMixer mixer_;
    std::optional<bool> was_;
};

} // namespace

void cQeltViewer::startSound(WindowHandle window)
{
    if (soundMode_ == 0)
        return;
    {
        const cWaveLineMute mute;
        if (soundMode_ == 1 &&
            cSoundSystem::startHardware(48000, 2, 16, reinterpret_cast<void*>(window), 4096) == eSoundOk)
        {
            soundSystem()->configure({{1, -1}, {4, -1}});
            debugf("Kestrin: using hardware\n");
        }
        if (soundSystem() == nullptr && cSoundSystem::startSoftware(48000, 2, 16, 8192) == eSoundOk)
        {
            soundSystem()->configure({{4, -1}});
            debugf("Kestrin: using software\n");
        }
        if (soundSystem() == nullptr)
        {
            debugf("Kestrin: failed to initialize\n");
            return;
        }
    }
    // The scene's own scale replaces this when a scene is handed over.
    soundSystem()->setDistanceScale(1.0f);
    sendSoundsystemLoad();
}

void cQeltViewer::stopSound()
{
    cSoundSystem::stop();
}

void cQeltViewer::restartSoundAfterCapture(const cSoundSnapshot* kept)
{
    if (kept == nullptr)
        return;
    startSound(viewWindow_.load());
    if (cSoundSystem* system = soundSystem())
        system->restore(*kept);
}

} // namespace qelt
