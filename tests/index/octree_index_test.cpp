// The octree indices: the visibility octree draws the same segments as the list index from many
// camera poses, entries outside the root cube included; the collision octree answers its queries.
#include "../scene/camera_scene.h"

#include "core/component_type.h"
#include "index/index_collision_octree.h"
#include "index/index_visibility_dummy.h"
#include "index/index_visibility_octree.h"
#include "render/collision_query.h"
#include "render/render_context.h"
#include "scene/segment_collision.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <numbers>
#include <random>

namespace qelt::testing
{
namespace
{

// A segment that draws nothing but writes down each pass it is asked to draw in.
struct cProbeSegment : cSegmentDummy
{
    using cSegmentDummy::cSegmentDummy;
    // Each render call appends the pass it was given, so a probe drawn twice in one pass shows up
    // twice here, and drawn() counts that as not drawn once.
    std::vector<int32_t> passes;
    // Both classes are claimed, so the index offers this probe in the opaque pass and in the
    // blended ones.
    int renderClasses() override { return eRenderPassOpaque | eRenderPassBlended; }
    void render(cRenderContext& context) override { passes.push_back(context.pass); }
};

// CameraScene supplies the scene, world and camera used below. Both indices are made by their
// registered component names, so a name that is not registered yields a null reference.
struct OctreeIndexTest : ::testing::Test, CameraScene
{
    std::vector<cRef<cProbeSegment>> probes;
    cRef<cIndexVisibilityDummy> list =
        makeIndex<cIndexVisibilityDummy>("Component.Index.Visibility.Dummy");
    cRef<cIndexVisibilityOctree> octree =
        makeIndex<cIndexVisibilityOctree>("Component.Index.Visibility.Octree");
    // The list and octree entries of every probe, interleaved. Destroying an entry takes its
    // segment out of that index, as the second test shows when it resets one.
    std::vector<std::unique_ptr<cIndexEntry>> entries;

    // Stops before any scene is built if either index could not be made, because every test here
    // dereferences both.
    void SetUp() override
    {
        ASSERT_TRUE(list);
        ASSERT_TRUE(octree);
        makeCameraScene(false);
        camera->setEnabled(true);
    }
    // Entries are dropped first, while the indices and the scene they point into still exist.
    void TearDown() override { entries.clear(); }

    // The probe is kept alive in probes as well as under world, and the raw pointer returned stays
    // valid for the whole test.
    cProbeSegment* addProbe(const char* name, const cBox3f& local, const cMatrix4f& transform)
    {
        cRef<cProbeSegment> probe(new cProbeSegment(name));
        probe->setLocalBounds(local);
        probe->setTransform(transform);
        world->addChild(probe.get());
        probes.push_back(probe);
        return probe.get();
    }
    // After the first update, when world bounds exist: both indices file every probe.
    void fileProbes()
    {
        // Creating an entry reads the segment's world bounds, so the scene must be updated first.
        // Entries alternate between list and octree, so entry 2k belongs to the list and entry
        // 2k+1 to the octree for probe k.
        scene->update(10);
        for (const cRef<cProbeSegment>& probe : probes)
        {
            entries.emplace_back(list->createEntry(*probe));
            entries.emplace_back(octree->createEntry(*probe));
        }
    }
    // The probes each index asks to draw in the opaque pass, from the camera where it is now.
    std::vector<cSegment*> drawn(cIndexVisibility& index)
    {
        // Clears what the last render wrote, so the counts below reflect only this call.
        for (const cRef<cProbeSegment>& probe : probes)
            probe->passes.clear();
        cRenderContext context;
        camera->aim(context);
        index.render(context);
        std::vector<cSegment*> out;
        for (const cRef<cProbeSegment>& probe : probes)
            if (std::count(probe->passes.begin(), probe->passes.end(), eRenderPassOpaque) == 1)
                out.push_back(probe.get());
        return out;
    }
    void placeCamera(const cMatrix4f& transform)
    {
        camera->setTransform(transform);
        // The update moves the camera's world transform to the new pose before drawn() aims it.
        scene->update(10);
    }
};

TEST_F(OctreeIndexTest, DrawsTheSameSegmentsAsTheListFromManyPoses)
{
    // A fixed seed gives the same 120 probes and 300 poses on every run.
    std::mt19937 random(915);
    std::uniform_real_distribution<float> place(-120, 120);
    std::uniform_real_distribution<float> size(0.5f, 12);
    for (int i = 0; i < 120; ++i)
    {
        const float s = size(random);
        // The height is a quarter of the horizontal range, -30 to 30, so the probes lie in a flat
        // slab around the camera's plane.
        addProbe("probe", {{-s, -s, -s}, {s, s, s}},
                 translationMatrix({place(random), place(random), place(random) / 4}));
    }
    cProbeSegment* beyond =
        addProbe("beyond", {{-5, -5, -5}, {5, 5, 5}}, translationMatrix({7000, 0, 0}));
    cProbeSegment* huge =
        addProbe("huge", {{-6000, -6000, -1}, {6000, 6000, 1}}, translationMatrix({0, 0, -50}));
    addProbe("empty", kEmptyBox, cMatrix4f::identity());
    fileProbes();
    // The far probe, the 12000-wide plane and the empty box are the three kept outside the
    // octree's cube; the 120 random probes all fit inside.
    EXPECT_EQ(octree->outside().size(), 3u);

    std::uniform_real_distribution<float> angle(-std::numbers::pi_v<float>,
                                                std::numbers::pi_v<float>);
    // smallest starts at the largest possible count, so the first pose always lowers it.
    std::size_t smallest = probes.size(), largest = 0;
    for (int pose = 0; pose < 300; ++pose)
    {
        SCOPED_TRACE(pose);
        // A full turn of yaw and a pitch limited to plus or minus a third of pi.
        cMatrix4f transform = toMatrix(rotationAbout({0, 0, 1}, angle(random))) *
                              toMatrix(rotationAbout({1, 0, 0}, angle(random) / 3));
        setTranslation(transform, {place(random), place(random), place(random) / 4});
        placeCamera(transform);
        const std::vector<cSegment*> fromList = drawn(*list);
        // ASSERT stops at the first pose where the two indices disagree, and the trace gives its
        // number.
        ASSERT_EQ(drawn(*octree), fromList);
        smallest = std::min(smallest, fromList.size());
        largest = std::max(largest, fromList.size());
    }
    // These check that the poses vary enough for the comparison to mean something, with neither
    // all probes nor none seen every time.
    EXPECT_LT(smallest, 40u) << "some poses see few probes";
    EXPECT_GT(largest, 40u) << "some poses see many";

    // Looking along +x from the origin: the probe beyond the root cube is drawn, in every pass
    // the list index draws it in.
    placeCamera(toMatrix(rotationAbout({0, 0, 1}, -std::numbers::pi_v<float> / 2)));
    const std::vector<cSegment*> ahead = drawn(*octree);
    EXPECT_NE(std::find(ahead.begin(), ahead.end(), beyond), ahead.end());
    EXPECT_NE(std::find(ahead.begin(), ahead.end(), huge), ahead.end());
    // The probe outside the cube reaches every pass it is asked to draw in, not only the opaque
    // one, in the order the passes ran.
    EXPECT_EQ(beyond->passes, (std::vector<int32_t>{1, 2, 4, 8, 16, 32}));
    EXPECT_EQ(drawn(*list), ahead);
}

TEST_F(OctreeIndexTest, EntriesFollowTheirSegmentsAndLeaveWhenDeleted)
{
    // At y = 50, inside the cube and in front of the camera's default pose.
    cProbeSegment* mover =
        addProbe("mover", {{-1, -1, -1}, {1, 1, 1}}, translationMatrix({0, 50, 0}));
    fileProbes();
    EXPECT_TRUE(octree->outside().empty());
    ASSERT_EQ(drawn(*octree), std::vector<cSegment*>{mover});

    // Moving behind the camera hides it; moving out of the root cube keeps it drawn when seen.
    mover->setTransform(translationMatrix({0, -50, 0}));
    scene->update(10);
    // entries[1] is the mover's octree entry, since entries[0] is its list entry. The scene update
    // must come first, because the entry refiles itself from the new world bounds.
    entries[1]->transformChanged();
    EXPECT_TRUE(drawn(*octree).empty());
    // y = 9000 is outside the cube, so the entry moves to the outside list, and it is still drawn
    // because it is in view.
    mover->setTransform(translationMatrix({0, 9000, 0}));
    scene->update(10);
    entries[1]->transformChanged();
    EXPECT_EQ(octree->outside().size(), 1u);
    EXPECT_EQ(drawn(*octree), std::vector<cSegment*>{mover});

    // Destroying the entry removes it from the outside list, so nothing is left to draw.
    entries[1].reset();
    EXPECT_TRUE(octree->outside().empty());
    EXPECT_TRUE(drawn(*octree).empty());
}

// A segment whose transform went bad (NaN) has no distance to the camera: it sorts as the
// farthest, after the segments that have one, whatever order they were filed in.
TEST_F(OctreeIndexTest, ANaNDistanceSortsAsTheFarthest)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    addProbe("far", {{-1, -1, -1}, {1, 1, 1}}, translationMatrix({0, 30, 0}));
    // The NaN x gives this probe no defined distance. It is filed second on purpose, so a sort
    // that kept filing order would leave it before near and middle.
    addProbe("broken", {{-1, -1, -1}, {1, 1, 1}}, translationMatrix({nan, 20, 0}));
    addProbe("near", {{-1, -1, -1}, {1, 1, 1}}, translationMatrix({0, 10, 0}));
    addProbe("middle", {{-1, -1, -1}, {1, 1, 1}}, translationMatrix({0, 20, 0}));
    fileProbes();
    cRenderContext context;
    camera->aim(context);
    // Rendering the list index sorts its entries by distance to the camera, and entries() shows
    // that order afterwards.
    list->render(context);
    std::vector<std::string> order;
    for (const cIndexEntryVisibilityDummy* entry : list->entries())
        order.push_back(entry->segment().name());
    // The finite distances are 10, 20 and 30, so they come first in that order, and the NaN probe
    // comes last.
    EXPECT_EQ(order, (std::vector<std::string>{"near", "middle", "far", "broken"}));
}

TEST(CollisionOctreeIndex, AnswersLikeTheListIndex)
{
    cRef<cScene> scene(new cScene("S"));
    cRef<cSegmentDummy> world(new cSegmentDummy("World"));
    scene->setWorldRoot(world.get());
    cRef<cSegmentMesh> wall(new cSegmentMesh("wall"));
    // The quad is then moved down to y = -10. The collision segment stand wraps it, and stand is
    // what the queries return.
    wall->setMesh(makeQuad("wall", nullptr, {0, 0, 0}).get());
    wall->setTransform(translationMatrix({0, -10, 0}));
    world->addChild(wall.get());
    cRef<cSegmentCollision> stand(new cSegmentCollision("stand"));
    stand->setSegment(wall.get());
    stand->setEnabled(true);
    world->addChild(stand.get());
    // The world transforms must exist before the entry is created below.
    scene->update(10);

    cRef<cIndexCollision> octree = makeIndex<cIndexCollision>("Component.Index.Collision.Octree");
    ASSERT_TRUE(octree);
    // The component's type name is only the last part of the registered name.
    EXPECT_STREQ(octree->getType().name(), "Octree");
    // The ray starts at y = 0 and spans 20 units down. The wall is at y = -10, so it is hit
    // halfway, and the expected distance is 10 / 20 = 0.5.
    const cRay ray{{0.5f, 0, 0.5f}, {0, -20, 0}};
    const cSphere sphere{{0.5f, -9, 0.5f}, 2};
    cHitRecord none;
    EXPECT_FALSE(octree->rayQuery(ray, none));
    EXPECT_FALSE(octree->sphereQuery(sphere, none));
    // The default record's distance is 1. A query that finds nothing must leave it unchanged.
    EXPECT_EQ(none.distance, 1) << "an empty index leaves the record as it was";

    // Filing stand makes the same two queries hit.
    std::unique_ptr<cIndexEntry> entry(octree->createEntry(*stand));
    ASSERT_NE(entry, nullptr);
    cHitRecord rayHit;
    ASSERT_TRUE(octree->rayQuery(ray, rayHit));
    EXPECT_EQ(rayHit.segment, stand.get());
    EXPECT_NEAR(rayHit.distance, 0.5f, 1e-6f);
    cHitRecord sphereHit;
    ASSERT_TRUE(octree->sphereQuery(sphere, sphereHit));
    EXPECT_EQ(sphereHit.segment, stand.get());
    EXPECT_NEAR(sphereHit.distance, 0.5f, 1e-6f);
    // Removing the entry empties the index again, so the ray misses.
    entry.reset();
    cHitRecord after;
    EXPECT_FALSE(octree->rayQuery(ray, after));
}

} // namespace
} // namespace qelt::testing
