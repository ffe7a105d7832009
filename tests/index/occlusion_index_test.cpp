// The occlusion visibility index in a generated building and town: from many camera poses it
// never leaves out a segment that a ray through the picture meets first, it hides most of what the
// octree draws from the building's middle room, and it makes its entries as their size asks.
#include "../scene/camera_scene.h"
#include "../support/log_capture.h"
#include "../support/ray_box.h"
#include "core/quaternion.h"
#include "index/index_visibility_dpvs.h"
#include "index/index_visibility_octree.h"
#include "platform/system.h"
#include "render/collision_query.h"
#include "render/render_context.h"
#include "tools/scene_builder/box_mesh.h"
#include "tools/scene_builder/large_scene.h"

#include <algorithm>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <set>

namespace qelt::testing
{
namespace
{

// A box segment that draws nothing but writes down each pass it is asked to draw in.
struct cBoxProbe : cSegmentMesh
{
    using cSegmentMesh::cSegmentMesh;
    std::vector<int32_t> passes;
    int classes = eRenderPassOpaque;
    std::vector<cSegment*>* opaqueOrder = nullptr; // not owned; where opaque draws are listed
    int renderClasses() override { return classes; }
    void render(cRenderContext& context) override
    {
        passes.push_back(context.pass);
        if (opaqueOrder != nullptr && context.pass == eRenderPassOpaque)
            opaqueOrder->push_back(this);
    }
};

// A probe without a mesh: a box of bounds only.
struct cBoundsProbe : cSegmentDummy
{
    using cSegmentDummy::cSegmentDummy;
    std::vector<int32_t> passes;
    int renderClasses() override { return eRenderPassOpaque; }
    void render(cRenderContext& context) override { passes.push_back(context.pass); }
};

// The distance along the segment origin + t * direction (t in [0, 1]) to the box, if it meets it.
std::optional<double> hitBox(const cRay& ray, const cBox3f& box)
{
    const double o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const double d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    const double lo[3] = {box.minimum.x, box.minimum.y, box.minimum.z};
    const double hi[3] = {box.maximum.x, box.maximum.y, box.maximum.z};
    return rayEntersBox(o, d, lo, hi, 1);
}

struct OcclusionIndexTest : ::testing::Test, CameraScene
{
    std::vector<cRef<cBoxProbe>> probes;
    cRef<cIndexVisibilityOctree> octree =
        makeIndex<cIndexVisibilityOctree>("Component.Index.Visibility.Octree");
    cRef<cIndexVisibilityDPVS> occlusion =
        makeIndex<cIndexVisibilityDPVS>("Component.Index.Visibility.DPVS");
    std::vector<std::unique_ptr<cIndexEntry>> entries;

    void SetUp() override
    {
        ASSERT_TRUE(octree);
        ASSERT_TRUE(occlusion);
        makeCameraScene(false);
        camera->setEnabled(true);
        camera->setYon(1000);
        camera->setAspect(320.0f / 192);
    }
    void TearDown() override { entries.clear(); }

    void addBoxes(const builder::cGeneratedScene& generated)
    {
        for (const builder::cSceneBox& box : generated.boxes)
        {
            cRef<cBoxProbe> probe(new cBoxProbe(box.name));
            probe->setMesh(builder::boxMesh(box.name, box.low, box.high).get());
            world->addChild(probe.get());
            probes.push_back(probe);
        }
        scene->update(10);
        for (const cRef<cBoxProbe>& probe : probes)
        {
            entries.emplace_back(octree->createEntry(*probe));
            entries.emplace_back(occlusion->createEntry(*probe));
        }
    }
    void placeCamera(cVector3f eye, float yaw, float pitch)
    {
        cMatrix4f transform =
            toMatrix(rotationAbout({1, 0, 0}, pitch)) * toMatrix(rotationAbout({0, 0, 1}, yaw));
        setTranslation(transform, eye);
        camera->setTransform(transform);
        scene->update(10);
    }
    // The probes the index draws in the opaque pass, once each.
    std::set<cSegment*> drawn(cIndexVisibility& index)
    {
        for (const cRef<cBoxProbe>& probe : probes)
            probe->passes.clear();
        cRenderContext context;
        camera->aim(context);
        index.render(context);
        std::set<cSegment*> out;
        for (const cRef<cBoxProbe>& probe : probes)
        {
            const auto times = std::count(probe->passes.begin(), probe->passes.end(),
                                          static_cast<int32_t>(eRenderPassOpaque));
            EXPECT_LE(times, 1) << "drawn twice in one pass";
            if (times == 1)
                out.insert(probe.get());
        }
        return out;
    }
    // The probes that rays through a grid of points across the picture meet first: what a
    // full-resolution picture shows. Only the octree's probes can be in the picture.
    std::set<cSegment*> seenByRays(const std::set<cSegment*>& candidates, int across, int down)
    {
        std::set<cSegment*> seen;
        for (int j = 0; j < down; ++j)
            for (int i = 0; i < across; ++i)
            {
                const float x = (i + 0.5f) / across * 2 - 1, y = (j + 0.5f) / down * 2 - 1;
                const cRay ray = camera->pointerRay(x, y);
                double nearest = 2;
                cSegment* hit = nullptr;
                for (cSegment* segment : candidates)
                    if (const std::optional<double> t = hitBox(ray, segment->worldBounds());
                        t && *t < nearest)
                    {
                        nearest = *t;
                        hit = segment;
                    }
                if (hit != nullptr)
                    seen.insert(hit);
            }
        return seen;
    }
};

struct SceneCase
{
    const char* name;
    builder::cGeneratedScene scene;
    float pitchSpread;
};

TEST_F(OcclusionIndexTest, NeverHidesWhatAPictureShows)
{
    // Small worlds: the picture's reference is a ray per point, and the suite runs under
    // AddressSanitizer.
    for (const SceneCase& c : {SceneCase{"building", builder::buildingScene(25), 0.3f},
                               SceneCase{"town", builder::townScene(25), 0.6f}})
    {
        SCOPED_TRACE(c.name);
        entries.clear();
        for (const cRef<cBoxProbe>& probe : probes)
            world->removeChild(probe.get());
        probes.clear();
        addBoxes(c.scene);
        std::mt19937 random(35);
        std::uniform_real_distribution<float> along(0.2f, c.scene.across - 0.2f);
        std::uniform_real_distribution<float> turn(-std::numbers::pi_v<float>,
                                                   std::numbers::pi_v<float>);
        std::uniform_real_distribution<float> tilt(-c.pitchSpread, c.pitchSpread);
        std::size_t octreeTotal = 0, occlusionTotal = 0;
        for (int pose = 0; pose < 6; ++pose)
        {
            SCOPED_TRACE(pose);
            cVector3f eye{along(random) * c.scene.spacing, along(random) * c.scene.spacing, 1.7f};
            // In the town, in the street beside a lot rather than in a house.
            if (std::string(c.name) == "town")
                eye.y = std::floor(eye.y / c.scene.spacing) * c.scene.spacing + 0.9f;
            placeCamera(eye, turn(random), tilt(random));
            const std::set<cSegment*> fromOctree = drawn(*octree);
            const std::set<cSegment*> fromOcclusion = drawn(*occlusion);
            for (cSegment* segment : seenByRays(fromOctree, 240, 144))
                EXPECT_TRUE(fromOcclusion.count(segment))
                    << segment->name() << " at " << segment->worldBounds().minimum.x << ","
                    << segment->worldBounds().minimum.y << " is seen but was not drawn";
            for (cSegment* segment : fromOcclusion)
                EXPECT_TRUE(fromOctree.count(segment))
                    << segment->name() << " is drawn though outside the view";
            octreeTotal += fromOctree.size();
            occlusionTotal += fromOcclusion.size();
        }
        EXPECT_LT(occlusionTotal, octreeTotal) << "walls hide something";
    }
}

TEST_F(OcclusionIndexTest, HidesMostOfTheBuildingFromTheMiddleRoom)
{
    const builder::cGeneratedScene building = builder::buildingScene(49);
    addBoxes(building);
    const int middle = building.across / 2;
    std::size_t octreeTotal = 0, occlusionTotal = 0;
    for (int quarter = 0; quarter < 4; ++quarter)
    {
        placeCamera(building.eyeAt(middle, middle), quarter * std::numbers::pi_v<float> / 2 + 0.3f,
                    0);
        octreeTotal += drawn(*octree).size();
        occlusionTotal += drawn(*occlusion).size();
    }
    EXPECT_GT(octreeTotal, 200u);
    EXPECT_LE(occlusionTotal * 5, octreeTotal)
        << "the occlusion index draws " << occlusionTotal << " of the octree's " << octreeTotal;
}

// Both indices draw nearest first by the centre of the bounds, so what the occlusion index draws
// comes in the order the octree draws the same segments: the same picture where surfaces meet at
// one depth. Rooms repeat, so many segments lie at the same distance; their order is the order in
// which they joined, the same in both.
TEST_F(OcclusionIndexTest, DrawsWhatItFindsInTheOctreesOrder)
{
    const builder::cGeneratedScene building = builder::buildingScene(25);
    addBoxes(building);
    std::vector<cSegment*> order;
    for (const cRef<cBoxProbe>& probe : probes)
        probe->opaqueOrder = &order;
    const auto drawOrder = [&](cIndexVisibility& index)
    {
        order.clear();
        cRenderContext context;
        camera->aim(context);
        index.render(context);
        return order;
    };
    const struct
    {
        int i, j;
        float yaw;
    } poses[] = {{2, 2, 0.3f}, {0, 0, -0.8f}, {4, 1, 2.5f}, {1, 3, 3.1f}};
    for (const auto& pose : poses)
    {
        SCOPED_TRACE(std::to_string(pose.i) + "," + std::to_string(pose.j));
        const cVector3f eye = building.eyeAt(pose.i, pose.j);
        placeCamera(eye, pose.yaw, 0);
        const std::vector<cSegment*> fromOctree = drawOrder(*octree);
        const std::vector<cSegment*> fromOcclusion = drawOrder(*occlusion);
        ASSERT_FALSE(fromOcclusion.empty());
        const std::set<cSegment*> found(fromOcclusion.begin(), fromOcclusion.end());
        std::vector<cSegment*> octreeOfFound;
        for (cSegment* segment : fromOctree)
            if (found.count(segment))
                octreeOfFound.push_back(segment);
        EXPECT_EQ(octreeOfFound, fromOcclusion);
        float last = 0;
        for (cSegment* segment : fromOctree)
        {
            const cBox3f& box = segment->worldBounds();
            const cVector3f d = (box.minimum + box.maximum) * 0.5f - eye;
            EXPECT_GE(dot(d, d), last) << segment->name() << " drawn before a nearer one";
            last = dot(d, d);
        }
    }
}

// Which entry and which models a segment gets, and the passes it is drawn in.
TEST_F(OcclusionIndexTest, EntriesByKindAndSize)
{
    const bool debugWas = platform::debugOutputEnabled();
    platform::setDebugOutputEnabled(true);
    cLogCapture log;
    struct Case
    {
        const char* name;
        cVector3f half;
        int classes;
        bool meshModel, writeModel;
    };
    const Case cases[] = {
        {"small", {0.5f, 0.5f, 0.5f}, eRenderPassOpaque, false, false},
        {"large", {5, 0.1f, 1.5f}, eRenderPassOpaque, true, true},
        {"large and blended only", {5, 0.1f, 1.5f}, eRenderPassBlended, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        cRef<cBoxProbe> probe(new cBoxProbe(c.name));
        probe->classes = c.classes;
        probe->setMesh(builder::boxMesh(c.name, {-c.half.x, -c.half.y, -c.half.z}, c.half).get());
        probe->setTransform(translationMatrix({0, 20, 0}));
        world->addChild(probe.get());
        scene->update(10);
        std::unique_ptr<cIndexEntry> entry(occlusion->createEntry(*probe));
        auto* placed = dynamic_cast<cIndexEntryVisibilityDPVS*>(entry.get());
        ASSERT_NE(placed, nullptr);
        EXPECT_EQ(dynamic_cast<DPVS::MeshModel*>(placed->object()->getTestModel()) != nullptr,
                  c.meshModel);
        EXPECT_EQ(placed->object()->getWriteModel() != nullptr, c.writeModel);
        // It follows its segment.
        probe->setTransform(translationMatrix({0, 20, 7}));
        scene->update(10);
        entry->transformChanged();
        EXPECT_EQ(placed->object()->getObjectToCellMatrix().m[14], 7);
        world->removeChild(probe.get());
    }

    // A large segment without triangles is tested by its box, with the debug line; one without
    // a usable box is drawn every frame, after the others; a camera gets a plain entry.
    cRef<cBoundsProbe> meshless(new cBoundsProbe("meshless"));
    meshless->setLocalBounds({{-5, -5, -5}, {5, 5, 5}});
    meshless->setTransform(translationMatrix({0, 30, 0}));
    cRef<cBoundsProbe> boundless(new cBoundsProbe("boundless"));
    boundless->setLocalBounds(kEmptyBox);
    world->addChild(meshless.get());
    world->addChild(boundless.get());
    scene->update(10);
    std::unique_ptr<cIndexEntry> meshlessEntry(occlusion->createEntry(*meshless));
    std::unique_ptr<cIndexEntry> boundlessEntry(occlusion->createEntry(*boundless));
    std::unique_ptr<cIndexEntry> cameraEntry(occlusion->createEntry(*camera));
    EXPECT_NE(dynamic_cast<cIndexEntryVisibilityDPVS*>(meshlessEntry.get()), nullptr);
    EXPECT_NE(dynamic_cast<cIndexEntryVisibilityDPVSNoSort*>(boundlessEntry.get()), nullptr);
    ASSERT_NE(cameraEntry, nullptr);
    EXPECT_EQ(typeid(*cameraEntry), typeid(cIndexEntry));
    const std::vector<std::string> texts = log.texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Failed to make DPVS model\n"), 1);

    cRenderContext context;
    camera->aim(context);
    occlusion->render(context);
    EXPECT_EQ(meshless->passes, (std::vector<int32_t>{1, 2, 4, 8, 16, 32}));
    EXPECT_EQ(boundless->passes, (std::vector<int32_t>{1, 2, 4, 8, 16, 32}));
    ASSERT_EQ(occlusion->drawn().size(), 2u);
    EXPECT_EQ(occlusion->drawn().back(), boundlessEntry.get());

    // Moved behind the camera, it is not drawn.
    meshless->setTransform(translationMatrix({0, -30, 0}));
    scene->update(10);
    meshlessEntry->transformChanged();
    meshless->passes.clear();
    occlusion->render(context);
    EXPECT_TRUE(meshless->passes.empty());

    // Entries leave the index when their segments do.
    boundlessEntry.reset();
    boundless->passes.clear();
    occlusion->render(context);
    EXPECT_TRUE(boundless->passes.empty());
    meshlessEntry.reset();
    occlusion->render(context);
    EXPECT_TRUE(occlusion->drawn().empty());
    platform::setDebugOutputEnabled(debugWas);
}

// A scene asked for the occlusion index files its segments there from the next update on; a type
// that makes no visibility index leaves the index as it was.
TEST(OcclusionIndexScene, AScenePutsItsSegmentsInTheIndexItIsGiven)
{
    cRef<cScene> scene(new cScene("S"));
    cRef<cSegmentDummy> world(new cSegmentDummy("World"));
    scene->setWorldRoot(world.get());
    cRef<cBoxProbe> wall(new cBoxProbe("wall"));
    wall->setMesh(builder::boxMesh("wall", {-5, 10, 0}, {5, 10.2f, 3}).get());
    world->addChild(wall.get());
    scene->update(10);
    cIndexVisibility* before = scene->visibilityIndex();
    ASSERT_NE(wall->indexEntry(), nullptr);

    for (const char* refused : {"Component.Index.Collision.Octree", "Component.Nothing"})
    {
        EXPECT_FALSE(scene->useVisibilityIndex(refused)) << refused;
        EXPECT_EQ(scene->visibilityIndex(), before) << refused;
    }
    ASSERT_TRUE(scene->useVisibilityIndex("Component.Index.Visibility.DPVS"));
    EXPECT_STREQ(scene->visibilityIndex()->getType().name(), "DPVS");
    scene->update(11);
    auto* entry = dynamic_cast<cIndexEntryVisibilityDPVS*>(wall->indexEntry());
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(entry->object()->getWriteModel(), nullptr) << "a wall hides what is behind it";
    scene->dissolve();
}

// The library's errors and messages reach the debug channel with the index's prefixes.
TEST(OcclusionIndexServices, ErrorsAndMessagesAreDebugLines)
{
    const bool debugWas = platform::debugOutputEnabled();
    platform::setDebugOutputEnabled(true);
    cLogCapture log;
    cDPVSServices services;
    services.error("something went wrong");
    // A camera in no cell says so through the commander.
    DPVS::Camera* camera = DPVS::Camera::create();
    std::vector<cIndexEntry*> visible;
    cDPVSCommander commander(visible);
    camera->resolveVisibility(&commander);
    camera->release();
    EXPECT_EQ(log.texts(),
              (std::vector<std::string>{
                  "DPVS Error: something went wrong\n",
                  "cDPVSComamnder message: the camera is in no cell; nothing is visible\n"}));
    EXPECT_TRUE(visible.empty());
    platform::setDebugOutputEnabled(debugWas);
}

} // namespace
} // namespace qelt::testing
