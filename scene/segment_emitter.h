// The sound emitter segment: a positioned sound source with its stored sound settings and files.
// It makes its sound instance on "Soundsystem.Load" and deletes it on "Soundsystem.Unload";
// without one, play and stop do nothing.
#pragma once

#include "core/event_sink.h"
#include "scene/segment.h"

#include <memory>
#include <string>
#include <vector>

namespace qelt
{

// Operation codes logged while the scene records.
enum eEmitterOperation : int32_t
{
    eEmitterPlay = 0,
    eEmitterStop = 1,
    eEmitterVolume = 2,
    eEmitterFrequency = 3,
    eEmitterFrequencyRandomize = 4,
    eEmitterVolumeRandomize = 5,
    eEmitterInnerCone = 6,
    eEmitterOuterCone = 7,
    eEmitterOuterConeGain = 8,
    eEmitterLoop = 9,
    eEmitterStereoOverlay = 10,
};

class cSample;
class cSound;

class cSegmentEmitter : public cSegment
{
  public:
    explicit cSegmentEmitter(std::string name = {});
    ~cSegmentEmitter() override;

    // "Component.Segment.Emitter": "volume", "frequency", "loop", "stereoOverlay",
    // "frequencyRandomize", "volumeRandomize", "innerCone", "outerCone", "outerConeGain", and the
    // actions "play" and "stop".
    static cComponentType& staticType();
    const cComponentType& getType() const override;
    void serialise(cStream& stream) override;
    cIndex* getIndex() override;
    int renderClasses() override { return 0; }
    uint32_t roles() override { return eSegmentRoleEmitsSound; }

    // Start and stop the sound; nothing without an instance or while disabled.
    void play();
    void stop();
    bool hasInstance() const { return instance_ != nullptr; }
    // The sound instance while the sound system is loaded (owned by the sound system).
    cSound* instance() const { return instance_; }
    // "Soundsystem.Load": makes the instance from the kept sample or the files and hands it every
    // setting; "Soundsystem.Unload": keeps the sample and deletes the instance.
    void loadSound();
    void unloadSound();

    void computeWorldTransform(const cUpdateContext& context, cComponent* source) override;
    void postUpdate(const cUpdateContext& context, cComponent* source) override;
    void setLogging(bool on);
    bool logging() const { return logging_; }
    const std::vector<int32_t>& log() const { return log_; }
    void clearLog() { log_.clear(); }

    // ---- field setters -------------------------------------------------------------------------
    void setVolume(float v);
    void setFrequency(float v);
    void setLoop(bool v);
    void setStereoOverlay(bool v);
    void setFrequencyRandomize(float v);
    void setVolumeRandomize(float v);
    void setInnerCone(float v);
    void setOuterCone(float v);
    void setOuterConeGain(float v);
    // The action fields "play" and "stop": setting runs the action, reading gives false.
    void playField(bool) { play(); }
    void stopField(bool) { stop(); }
    bool actionField() const { return false; }
    float volumeField() const { return volume; }
    float frequencyField() const { return frequency; }
    bool loopField() const { return loop; }
    bool stereoOverlayField() const { return stereoOverlay; }
    float frequencyRandomizeField() const { return frequencyRandomize; }
    float volumeRandomizeField() const { return volumeRandomize; }
    float innerConeField() const { return innerCone; }
    float outerConeField() const { return outerCone; }
    float outerConeGainField() const { return outerConeGain; }

    float volume = 0;
    float frequency = 0;
    bool loop = false;
    bool stereoOverlay = false;
    float frequencyRandomize = 0;
    float volumeRandomize = 0;
    float innerCone = 0;
    float outerCone = 0;
    float outerConeGain = 0;
    bool playing = false;
    std::vector<std::string> files;

  private:
    void note(eEmitterOperation operation);
    // Hands the settings and the place to the instance.
    void configureInstance();
    void placeInstance();
    // Stops, reconfigures and (when playing) restarts the instance after loop or overlay changed.
    void restartInstance();
    template <typename T> void noteAndStore(eEmitterOperation operation, T& field, T v);

    bool logging_ = false;
    std::vector<int32_t> log_;
    cSceneLink emitterLink_{*this, eRegistryEmitters};
    cSound* instance_ = nullptr;     // owned by the sound system
    std::shared_ptr<cSample> sample_; // kept across an unload and load of the sound system
    bool soundTried_ = false;         // the instance was asked for since the last load
    cEventSinkMember<cSegmentEmitter> loadSink_{*this, &cSegmentEmitter::loadSound};
    cEventSinkMember<cSegmentEmitter> unloadSink_{*this, &cSegmentEmitter::unloadSound};
};

} // namespace qelt
