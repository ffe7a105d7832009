// The scene's recorded history for replay: snapshots of what moves, the style and override
// material changes, and the sound emitters' operations, in record time (milliseconds).
#pragma once

#include "core/ref_count.h"
#include "scene/transform_parts.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qelt
{

class cSegment;

// What an emitter's logged operations set, blended between snapshots.
struct cEmitterValues
{
    float volume = 0;
    float frequency = 0;
    float frequencyRandomize = 0;
    float volumeRandomize = 0;
    float innerCone = 0;
    float outerCone = 0;
    float outerConeGain = 0;
    bool loop = false;
    bool stereoOverlay = false;
};

// One segment as a snapshot holds it.
struct cSegmentState
{
    cRef<cSegment> segment; // counted
    cTransformParts local;
    bool enabled = true;
    int32_t timelineOutput = 0;
    bool emitter = false;
    std::vector<int32_t> operations; // the emitter's log since its previous state
    cEmitterValues values;
};

// The states of one frame, in the order of the scene's segment registry. A snapshot after the
// first holds only the segments that changed since their last recorded state (and emitters that
// logged operations): a segment left out stands as it was.
struct cSnapshot
{
    int32_t time = 0;
    std::vector<cSegmentState> states;
};

struct cTimedStyleChange
{
    int32_t time = 0;
    int32_t style = 0;
};

struct cTimedMaterialChange
{
    int32_t time = 0;
    std::string name;
};

// Owned by its scene, used on the view thread like the scene.
struct cRecordHistory
{
    std::deque<cSnapshot> snapshots;
    std::deque<cTimedMaterialChange> materialChanges;
    std::deque<cTimedStyleChange> styleChanges;
    // The last state recorded of each segment, to leave unchanged ones out of a snapshot; and
    // during replay the last state applied, to blend from for a segment the earlier snapshot left
    // out.
    std::unordered_map<const cSegment*, cSegmentState> last;
    std::unordered_map<const cSegment*, cSegmentState> applied;
    // Whether each emitter played when the recording began: the replay starts from there, not
    // from the state the walk left it in.
    std::vector<std::pair<cRef<cSegment>, bool>> startPlaying;
    // The states of the frame being recorded, gathered here (its room kept from frame to frame)
    // and then moved into a snapshot of exactly their number.
    std::vector<cSegmentState> gathered;
    bool replayStarted = false;
    std::size_t bytes = 0;    // an estimate of what the snapshots hold
    bool capReported = false; // the memory cap was reached and said so
    bool full = false;        // no more snapshots until the history is emptied

    // Beyond this the recording keeps no more snapshots (one debug line says so).
    static constexpr std::size_t kMaxBytes = std::size_t(512) << 20;

    void clear();
};

} // namespace qelt
