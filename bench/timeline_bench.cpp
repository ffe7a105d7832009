// One scene update of 1,000 playing timelines driving 10,000 animators (per segment: one
// position-rotation-scale animator on its transform, eight scalar animators and one trigger),
// with the heap allocations made per update counted.
#include "bench/allocation_count.h"
#include "scene/animation.h"
#include "scene/animator.h"
#include "scene/scene.h"
#include "scene/segment_dummy.h"
#include "scene/timeline.h"

#include <benchmark/benchmark.h>

namespace
{

using namespace qelt;

// Builds a scene of 1,000 segments under one world root, each with its own timeline and ten
// animators, then times one 16 ms scene update per iteration.
void BM_TimelineUpdate(benchmark::State& state)
{
    constexpr int kTimelines = 1000;
    constexpr int kScalarsPerSegment = 8;
    const cRef<cScene> scene(new cScene("Bench"));
    const cRef<cSegmentDummy> world(new cSegmentDummy("World"));
    scene->setWorldRoot(world.get());

    const cRef<cAnimationScalar> fade(new cAnimationScalar("fade"));
    // Keys every 500 up to 10000 make 21 keys whose values alternate between 0.5 and 0 (t = 500
    // gives 0.5, t = 1000 gives 0).
    for (int t = 0; t <= 10000; t += 500)
        fade->addKey(t, static_cast<float>(t % 1000) / 1000.0f);
    const cRef<cAnimationVector3> path(new cAnimationVector3("path"));
    const cRef<cAnimationQuaternion> spin(new cAnimationQuaternion("spin"));
    // Path and spin share 41 keys at steps of 250; the spin's last component cycles through 0.5,
    // 1.5 and 2.5 before normalising.
    for (int t = 0; t <= 10000; t += 250)
    {
        path->addKey(t, {static_cast<float>(t), 0, static_cast<float>(t % 700)});
        spin->addKey(t, normalised({0, 1, 0, static_cast<float>(t % 3) + 0.5f}));
    }
    const cRef<cAnimationBool> ticks(new cAnimationBool("ticks"));
    for (int t = 0; t <= 10000; t += 1000)
        ticks->addKey(t, true);

    for (int i = 0; i < kTimelines; ++i)
    {
        const cRef<cSegmentDummy> segment(new cSegmentDummy("Node"));
        world->addChild(segment.get());
        const cRef<cTimeline> timeline(new cTimeline("T"));
        timeline->in = 0;
        timeline->out = 10000;
        // Each timeline gets its own speed (500 for the first, 1499 for the last) and starting
        // input (0, 7, 14, …).
        timeline->speed = 500 + i;
        timeline->input = i * 7;
        timeline->setFreeRunning(true);
        timeline->attachTo(*segment);
        segment->addTimeline(timeline.get());

        const cRef<cAnimatorPRS> prs(new cAnimatorPRS("Move"));
        prs->position = path;
        prs->rotation = spin;
        prs->setTarget(segment.get(), "transform");
        prs->attachTo(*segment);
        // All eight scalar animators drive the same "visibility" target of the segment.
        for (int k = 0; k < kScalarsPerSegment; ++k)
        {
            const cRef<cAnimatorScalar> scalar(new cAnimatorScalar("Fade"));
            scalar->animation = fade;
            scalar->setTarget(segment.get(), "visibility");
            scalar->attachTo(*segment);
        }
        const cRef<cAnimatorTrigger> trigger(new cAnimatorTrigger("Tick"));
        trigger->animation = ticks;
        // The trigger drives the timeline's own "loop" property rather than the segment.
        trigger->setTarget(timeline.get(), "loop");
        trigger->attachTo(*segment);
    }
    scene->update(16); // the first frame picks the timelines and places the segments

    long allocations = 0;
    for (auto _ : state)
    {
        // Only allocations made inside the timed update are counted, so the setup and the first
        // frame are left out.
        const long before = qelt::bench::allocations();
        scene->update(16);
        allocations += qelt::bench::allocations() - before;
    }
    // Counts 1,000 × (8 scalars + 1 PRS + 1 trigger) = 10,000 animators.
    state.counters["animators"] = kTimelines * (kScalarsPerSegment + 2);
    // kAvgIterations divides the total by the iteration count, giving allocations per update.
    state.counters["allocs/update"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    scene->dissolve();
}
BENCHMARK(BM_TimelineUpdate)->Unit(benchmark::kMicrosecond);

} // namespace
