// The segment hierarchy and the scene's update: order, flags, transforms, bounds, index entries,
// the current-scene pointer and the events around a frame.
#include "scene_fixture.h"

#include "core/event.h"
#include "core/event_dispatcher.h"
#include "core/event_sink.h"
#include "core/event_type.h"
#include "index/index_visibility_dummy.h"
#include "scene/scene_events.h"
#include "scene/segment_grid.h"
#include "scene/segment_light.h"
#include "scene/timeline.h"

#include <chrono>
#include <thread>

namespace qelt::testing
{
namespace
{

// Shorthand for a pure translation matrix built from three coordinates.
cMatrix4f translated(float x, float y, float z)
{
    return translationMatrix({x, y, z});
}

// A listener that writes down what its updates receive and may run a piece of code.
struct cProbe : cComponent
{
    // The deltaMs of every update, in call order; the stopwatch test reads them by index.
    std::vector<int32_t> deltas;
    // A shared log that the probe appends its own name to; while null, the probe writes nothing
    // there.
    std::vector<std::string>* order = nullptr;
    // Runs after the recording, so a test can change the scene from inside the update itself.
    std::function<void()> action;
    void update(const cUpdateContext& context, cComponent* source) override
    {
        deltas.push_back(context.deltaMs);
        if (order != nullptr)
            order->push_back(name());
        if (action)
            action();
    }
};

// A segment that writes its name when its hooks run.
struct cOrderedSegment : cSegmentDummy
{
    std::vector<std::string>* order = nullptr;
    using cSegmentDummy::cSegmentDummy;
    // Both hooks write through order without a check, so it must be set before any update reaches
    // this segment.
    void preUpdate(const cUpdateContext&, cComponent*) override { order->push_back(name() + ".pre"); }
    void postUpdate(const cUpdateContext&, cComponent*) override
    {
        order->push_back(name() + ".post");
    }
};

// Each test gets a fresh scene "S" whose world root is the dummy "World", set before the test body
// runs.
struct SceneTest : ::testing::Test
{
    cRef<cScene> scene{new cScene("S")};
    cRef<cSegmentDummy> world{new cSegmentDummy("World")};
    void SetUp() override { scene->setWorldRoot(world.get()); }
    std::size_t visibilityEntries() const
    {
        // Assumes the scene's visibility index is the dummy index, and counts the entries
        // currently registered in it.
        return static_cast<cIndexVisibilityDummy*>(scene->visibilityIndex())->entries().size();
    }
};

// A listener attached to a segment runs before that segment's preUpdate. Pre hooks then run from
// parent to child and post hooks from child to parent. The listener receives the delta passed to
// the update.
TEST_F(SceneTest, ParentsUpdateBeforeChildrenAndListenersFirst)
{
    std::vector<std::string> order;
    cRef<cOrderedSegment> a(new cOrderedSegment("a"));
    cRef<cOrderedSegment> b(new cOrderedSegment("b"));
    a->order = b->order = &order;
    world->addChild(a.get());
    a->addChild(b.get());
    cRef<cProbe> animator(new cProbe);
    animator->setName("animator");
    animator->order = &order;
    animator->attachTo(*a);
    scene->update(20);
    EXPECT_EQ(order, (std::vector<std::string>{"animator", "a.pre", "b.pre", "b.post", "a.post"}));
    EXPECT_EQ(animator->deltas, std::vector<int32_t>{20});
}

// The child's world translation is the parent's (1,2,3) plus its own (10,0,0), which gives
// (11,2,3). Its local box from -1 to 1 is moved by the same amount, to x 10..12, y 1..3 and z
// 2..4.
TEST_F(SceneTest, WorldTransformsFollowParentsAndFlagsAreClearedAfterTheUpdate)
{
    cRef<cSegmentLight> parent(new cSegmentLight("p"));
    cRef<cSegmentLight> child(new cSegmentLight("c"));
    world->addChild(parent.get());
    parent->addChild(child.get());
    parent->setTransform(translated(1, 2, 3));
    child->setTransform(translated(10, 0, 0));
    child->setLocalBounds({{-1, -1, -1}, {1, 1, 1}});
    scene->update(10);
    EXPECT_EQ(translationOf(child->worldTransform()), (cVector3f{11, 2, 3}));
    EXPECT_EQ(child->worldBounds(), (cBox3f{{10, 1, 2}, {12, 3, 4}}));
    // After the update the low byte of the light's flags is expected to be zero.
    EXPECT_EQ(child->flags() & 0xFFu, 0u) << "a disabled light has no entry";

    // Set and read back before the next update: the old world transform.
    child->setWorldTransform(translated(0, 0, 0));
    // setWorldTransform takes effect only at the next update, so until then the old world
    // transform is still read.
    EXPECT_EQ(translationOf(child->worldTransform()), (cVector3f{11, 2, 3}));
    scene->update(10);
    EXPECT_EQ(translationOf(child->worldTransform()), (cVector3f{0, 0, 0}));
    // The local transform is solved from the parent. A world transform at the origin under a
    // parent at (1,2,3) needs a local translation of (-1,-2,-3).
    EXPECT_EQ(translationOf(child->transform()), (cVector3f{-1, -2, -3}));
}

// Scaling y by 0 gives a parent with no inverse. Setting a world transform must then leave the
// local transform as it was, and the world matrix must hold only finite numbers.
TEST_F(SceneTest, WorldTransformUnderASingularParentKeepsTheLocalTransform)
{
    cRef<cSegmentDummy> flat(new cSegmentDummy("flat"));
    cRef<cSegmentDummy> child(new cSegmentDummy("child"));
    world->addChild(flat.get());
    flat->addChild(child.get());
    flat->setTransform(scalingMatrix({1, 0, 1}));
    child->setTransform(translated(1, 2, 3));
    scene->update(10);
    child->setWorldTransform(translated(5, 5, 5));
    EXPECT_EQ(child->transform(), translated(1, 2, 3));
    for (float f : child->worldTransform().m)
        EXPECT_TRUE(std::isfinite(f));
}

// Only segments reachable from the world root get index entries. The detached subtree is never
// registered, even though it shares the same mesh. Disabling drops the entry at the next update
// and enabling restores it. Removing a child unregisters it at once, with no update, and clears
// its parent.
TEST_F(SceneTest, IndexEntriesFollowReachAndEnabledState)
{
    const cRef<cMaterial> material = makeMaterial("m", 0);
    cRef<cSegmentMesh> inWorld(new cSegmentMesh("in"));
    inWorld->setMesh(makeQuad("q", material.get()).get());
    world->addChild(inWorld.get());
    cRef<cSegmentDummy> detached(new cSegmentDummy("detached"));
    cRef<cSegmentMesh> outside(new cSegmentMesh("out"));
    outside->setMesh(inWorld->getMesh());
    detached->addChild(outside.get());

    scene->update(10);
    EXPECT_EQ(visibilityEntries(), 1u);
    EXPECT_TRUE(inWorld->hasFlag(eSegmentInIndex));
    EXPECT_FALSE(outside->hasFlag(eSegmentInIndex)) << "never reached, never registered";

    inWorld->setEnabled(false);
    scene->update(10);
    EXPECT_EQ(visibilityEntries(), 0u);
    inWorld->setEnabled(true);
    scene->update(10);
    EXPECT_EQ(visibilityEntries(), 1u);

    world->removeChild(inWorld.get());
    EXPECT_EQ(visibilityEntries(), 0u) << "removal unregisters the subtree at once";
    EXPECT_EQ(inWorld->parent(), nullptr);
}

// The light starts disabled. Enabling the group again enables every descendant, and the light with
// them, so enabling a dummy reaches its whole subtree.
TEST_F(SceneTest, DisablingADummyDisablesTheWholeSubtree)
{
    cRef<cSegmentDummy> group(new cSegmentDummy("g"));
    cRef<cSegmentDummy> inner(new cSegmentDummy("i"));
    cRef<cSegmentLight> light(new cSegmentLight("l")); // starts disabled
    world->addChild(group.get());
    group->addChild(inner.get());
    inner->addChild(light.get());
    group->setEnabled(false);
    EXPECT_FALSE(inner->isEnabled());
    group->setEnabled(true);
    EXPECT_TRUE(inner->isEnabled());
    EXPECT_TRUE(light->isEnabled());
}

// b may not adopt its own ancestor, itself or the root, so all three calls leave it childless.
// Adding b to world then moves it and removes it from a.
TEST_F(SceneTest, AddChildRefusesCyclesAndMovesFromTheOldParent)
{
    cRef<cSegmentDummy> a(new cSegmentDummy("a"));
    cRef<cSegmentDummy> b(new cSegmentDummy("b"));
    world->addChild(a.get());
    a->addChild(b.get());
    b->addChild(a.get());
    b->addChild(b.get());
    b->addChild(world.get());
    EXPECT_TRUE(b->children().empty());
    world->addChild(b.get());
    EXPECT_EQ(b->parent(), world.get());
    EXPECT_TRUE(a->children().empty());
    EXPECT_EQ(b->refCount(), 2) << "one from the test, one from the new parent";
}

// The action removes "second" and clears the world root during the update. Because the test has
// dropped its own references first, those segments may be destroyed mid-walk. "third" must still
// be updated in that same update: its stamp is one below the tick the scene reports afterwards.
TEST_F(SceneTest, ChildrenMayChangeWhileTheUpdateRuns)
{
    cRef<cSegmentDummy> first(new cSegmentDummy("first"));
    cRef<cSegmentDummy> second(new cSegmentDummy("second"));
    cRef<cSegmentDummy> third(new cSegmentDummy("third"));
    world->addChild(first.get());
    world->addChild(second.get());
    world->addChild(third.get());
    cRef<cProbe> remover(new cProbe);
    cSegmentDummy* root = world.get();
    cSegmentDummy* victim = second.get();
    remover->action = [root, victim, &scene = scene]
    {
        root->removeChild(victim);
        scene->setWorldRoot(nullptr); // the scene lets go of the root in the middle of its update
    };
    remover->attachTo(*first);
    second.reset();
    world.reset();
    scene->update(10);
    EXPECT_EQ(third->updateStamp(), scene->worldTick() - 1);
}

// update(0) takes the delta from the scene's stopwatch. A 260 ms sleep is capped to 200, while an
// explicit delta of 5000 passes through unchanged. Index 0 is the first, unmeasured update.
TEST_F(SceneTest, DeltaFromTheStopwatchIsLimitedTo200)
{
    cRef<cProbe> probe(new cProbe);
    probe->attachTo(*world);
    scene->update(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(260));
    scene->update(0);
    scene->update(5000);
    ASSERT_EQ(probe->deltas.size(), 3u);
    EXPECT_EQ(probe->deltas[1], 200);
    EXPECT_EQ(probe->deltas[2], 5000);
}

// "off" was never enabled, so it is skipped. Of the two enabled timelines the one added first
// wins, and the child, which has none of its own, finds it on its parent.
TEST_F(SceneTest, FirstEnabledTimelineInListOrderDrivesTheSubtree)
{
    cRef<cTimeline> off(new cTimeline("off"));
    cRef<cTimeline> first(new cTimeline("first"));
    cRef<cTimeline> second(new cTimeline("second"));
    first->setEnabled(true);
    second->setEnabled(true);
    cRef<cSegmentDummy> child(new cSegmentDummy("c"));
    world->addChild(child.get());
    world->addTimeline(off.get());
    world->addTimeline(first.get());
    world->addTimeline(second.get());
    scene->update(10);
    EXPECT_EQ(child->findTimeline(), first.get());
}

// A new scene becomes the current one, and a new segment joins the current scene. Destroying the
// current scene falls back to the earlier scene that is still alive. Segments of a destroyed scene
// report no scene, and with no scene left a new segment has none.
TEST(CurrentScene, ReplacingAndDestroyingScenesNeverLeavesItDangling)
{
    cRef<cScene> first(new cScene("first"));
    cRef<cSegmentDummy> early(new cSegmentDummy("early"));
    EXPECT_EQ(early->scene(), first.get());
    cRef<cScene> second(new cScene("second"));
    EXPECT_EQ(currentScene(), second.get());
    cRef<cSegmentDummy> late(new cSegmentDummy("late"));
    EXPECT_EQ(second->findSegment("early"), nullptr);
    // Destroying "early" removes it from the registry of "first", the scene it joined, even though
    // "second" is now current.
    early.reset(); // leaves first, not the current scene
    EXPECT_EQ(first->registryCount(eRegistrySegments), 0u);
    second.reset();
    EXPECT_EQ(currentScene(), first.get());
    EXPECT_EQ(late->scene(), nullptr) << "its scene is gone";
    late.reset();
    first.reset();
    EXPECT_EQ(currentScene(), nullptr);
    cRef<cSegmentDummy> orphan(new cSegmentDummy("orphan"));
    EXPECT_EQ(orphan->scene(), nullptr);
}

// Counts the events of one type.
struct cCounter : cEventSink
{
    std::vector<std::string> names;
    // Each event's name is recorded, and returning eEventContinue lets later sinks of the same
    // type receive it too.
    int handle(cEvent& event) override
    {
        names.push_back(event.getName());
        return eEventContinue;
    }
};

// The counter is a stack object, so it is removed from all four global event types before the
// checks; otherwise they would keep a pointer to it. The accessors return const types, hence the
// const_cast. Update begin and end come before render begin and end, each exactly once.
TEST_F(SceneTest, UpdateAndRenderAreFramedByTheirEvents)
{
    cCounter counter;
    for (const cEventType* type : {&sceneUpdateBeginEvent(), &sceneUpdateEndEvent(),
                                   &sceneRenderBeginEvent(), &sceneRenderEndEvent()})
        const_cast<cEventType*>(type)->addSink(&counter);
    scene->update(10);
    scene->render(nullptr);
    for (const cEventType* type : {&sceneUpdateBeginEvent(), &sceneUpdateEndEvent(),
                                   &sceneRenderBeginEvent(), &sceneRenderEndEvent()})
        const_cast<cEventType*>(type)->removeSink(&counter);
    EXPECT_EQ(counter.names,
              (std::vector<std::string>{"Scene.UpdateBegin(0)", "Scene.UpdateEnd(0)",
                                        "Scene.RenderBegin(0)", "Scene.RenderEnd(0)"}));
}

// The scale is a power of ten that grows with distance: 10 units give 1 and 600 give 100. Zero,
// negative and NaN spacings still give those scales. For an infinite distance only a finite result
// is checked, so the 1e38 in that row is never compared.
TEST(SegmentGrid, ScaleGrowsByTensWithTheCameraDistance)
{
    cRef<cSegmentGrid> grid(new cSegmentGrid("g"));
    struct Case
    {
        const char* name;
        float spacing;
        float distance;
        float scale;
    };
    for (const Case& c : {Case{"near", 1, 10, 1}, Case{"600 units", 1, 600, 100},
                          Case{"zero spacing", 0, 600, 100}, Case{"negative", -3, 10, 1},
                          Case{"not a number", NAN, 10, 1}, Case{"endless", 1, INFINITY, 1e38f}})
    {
        grid->spacing = c.spacing;
        const float s = grid->scaleFor(c.distance);
        if (std::isinf(c.distance))
            EXPECT_TRUE(std::isfinite(s)) << c.name;
        else
            EXPECT_FLOAT_EQ(s, c.scale) << c.name;
    }
}

} // namespace
} // namespace qelt::testing
