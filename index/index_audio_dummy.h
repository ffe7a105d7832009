// The list audio index: the emitters and the reverb zones of a scene in two lists.
#pragma once

#include "scene/index.h"

#include <vector>

namespace qelt
{

class cIndexAudioDummy;
class cSegmentReverb;

class cIndexEntryAudioDummy : public cIndexEntry
{
  public:
    cIndexEntryAudioDummy(cSegment& segment, cIndexAudioDummy* index, bool reverb)
        : cIndexEntry(segment), index_(index), reverb_(reverb)
    {
    }
    ~cIndexEntryAudioDummy() override;
    void detach() override { index_ = nullptr; }
    bool isReverb() const { return reverb_; }

  private:
    cIndexAudioDummy* index_; // not owned; null once the index is gone
    bool reverb_;
};

class cIndexAudioDummy : public cIndexAudio
{
  public:
    using cIndexAudio::cIndexAudio;
    ~cIndexAudioDummy() override;

    // "Component.Index.Audio.Dummy".
    static cComponentType& staticType();
    const cComponentType& getType() const override;
    // Emitters join the emitter list, reverb zones the reverb list (a reverb zone is always a
    // cSegmentReverb), others get nothing.
    cIndexEntry* createEntry(cSegment& segment) override;
    // When a sound system runs: the first reverb zone that holds the camera sets the environment
    // (switched off when none does; entering and leaving are logged once each), and the listener
    // takes the camera's place: its position, its view direction (the segment's y axis) and its
    // up (z axis), with z negated for the sound system's left-handed space.
    void updateListener(cSegmentCamera& camera) override;
    // The zone the listener is in, or null.
    cSegmentReverb* currentReverb() const;

    const std::vector<cIndexEntryAudioDummy*>& emitters() const { return emitters_; }
    const std::vector<cIndexEntryAudioDummy*>& reverbs() const { return reverbs_; }
    void unlink(cIndexEntryAudioDummy* entry);

  private:
    std::vector<cIndexEntryAudioDummy*> emitters_; // not owned
    std::vector<cIndexEntryAudioDummy*> reverbs_;  // not owned
    cIndexEntryAudioDummy* current_ = nullptr;     // one of reverbs_, or null
};

} // namespace qelt
