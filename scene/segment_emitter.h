// The sound emitter segment: a positioned sound source with its stored sound settings and files.
// Until a sound system runs it has no sound instance: play and stop then do nothing.
#pragma once

#include "scene/segment.h"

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

    // Start and stop the sound; nothing without an instance or while disabled.
    void play();
    void stop();
    bool hasInstance() const { return false; }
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
    template <typename T> void noteAndStore(eEmitterOperation operation, T& field, T v);

    bool logging_ = false;
    std::vector<int32_t> log_;
    cSceneLink emitterLink_{*this, eRegistryEmitters};
};

} // namespace qelt
