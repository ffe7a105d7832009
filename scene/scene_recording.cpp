// The scene's recording and replay: a snapshot of what moves each frame while the user walks,
// the style and override material changes, then the history applied at chosen record times.
#include "scene/scene_recording.h"

#include "core/log_manager.h"
#include "scene/material.h"
#include "scene/scene.h"
#include "scene/segment.h"
#include "scene/segment_emitter.h"
#include "scene/timeline.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace qelt
{

namespace
{

// Copies the nine emitter settings that replay needs; the log of operations is taken separately in
// recordFrame.
cEmitterValues emitterValues(const cSegmentEmitter& e)
{
    cEmitterValues v;
    v.volume = e.volume;
    v.frequency = e.frequency;
    v.frequencyRandomize = e.frequencyRandomize;
    v.volumeRandomize = e.volumeRandomize;
    v.innerCone = e.innerCone;
    v.outerCone = e.outerCone;
    v.outerConeGain = e.outerConeGain;
    v.loop = e.loop;
    v.stereoOverlay = e.stereoOverlay;
    return v;
}

// Each float setting is mixed linearly: f of 0 gives a, 1 gives b. For example, volumes 0.2 and
// 1.0 at f 0.25 give 0.2 + 0.8 * 0.25 = 0.4. loop and stereoOverlay are copied from a and never
// mixed.
cEmitterValues blendValues(const cEmitterValues& a, const cEmitterValues& b, float f)
{
    auto mix = [f](float x, float y) { return x + (y - x) * f; };
    cEmitterValues v = a;
    v.volume = mix(a.volume, b.volume);
    v.frequency = mix(a.frequency, b.frequency);
    v.frequencyRandomize = mix(a.frequencyRandomize, b.frequencyRandomize);
    v.volumeRandomize = mix(a.volumeRandomize, b.volumeRandomize);
    v.innerCone = mix(a.innerCone, b.innerCone);
    v.outerCone = mix(a.outerCone, b.outerCone);
    v.outerConeGain = mix(a.outerConeGain, b.outerConeGain);
    return v;
}

bool sameParts(const cTransformParts& a, const cTransformParts& b)
{
    return a.rotation == b.rotation && a.stretch == b.stretch && a.translation == b.translation &&
           a.scale == b.scale;
}

// Exact comparison of local transform parts, enabled state and timeline output, with no tolerance;
// emitter settings are not compared. recordFrame uses it to skip segments that have not moved.
bool samePose(const cSegmentState& a, const cSegmentState& b)
{
    return sameParts(a.local, b.local) && a.enabled == b.enabled &&
           a.timelineOutput == b.timelineOutput;
}

// The emitter runs its logged operations again in their order, with the values given.
void replayOperations(cSegmentEmitter& emitter, const std::vector<int32_t>& operations,
                      const cEmitterValues& v)
{
    // Each logged operation uses the values passed in, which during a blend are the mixed ones
    // rather than those set at record time. Unknown codes are ignored.
    for (const int32_t operation : operations)
        switch (operation)
        {
        case eEmitterPlay:
            emitter.play();
            break;
        case eEmitterStop:
            emitter.stop();
            break;
        case eEmitterVolume:
            emitter.setVolume(v.volume);
            break;
        case eEmitterFrequency:
            emitter.setFrequency(v.frequency);
            break;
        case eEmitterFrequencyRandomize:
            emitter.setFrequencyRandomize(v.frequencyRandomize);
            break;
        case eEmitterVolumeRandomize:
            emitter.setVolumeRandomize(v.volumeRandomize);
            break;
        case eEmitterInnerCone:
            emitter.setInnerCone(v.innerCone);
            break;
        case eEmitterOuterCone:
            emitter.setOuterCone(v.outerCone);
            break;
        case eEmitterOuterConeGain:
            emitter.setOuterConeGain(v.outerConeGain);
            break;
        case eEmitterLoop:
            emitter.setLoop(v.loop);
            break;
        case eEmitterStereoOverlay:
            emitter.setStereoOverlay(v.stereoOverlay);
            break;
        default:
            break;
        }
}

// Puts the segment in a recorded pose: the local transform (its world transform follows from it
// in the refresh after the replay), its timeline's output, the emitter's operations with the
// values given, and the enabled state.
void applyState(const cSegmentState& state, const cTransformParts& local,
                const std::vector<int32_t>& operations, const cEmitterValues& values, bool enabled)
{
    // state.segment is set for every state recordFrame gathers.
    cSegment& segment = *state.segment;
    segment.setTransform(composeTransform(local));
    if (cTimeline* timeline = segment.findTimeline())
        timeline->setOutput(state.timelineOutput);
    // Operations run only for a state recorded from an emitter that is still a cSegmentEmitter,
    // and only when some are left.
    if (state.emitter && !operations.empty())
        if (auto* emitter = dynamic_cast<cSegmentEmitter*>(&segment))
            replayOperations(*emitter, operations, values);
    segment.setEnabled(enabled);
    segment.setFlags(eSegmentReached);
}

// The cost counted toward kMaxBytes: the fixed record plus four bytes per logged operation. A
// state with 3 operations adds 12 bytes to sizeof(cSegmentState).
std::size_t stateBytes(const cSegmentState& state)
{
    return sizeof(cSegmentState) + state.operations.size() * sizeof(int32_t);
}

// Parents before children, so each world transform is computed from its parent's new one.
void refreshTree(cSegment& segment, const cUpdateContext& context, cScene& scene, int depth)
{
    segment.computeWorldTransform(context, &scene);
    segment.computeWorldBounds(context, &scene);
    segment.updateIndexEntry(context, &scene);
    // Segments below kMaxSegmentDepth keep their old world transform, bounds and index entry.
    if (depth >= kMaxSegmentDepth)
        return;
    // The children are copied first, so the loop walks a fixed list even if a call below changes
    // the children.
    const std::vector<cRef<cSegment>> children = segment.children();
    for (const cRef<cSegment>& child : children)
        if (child)
            refreshTree(*child, context, scene, depth + 1);
}

} // namespace

// Resetting full and capReported lets a later recording grow again up to kMaxBytes.
void cRecordHistory::clear()
{
    snapshots.clear();
    materialChanges.clear();
    styleChanges.clear();
    last.clear();
    applied.clear();
    gathered.clear();
    startPlaying.clear();
    replayStarted = false;
    bytes = 0;
    capReported = false;
    full = false;
}

// ---- recording
// ------------------------------------------------------------------------------------

cRecordHistory& cScene::history()
{
    // The history is made on first use; until then recordHistory answers null.
    if (!history_)
        history_ = std::make_unique<cRecordHistory>();
    return *history_;
}

int32_t cScene::recordTime() const
{
    // Before the first beginRecording there is no record clock, so the time is 0.
    return recordTimeline_ ? recordTimeline_->input : 0;
}

void cScene::beginRecording()
{
    // The record clock is made on first use: nothing else provides one.
    if (!recordTimeline_)
    {
        recordTimeline_ = cRef<cTimeline>(new cTimeline("record"));
        recordTimeline_->setEnabled(true);
    }
    recording = true;
    cRecordHistory& h = history();
    // A recording that continues an earlier one keeps that one's start.
    const bool fresh = h.snapshots.empty();
    if (fresh)
        h.startPlaying.clear();
    // Every emitter's log is cleared and logging turned on, so frames see only operations made
    // after this call. Playing states are captured only for a fresh recording.
    for (cSegmentEmitter* emitter : emitters())
    {
        if (fresh)
            h.startPlaying.emplace_back(cRef<cSegment>(emitter), emitter->playing);
        emitter->clearLog();
        emitter->setLogging(true);
    }
}

// One snapshot per call, covering only segments that have a timeline. The first snapshot holds all
// of them; later ones hold only segments that changed since their last recorded state or that
// logged operations.
void cScene::recordFrame()
{
    if (!recording || !recordTimeline_)
        return;
    cRecordHistory& h = history();
    if (h.full)
        return;
    cSnapshot snapshot;
    snapshot.time = recordTime();
    const bool first = h.snapshots.empty();
    std::size_t bytes = sizeof(cSnapshot);
    for (cSegment* segment : segments())
    {
        cTimeline* timeline = segment->findTimeline();
        if (timeline == nullptr)
            continue;
        cSegmentState state;
        state.segment = cRef<cSegment>(segment);
        state.local = decomposeTransform(segment->transform());
        state.enabled = segment->isEnabled();
        state.timelineOutput = timeline->output();
        // The log is taken and cleared, so each operation lands in exactly one snapshot.
        if (auto* emitter = dynamic_cast<cSegmentEmitter*>(segment))
        {
            state.emitter = true;
            state.operations = emitter->log();
            state.values = emitterValues(*emitter);
            emitter->clearLog();
        }
        // added is true for a segment seen for the first time, which is then always recorded; its
        // stored state becomes the base for later comparisons.
        const auto [last, added] = h.last.try_emplace(segment);
        if (!first && !added && state.operations.empty() && samePose(last->second, state))
            continue;
        bytes += stateBytes(state);
        last->second = state;
        h.gathered.push_back(std::move(state));
    }
    // gathered is a reused buffer: its states move into the snapshot and it is emptied for the
    // next frame.
    snapshot.states.assign(std::make_move_iterator(h.gathered.begin()),
                           std::make_move_iterator(h.gathered.end()));
    h.gathered.clear();
    // A frame that would pass kMaxBytes is dropped whole, and full stops every later frame. The
    // message reports whole megabytes: 3.5 MB shifted right by 20 prints 3.
    if (h.bytes + bytes > cRecordHistory::kMaxBytes)
    {
        h.full = true;
        if (!h.capReported)
            debugf("Recording stopped growing at %zu MB: the later frames are not kept\n",
                   h.bytes >> 20);
        h.capReported = true;
        return;
    }
    h.bytes += bytes;
    h.snapshots.push_back(std::move(snapshot));
}

// The history and the record clock stay. Beginning again continues the same recording, because the
// snapshots are not empty.
void cScene::stopRecording()
{
    recording = false;
    for (cSegmentEmitter* emitter : emitters())
        emitter->setLogging(false);
}

void cScene::discardRecording()
{
    if (history_)
        history_->clear();
    stopRecording();
}

const cRecordHistory* cScene::recordHistory() const
{
    return history_.get();
}

// ---- style and material hooks -------------------------------------------------------------------

void cScene::noteStyle(int32_t style)
{
    // While recording, the first change seeds the list with the style noted before recording, so
    // replay starts from it. For example, filled noted at 0 and wireframe set at 500 give [(0,
    // filled), (500, wireframe)]. Outside a recording, only the initial style and its time are
    // updated.
    if (recording)
    {
        cRecordHistory& h = history();
        if (h.styleChanges.empty())
            h.styleChanges.push_back({initialStyle_.time, initialStyle_.style});
        h.styleChanges.push_back({recordTime(), style});
    }
    else
        initialStyle_ = {recordTimeline_ ? recordTime() : initialStyle_.time, style};
}

void cScene::noteOverrideMaterial(cMaterial* material)
{
    // The current style is noted first, so every material entry has a style entry at the same
    // time.
    if (recording)
    {
        noteStyle(style_);
        cRecordHistory& h = history();
        if (h.materialChanges.empty())
            h.materialChanges.push_back({initialMaterial_.time, initialMaterial_.name});
        // No material is stored as an empty name.
        h.materialChanges.push_back({recordTime(), material ? material->name() : std::string()});
        return;
    }
    if (recordTimeline_)
    {
        initialStyle_.time = recordTime();
        initialMaterial_.time = recordTime();
    }
    initialStyle_.style = style_;
    // A null material leaves the initial material's name as it was.
    if (material)
        initialMaterial_.name = material->name();
}

// ---- replay -------------------------------------------------------------------------------------

void cScene::replayUntil(int32_t t)
{
    // Style and material changes timed strictly before t are applied and removed. Each applies
    // once, and asking for an earlier t later does not bring them back.
    if (!history_)
        return;
    cRecordHistory& h = *history_;
    while (!h.styleChanges.empty() && h.styleChanges.front().time < t)
    {
        const cTimedStyleChange change = h.styleChanges.front();
        h.styleChanges.pop_front();
        debugf("OverrideStyle at time %d\n", change.time);
        setStyle(change.style);
    }
    while (!h.materialChanges.empty() && h.materialChanges.front().time < t)
    {
        const cTimedMaterialChange change = h.materialChanges.front();
        h.materialChanges.pop_front();
        // Linear search by name. No match passes null to setOverrideMaterial, and only a match is
        // logged.
        cMaterial* found = nullptr;
        for (cMaterial* material : materials())
            if (material->name() == change.name)
            {
                found = material;
                break;
            }
        if (found)
            debugf("OverrideMaterial %s at time %d\n", change.name.c_str(), change.time);
        setOverrideMaterial(found);
    }
    if (h.snapshots.empty())
        return;
    // Once per replay, each emitter is started or stopped to match its playing state at the start
    // of the recording; the entries were made from emitters in beginRecording.
    if (!h.replayStarted)
    {
        h.replayStarted = true;
        for (const auto& [segment, playing] : h.startPlaying)
        {
            auto* emitter = static_cast<cSegmentEmitter*>(segment.get());
            if (emitter->playing && !playing)
                emitter->stop();
            else if (!emitter->playing && playing)
                emitter->play();
        }
    }

    // A state's emitter operations run once: replaying to several times between the same two
    // snapshots must not start a sound again each time.
    auto applyWhole = [&h](cSegmentState& state)
    {
        applyState(state, state.local, state.operations, state.values, state.enabled);
        state.operations.clear();
        // applied keeps, per segment, the last whole state set, with its operations cleared; it is
        // the start point for blends.
        h.applied[state.segment.get()] = state;
    };
    // A snapshot whose successor is at or before t is applied whole and dropped. With snapshots at
    // 0, 33 and 66 and t of 50, the one at 0 is applied and dropped, leaving 33 and 66 to blend.
    while (h.snapshots.size() > 1 && h.snapshots[1].time <= t)
    {
        for (cSegmentState& state : h.snapshots.front().states)
            applyWhole(state);
        h.snapshots.pop_front();
    }
    // A lone last snapshot is reapplied on every call, but its operations were cleared after the
    // first call.
    if (h.snapshots.size() == 1)
        for (cSegmentState& state : h.snapshots.front().states)
            applyWhole(state);
    else
    {
        cSnapshot& a = h.snapshots[0];
        const cSnapshot& b = h.snapshots[1];
        // Equal times or a record clock set back give no span: the first snapshot stands.
        const int64_t span = int64_t(b.time) - int64_t(a.time);
        // The difference is taken in 64 bits so extreme times cannot overflow. For the case above,
        // f = (50 - 33) / 33, about 0.52.
        float f = span > 0 ? float(double(int64_t(t) - a.time) / double(span)) : 0.0f;
        f = std::clamp(std::isfinite(f) ? f : 0.0f, 0.0f, 1.0f);
        std::unordered_map<const cSegment*, cSegmentState*> inFirst;
        for (cSegmentState& state : a.states)
            inFirst[state.segment.get()] = &state;
        std::unordered_map<const cSegment*, bool> inSecond;
        for (const cSegmentState& state : b.states)
            inSecond[state.segment.get()] = true;
        // Segments only in the first snapshot have no target, so they take its state whole.
        for (cSegmentState& state : a.states)
            if (!inSecond.count(state.segment.get()))
                applyWhole(state);
        // The second snapshot's segments blend from where they stood: their state in the first,
        // or the last one applied when the first left them out (they had not changed).
        for (const cSegmentState& to : b.states)
        {
            const cSegment* segment = to.segment.get();
            const auto first = inFirst.find(segment);
            if (first != inFirst.end())
            {
                h.applied[segment] = *first->second;
                h.applied[segment].operations.clear();
            }
            const auto from = h.applied.find(segment);
            // A segment with neither a state in the first snapshot nor an applied one has nothing
            // to blend from and is skipped.
            if (from == h.applied.end())
                continue;
            static const std::vector<int32_t> none;
            // Only a state taken from the first snapshot carries operations; they run once and are
            // then cleared. Segments blended from applied get none.
            std::vector<int32_t>* operations =
                first != inFirst.end() ? &first->second->operations : nullptr;
            // The enabled state switches at the midpoint: f of 0.5 or more takes the second
            // snapshot's value.
            applyState(from->second, blendTransformParts(from->second.local, to.local, f),
                       operations ? *operations : none,
                       blendValues(from->second.values, to.values, f),
                       f >= 0.5f ? to.enabled : from->second.enabled);
            if (operations)
                operations->clear();
        }
    }

    // After every state is set, the whole tree is refreshed from the root, with the world tick and
    // a fixed 33 ms step.
    cUpdateContext context;
    context.tick = worldTick_;
    context.deltaMs = 33;
    if (const cRef<cSegment> root = worldRoot_)
        refreshTree(*root, context, *this, 0);
}

} // namespace qelt
