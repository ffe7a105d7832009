// The sound emitter segment: its stored settings, field setters with their operation log, and
// play and stop, which need a sound instance and so do nothing until a sound system runs.
#include "scene/segment_emitter.h"

#include "core/component_type.h"
#include "core/field.h"
#include "core/log_manager.h"
#include "index/index.h"
#include "scene/scene.h"

namespace qelt
{
namespace
{
using E = cSegmentEmitter;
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
const cFieldDescriptionMethod<E, bool> playDescription("play", &E::playField, &E::actionField);
const cFieldDescriptionMethod<E, bool> stopDescription("stop", &E::stopField, &E::actionField);
[[maybe_unused]] const cComponentType& registered = cSegmentEmitter::staticType();
} // namespace

cSegmentEmitter::cSegmentEmitter(std::string name) : cSegment(std::move(name)) {}

cSegmentEmitter::~cSegmentEmitter() = default;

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
    stream.io(volume).io(frequency).io(loop).io(stereoOverlay).io(frequencyRandomize);
    stream.io(volumeRandomize).io(innerCone).io(outerCone).io(outerConeGain).io(playing);
    if (!stream.isLoading())
    {
        stream.writeCount(static_cast<uint32_t>(files.size()));
        for (std::string& file : files)
            stream.io(file);
        stream.endList();
        return;
    }
    std::vector<std::string> read;
    for (uint32_t n = stream.readCount(); n > 0 && !stream.failed(); --n)
        stream.io(read.emplace_back());
    stream.endList();
    if (!stream.failed())
        files.swap(read);
}

cIndex* cSegmentEmitter::getIndex()
{
    return scene() ? scene()->audioIndex() : nullptr;
}

void cSegmentEmitter::note(eEmitterOperation operation)
{
    if (logging_)
        log_.push_back(operation);
}

void cSegmentEmitter::setLogging(bool on)
{
    if (on && !logging_)
        log_.clear();
    logging_ = on;
}

// Without a sound instance there is nothing to start or stop.
void cSegmentEmitter::play()
{
    if (!hasInstance() || !isEnabled())
        return;
    note(eEmitterPlay);
}

void cSegmentEmitter::stop()
{
    if (!hasInstance() || !isEnabled())
        return;
    note(eEmitterStop);
}

// Every field setter notes its operation in the log, then stores the value; the two switches
// note only a change.
template <typename T> void cSegmentEmitter::noteAndStore(eEmitterOperation operation, T& field, T v)
{
    note(operation);
    field = v;
}

void cSegmentEmitter::setVolume(float v)
{
    noteAndStore(eEmitterVolume, volume, v);
}

void cSegmentEmitter::setFrequency(float v)
{
    noteAndStore(eEmitterFrequency, frequency, v);
}

void cSegmentEmitter::setLoop(bool v)
{
    if (v != loop)
        noteAndStore(eEmitterLoop, loop, v);
}

void cSegmentEmitter::setStereoOverlay(bool v)
{
    if (v != stereoOverlay)
        noteAndStore(eEmitterStereoOverlay, stereoOverlay, v);
}

void cSegmentEmitter::setFrequencyRandomize(float v)
{
    noteAndStore(eEmitterFrequencyRandomize, frequencyRandomize, v);
}

void cSegmentEmitter::setVolumeRandomize(float v)
{
    noteAndStore(eEmitterVolumeRandomize, volumeRandomize, v);
}

void cSegmentEmitter::setInnerCone(float v)
{
    noteAndStore(eEmitterInnerCone, innerCone, v);
}

void cSegmentEmitter::setOuterCone(float v)
{
    noteAndStore(eEmitterOuterCone, outerCone, v);
}

void cSegmentEmitter::setOuterConeGain(float v)
{
    noteAndStore(eEmitterOuterConeGain, outerConeGain, v);
}

} // namespace qelt
