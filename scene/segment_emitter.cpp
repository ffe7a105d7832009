// The sound emitter segment: its stored settings, field setters with their operation log, and
// play and stop, which need a sound instance and so do nothing until a sound system runs.
#include "scene/segment_emitter.h"

#include "core/component_type.h"
#include "core/event_type.h"
#include "core/field.h"
#include "core/file_manager.h"
#include "core/log_manager.h"
#include "render/collision_query.h"
#include "scene/index.h"
#include "scene/scene.h"
#include "scene/scene_events.h"
#include "scene/segment_camera.h"
#include "sound/sound.h"
#include "sound/sound_events.h"
#include "sound/sound_system.h"

#include <algorithm>
#include <cmath>

namespace qelt
{
namespace
{
using E = cSegmentEmitter;
// Each description ties a field name to its setter and reader, so a field written by name goes
// through the same checks and logging as a direct call.
const cFieldDescriptionMethod<E, float> volumeDescription("volume", &E::setVolume, &E::volumeField);
const cFieldDescriptionMethod<E, float> frequencyDescription("frequency", &E::setFrequency,
                                                             &E::frequencyField);
const cFieldDescriptionMethod<E, bool> loopDescription("loop", &E::setLoop, &E::loopField);
const cFieldDescriptionMethod<E, bool> stereoDescription("stereoOverlay", &E::setStereoOverlay,
                                                         &E::stereoOverlayField);
const cFieldDescriptionMethod<E, float> frequencyRandomizeDescription("frequencyRandomize",
                                                                      &E::setFrequencyRandomize,
                                                                      &E::frequencyRandomizeField);
const cFieldDescriptionMethod<E, float>
    volumeRandomizeDescription("volumeRandomize", &E::setVolumeRandomize, &E::volumeRandomizeField);
const cFieldDescriptionMethod<E, float> innerConeDescription("innerCone", &E::setInnerCone,
                                                             &E::innerConeField);
const cFieldDescriptionMethod<E, float> outerConeDescription("outerCone", &E::setOuterCone,
                                                             &E::outerConeField);
const cFieldDescriptionMethod<E, float>
    outerConeGainDescription("outerConeGain", &E::setOuterConeGain, &E::outerConeGainField);
// For the actions "play" and "stop", writing the field runs the action and reading it always gives
// false.
const cFieldDescriptionMethod<E, bool> playDescription("play", &E::playField, &E::actionField);
const cFieldDescriptionMethod<E, bool> stopDescription("stop", &E::stopField, &E::actionField);
// Reading the type at static initialisation registers "Emitter" with its field descriptions before
// any scene asks for it by name.
[[maybe_unused]] const cComponentType& registered = cSegmentEmitter::staticType();

// The low-pass cutoff of an emitter heard through geometry, and in the open.
constexpr float kBlockedCutoff = 1400;
constexpr float kOpenCutoff = 8000;

// An emitter's volume 0..1 (and its randomisation) in the sound system's 16-bit steps.
float volumeSteps(float v) { return std::clamp(v, 0.0f, 1.0f) * 65535.0f; }
} // namespace

cSegmentEmitter::cSegmentEmitter(std::string name) : cSegment(std::move(name))
{
    // The sinks make loadSound and unloadSound follow the sound system, so an emitter made before
    // the system starts still gets its instance.
    attachSink(soundsystemLoadEvent().fullName().c_str(), loadSink_);
    attachSink(soundsystemUnloadEvent().fullName().c_str(), unloadSink_);
}

cSegmentEmitter::~cSegmentEmitter()
{
    // Both sinks are detached before the instance goes, so no event can reach a half-destroyed
    // emitter; the instance is deleted only while a sound system exists to delete it.
    detachSink(soundsystemLoadEvent().fullName().c_str(), loadSink_);
    detachSink(soundsystemUnloadEvent().fullName().c_str(), unloadSink_);
    if (cSoundSystem* system = soundSystem(); system != nullptr && instance_ != nullptr)
        system->deleteSound(instance_);
}

cComponentType& cSegmentEmitter::staticType()
{
    static cComponentType type(
        "Emitter", &cSegment::staticType(), &createComponentOf<cSegmentEmitter>,
        {&volumeDescription, &frequencyDescription, &loopDescription, &stereoDescription,
         &frequencyRandomizeDescription, &volumeRandomizeDescription, &innerConeDescription,
         &outerConeDescription, &outerConeGainDescription, &playDescription, &stopDescription});
    return type;
}

const cComponentType& cSegmentEmitter::getType() const
{
    return staticType();
}

void cSegmentEmitter::serialise(cStream& stream)
{
    cSegment::serialise(stream);
    // The order of fields here is the stored order; loading reads them back in the same sequence.
    stream.io(volume).io(frequency).io(loop).io(stereoOverlay).io(frequencyRandomize);
    stream.io(volumeRandomize).io(innerCone).io(outerCone).io(outerConeGain).io(playing);
    if (!stream.isLoading())
    {
        // The count comes first so that loading knows how many names follow.
        stream.writeCount(static_cast<uint32_t>(files.size()));
        for (std::string& file : files)
            stream.io(file);
        stream.endList();
        return;
    }
    std::vector<std::string> read;
    // Names go into a separate list and replace the files only when the whole list was read, so a
    // failed read leaves the previous files in place; a failure also ends the loop early.
    for (uint32_t n = stream.readCount(); n > 0 && !stream.failed(); --n)
        stream.io(read.emplace_back());
    stream.endList();
    if (!stream.failed())
        files.swap(read);
}

// ---- the sound instance --------------------------------------------------------------------------

void cSegmentEmitter::loadSound()
{
    cSoundSystem* system = soundSystem();
    // Once an instance exists, a second "Soundsystem.Load" changes nothing.
    if (system == nullptr || instance_ != nullptr)
        return;
    // The attempt is marked before anything can fail, so postUpdate does not retry every frame
    // after a failed creation; only unloadSound clears the mark.
    soundTried_ = true;
    // A sample kept from the last unload takes the place of the files, so no lookup happens again.
    if (sample_)
        instance_ = system->createSound(sample_);
    else
        for (const std::string& file : files)
        {
            std::string path;
            cFileManager* manager = fileManager();
            // A name that cannot be found is logged and skipped; the first file found creates the
            // instance and each later one is added to it.
            if (manager == nullptr || !manager->findFile(file.c_str(), "WAV", path))
            {
                debugf("Sound: \"%s\" of emitter %s is not found\n", file.c_str(), name().c_str());
                continue;
            }
            if (instance_ == nullptr)
                instance_ = system->createSound(path);
            else
                instance_->addFile(path);
        }
    if (instance_ == nullptr)
        return;
    // A new instance gets every stored setting and the current place before it may play, so it
    // starts with what was set while no instance existed.
    configureInstance();
    placeInstance();
    if (playing && isEnabled())
        instance_->play();
}

void cSegmentEmitter::unloadSound()
{
    soundTried_ = false;
    if (instance_ == nullptr)
        return;
    // The sample is taken before deletion so that the next load can rebuild the instance from it.
    sample_ = instance_->keepSample();
    if (cSoundSystem* system = soundSystem())
        system->deleteSound(instance_);
    instance_ = nullptr;
}

void cSegmentEmitter::configureInstance()
{
    cSound& s = *instance_;
    if (std::isfinite(volume))
        s.setVolume(uint16_t(volumeSteps(volume)));
    s.setFrequency(frequency);
    s.setLoop(loop);
    s.setStereoOverlay(stereoOverlay);
    // A randomisation of zero or below is passed on as -1 instead of its own value.
    s.setFrequencyRandomize(frequencyRandomize > 0 ? frequencyRandomize : -1);
    s.setVolumeRandomize(volumeRandomize > 0 ? volumeSteps(volumeRandomize) : -1);
    s.setCone(innerCone, outerCone, outerConeGain);
}

// The sound system's space is left-handed: z is negated on the way there.
void cSegmentEmitter::placeInstance()
{
    const cMatrix4f& w = worldTransform();
    // Row 3 of the world matrix holds the translation; the position (1, 2, 3) reaches the sound
    // system as (1, 2, -3).
    instance_->setPosition(w(3, 0), w(3, 1), -w(3, 2));
    // A zero third row carries no direction, so the last orientation is kept; otherwise the sound
    // system gets the negation of that row with its z mirrored.
    if (w(2, 0) != 0 || w(2, 1) != 0 || w(2, 2) != 0)
        instance_->setOrientation(-w(2, 0), -w(2, 1), w(2, 2));
}

void cSegmentEmitter::restartInstance()
{
    if (instance_ == nullptr)
        return;
    // The instance is stopped before the settings are handed over again, and it plays again only
    // if it was playing and the emitter is enabled.
    instance_->stop();
    configureInstance();
    if (playing && isEnabled())
        instance_->play();
}

void cSegmentEmitter::computeWorldTransform(const cUpdateContext& context, cComponent* source)
{
    // The base computes the transform first; the instance moves only when that update set the
    // world-changed flag.
    cSegment::computeWorldTransform(context, source);
    if (instance_ != nullptr && hasFlag(eSegmentWorldChanged))
        placeInstance();
}

// An emitter that came after "Soundsystem.Load" (a scene loaded while the view runs) makes its
// instance here, on the view thread. Geometry between the emitter and the camera muffles it.
void cSegmentEmitter::postUpdate(const cUpdateContext&, cComponent*)
{
    // Without the tried mark this would run again every frame for an emitter whose sound cannot be
    // made.
    if (instance_ == nullptr && !soundTried_ && soundSystem() != nullptr)
        loadSound();
    if (instance_ == nullptr || scene() == nullptr)
        return;
    cIndexCollision* collisions = scene()->collisionIndex();
    cSegmentCamera* camera = scene()->currentCamera();
    if (collisions == nullptr || camera == nullptr)
        return;
    const cMatrix4f& w = worldTransform();
    const cMatrix4f& c = camera->worldTransform();
    const cVector3f from{w(3, 0), w(3, 1), w(3, 2)};
    const cVector3f to{c(3, 0), c(3, 1), c(3, 2)};
    cHitRecord hit;
    // The direction is the whole span from emitter to camera, unnormalised; any hit the collision
    // index reports along it counts as blocked.
    const bool blocked = collisions->rayQuery(cRay{from, to - from}, hit);
    instance_->setLowPass(blocked ? kBlockedCutoff : kOpenCutoff);
}

cIndex* cSegmentEmitter::getIndex()
{
    // Emitters go into the scene's audio index; a segment outside any scene has no index.
    return scene() ? scene()->audioIndex() : nullptr;
}

void cSegmentEmitter::note(eEmitterOperation operation)
{
    // Operations are kept only while logging is on.
    if (logging_)
        log_.push_back(operation);
}

void cSegmentEmitter::setLogging(bool on)
{
    // Switching logging on starts an empty log; switching it on again while it is on keeps what
    // was recorded.
    if (on && !logging_)
        log_.clear();
    logging_ = on;
}

// Without a sound instance there is nothing to start or stop.
void cSegmentEmitter::play()
{
    // The playing flag and the log change only when the call can reach an instance, so a play
    // without one is not remembered for the next load.
    if (!hasInstance() || !isEnabled())
        return;
    playing = true;
    note(eEmitterPlay);
    debugf(loop ? "Sound Play %s (Loop)\n" : "Sound Play %s\n", name().c_str());
    instance_->play();
}

void cSegmentEmitter::stop()
{
    // Like play, stop with no instance or while disabled leaves the playing flag unchanged.
    if (!hasInstance() || !isEnabled())
        return;
    playing = false;
    note(eEmitterStop);
    debugf("Sound Stop %s\n", name().c_str());
    instance_->stop();
}

// Every field setter notes its operation in the log, then stores the value; the two switches
// note only a change.
template <typename T> void cSegmentEmitter::noteAndStore(eEmitterOperation operation, T& field, T v)
{
    // The operation is noted before the value is stored.
    note(operation);
    field = v;
}

// Numbers that are not finite are refused before they reach a field or the instance.
void cSegmentEmitter::setVolume(float v)
{
    // A refused value is neither stored nor logged.
    if (!std::isfinite(v))
        return;
    noteAndStore(eEmitterVolume, volume, v);
    // Without an instance the stored value waits for configureInstance on the next load.
    if (instance_)
        instance_->setVolume(uint16_t(volumeSteps(v)));
}

void cSegmentEmitter::setFrequency(float v)
{
    if (!std::isfinite(v))
        return;
    noteAndStore(eEmitterFrequency, frequency, v);
    if (instance_)
        instance_->setFrequency(v);
}

void cSegmentEmitter::setLoop(bool v)
{
    // Setting the current value again is not logged and does not restart the sound.
    if (v == loop)
        return;
    noteAndStore(eEmitterLoop, loop, v);
    restartInstance();
}

void cSegmentEmitter::setStereoOverlay(bool v)
{
    if (v == stereoOverlay)
        return;
    noteAndStore(eEmitterStereoOverlay, stereoOverlay, v);
    restartInstance();
}

void cSegmentEmitter::setFrequencyRandomize(float v)
{
    if (!std::isfinite(v))
        return;
    noteAndStore(eEmitterFrequencyRandomize, frequencyRandomize, v);
    // As in configureInstance, zero or below reaches the instance as -1.
    if (instance_)
        instance_->setFrequencyRandomize(v > 0 ? v : -1);
}

void cSegmentEmitter::setVolumeRandomize(float v)
{
    if (!std::isfinite(v))
        return;
    noteAndStore(eEmitterVolumeRandomize, volumeRandomize, v);
    if (instance_)
        instance_->setVolumeRandomize(v > 0 ? volumeSteps(v) : -1);
}

void cSegmentEmitter::setInnerCone(float v)
{
    if (!std::isfinite(v))
        return;
    noteAndStore(eEmitterInnerCone, innerCone, v);
    // The cone is handed over whole, with the two values not being set taken from the stored
    // fields.
    if (instance_)
        instance_->setCone(innerCone, outerCone, outerConeGain);
}

void cSegmentEmitter::setOuterCone(float v)
{
    if (!std::isfinite(v))
        return;
    noteAndStore(eEmitterOuterCone, outerCone, v);
    if (instance_)
        instance_->setCone(innerCone, outerCone, outerConeGain);
}

void cSegmentEmitter::setOuterConeGain(float v)
{
    if (!std::isfinite(v))
        return;
    noteAndStore(eEmitterOuterConeGain, outerConeGain, v);
    if (instance_)
        instance_->setCone(innerCone, outerCone, outerConeGain);
}

} // namespace qelt
