// Ray and sphere tests through the scene: mesh segments carrying queries into their local space
// and back, collision, trigger and pick segments standing for their referenced segment, and
// picking under the pointer through the camera.
#include "scene_fixture.h"

#include "render/collision_query.h"
#include "render/collision_tree.h"
#include "scene/index.h"
#include "scene/segment_collision.h"
#include "scene/segment_pick.h"
#include "scene/segment_trigger.h"

#include <cmath>
#include <numbers>
#include <random>

namespace qelt::testing
{
namespace
{

// A square of side 2 around centre in the plane y = centre.y, its front side facing -y (towards
// a camera at the origin looking along +y).
cRef<cTriMesh> makeWall(const char* name, cVector3f centre = {})
{
    cRef<cTriMesh> mesh = makeQuad(name, nullptr, centre);
    for (cTriMeshFace& face : mesh->faceGroups.front().faces)
        std::swap(face.vertices[1], face.vertices[2]);
    return mesh;
}

struct CollisionTest : ::testing::Test
{
    cRef<cScene> scene{new cScene("S")};
    cRef<cSegmentDummy> world{new cSegmentDummy("World")};
    void SetUp() override { scene->setWorldRoot(world.get()); }

    cSegmentMesh* addWall(const char* name, const cMatrix4f& transform)
    {
        cRef<cSegmentMesh> segment(new cSegmentMesh(name));
        segment->setMesh(makeWall(name).get());
        segment->setTransform(transform);
        world->addChild(segment.get());
        return segment.get();
    }
    // A collision segment of type T standing for target, enabled and in the world.
    template <class T> T* addStandIn(const char* name, cSegment* target)
    {
        cRef<T> segment(new T(name));
        segment->setSegment(target);
        segment->setEnabled(true);
        world->addChild(segment.get());
        return segment.get();
    }
};

// The wall's front faces -y in its own space; each case places it in the world and casts a ray
// and a sphere at it there.
struct cPlacementCase
{
    const char* name;
    cMatrix4f transform;
    cRay ray;
    float t;
    cSphere sphere;
    float fraction;
    cVector3f contact;
    cVector3f normal;
};

TEST_F(CollisionTest, MeshSegmentsCarryQueriesIntoTheirSpaceAndBack)
{
    const cMatrix4f quarterTurnAboutZ =
        toMatrix(rotationAbout({0, 0, 1}, std::numbers::pi_v<float> / 2));
    cMatrix4f turnedAndMoved = quarterTurnAboutZ;
    setTranslation(turnedAndMoved, {5, 0, 0});
    const cPlacementCase cases[] = {
        {"moved",
         translationMatrix({0, 10, 0}),
         {{0.5f, 0, 0}, {0, 20, 0}},
         0.5f,
         {{0.5f, 9, 0.25f}, 2},
         0.5f,
         {0.5f, 10, 0.25f},
         {0, -1, 0}},
        {"scaled_by_3_and_moved",
         scalingMatrix({3, 3, 3}) * translationMatrix({0, 10, 0}),
         {{2.5f, 0, -2.5f}, {0, 40, 0}},
         0.25f,
         {{-2.5f, 8, 2}, 4},
         0.5f,
         {-2.5f, 10, 2},
         {0, -1, 0}},
        // The sphere's radius is carried along x, which the stretch leaves alone.
        {"stretched_along_z",
         scalingMatrix({1, 1, 4}) * translationMatrix({0, 10, 0}),
         {{0.5f, 0, 3.5f}, {0, 10, 0}},
         1,
         {{0, 9.5f, -3}, 1},
         0.5f,
         {0, 10, -3},
         {0, -1, 0}},
        // Turned a quarter about z, the wall stands at x = 5 facing +x.
        {"turned_and_moved",
         turnedAndMoved,
         {{7, 0.5f, 0.5f}, {-4, 0, 0}},
         0.5f,
         {{5.5f, 0.25f, -0.5f}, 1},
         0.5f,
         {5, 0.25f, -0.5f},
         {1, 0, 0}},
    };
    for (const cPlacementCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        cSegmentMesh* wall = addWall(c.name, c.transform);
        scene->update(10);
        cHitRecord ray;
        ASSERT_TRUE(wall->rayTest(c.ray, ray));
        EXPECT_NEAR(ray.distance, c.t, 1e-5f);
        EXPECT_EQ(ray.segment, nullptr) << "a mesh never names itself";
        cHitRecord sphere;
        ASSERT_TRUE(wall->collisionTest(c.sphere, sphere));
        EXPECT_NEAR(sphere.distance, c.fraction, 1e-5f);
        EXPECT_NEAR(sphere.contact.x, c.contact.x, 1e-4f);
        EXPECT_NEAR(sphere.contact.y, c.contact.y, 1e-4f);
        EXPECT_NEAR(sphere.contact.z, c.contact.z, 1e-4f);
        EXPECT_NEAR(sphere.normal.x, c.normal.x, 1e-5f);
        EXPECT_NEAR(sphere.normal.y, c.normal.y, 1e-5f);
        EXPECT_NEAR(sphere.normal.z, c.normal.z, 1e-5f);
        world->removeChild(wall);
    }
}

// The world-bounds pre-test rejects only what the mesh would reject: the same answers as the
// mesh asked directly with the query carried into its space, and far queries never reach it.
TEST_F(CollisionTest, TheBoundsPreTestNeverLosesAHit)
{
    cMatrix4f transform = scalingMatrix({2, 1, 3}) * toMatrix(rotationAbout({1, 1, 0}, 0.7f)) *
                          translationMatrix({4, 10, -2});
    cSegmentMesh* wall = addWall("wall", transform);
    scene->update(10);
    cMatrix4f toLocal;
    ASSERT_TRUE(inverse(wall->worldTransform(), toLocal));
    cTriMesh* mesh = wall->getMesh();
    std::mt19937 random(3);
    std::uniform_real_distribution<float> place(-12, 12);
    int rayHits = 0, sphereHits = 0;
    for (int i = 0; i < 3000; ++i)
    {
        const cVector3f from{place(random) + 4, place(random) + 10, place(random) - 2};
        const cVector3f to{place(random) / 3 + 4, place(random) / 3 + 10, place(random) / 3 - 2};
        const cRay ray{from, to - from};
        cRay local{transformPoint(ray.origin, toLocal), {}};
        local.direction = transformPoint(ray.origin + ray.direction, toLocal) - local.origin;
        cHitRecord direct;
        const bool expected = mesh->intersectRay(local, direct);
        cHitRecord viaSegment;
        ASSERT_EQ(wall->rayTest(ray, viaSegment), expected) << i;
        rayHits += expected;

        const cSphere sphere{from * 0.5f + cVector3f{2, 5, -1}, 1 + std::fabs(place(random)) / 4};
        const cSphere localSphere{
            transformPoint(sphere.centre, toLocal),
            length(transformPoint(sphere.centre + cVector3f{sphere.radius, 0, 0}, toLocal) -
                   transformPoint(sphere.centre, toLocal))};
        cHitRecord directSphere;
        const bool expectedSphere = mesh->intersectSphere(localSphere, directSphere);
        cHitRecord sphereViaSegment;
        ASSERT_EQ(wall->collisionTest(sphere, sphereViaSegment), expectedSphere) << i;
        sphereHits += expectedSphere;
    }
    EXPECT_GT(rayHits, 100);
    EXPECT_GT(sphereHits, 100);

    cHitRecord far;
    EXPECT_FALSE(wall->collisionTest({{400, 0, 0}, 1}, far));
    EXPECT_FALSE(wall->rayTest({{400, 0, 0}, {0, 1000, 0}}, far));
    EXPECT_EQ(far.nodesVisited, 0) << "rejected by the bounds before the tree";
}

TEST_F(CollisionTest, ASingularWorldTransformReportsNoHit)
{
    cSegmentMesh* wall = addWall("wall", scalingMatrix({1, 0, 1}) * translationMatrix({0, 10, 0}));
    scene->update(10);
    cHitRecord hit;
    const cHitRecord before = hit;
    EXPECT_FALSE(wall->rayTest({{0.5f, 0, 0}, {0, 20, 0}}, hit));
    EXPECT_FALSE(wall->collisionTest({{0.5f, 9.5f, 0}, 1}, hit));
    EXPECT_EQ(hit.distance, before.distance);
    EXPECT_EQ(hit.nodesVisited, 0);
}

TEST_F(CollisionTest, TheTreeIsBuiltOnceFromTheMeshAsItWasAtTheFirstQuery)
{
    cSegmentMesh* wall = addWall("wall", translationMatrix({0, 10, 0}));
    scene->update(10);
    cTriMesh* mesh = wall->getMesh();
    EXPECT_EQ(mesh->collisionTree(), nullptr);
    const cRay ray{{0.5f, 0, 0}, {0, 20, 0}};
    cHitRecord first;
    ASSERT_TRUE(wall->rayTest(ray, first));
    ASSERT_NE(mesh->collisionTree(), nullptr);
    EXPECT_EQ(mesh->collisionTree()->faceCount(), 2);
    for (cTriMeshVertex& v : mesh->vertices)
        v.position.y += 100;
    cHitRecord later;
    ASSERT_TRUE(wall->rayTest(ray, later));
    EXPECT_EQ(later.distance, first.distance);
}

TEST_F(CollisionTest, StandInsReportThemselvesThroughTheirIndex)
{
    cSegmentMesh* wall = addWall("wall", translationMatrix({0, 10, 0}));
    cSegmentMesh* nearWall = addWall("near", translationMatrix({0, 5, 0}));
    auto* collision = addStandIn<cSegmentCollision>("collision", wall);
    auto* nearCollision = addStandIn<cSegmentCollision>("nearCollision", nearWall);
    auto* trigger = addStandIn<cSegmentTrigger>("trigger", wall);
    auto* pick = addStandIn<cSegmentPick>("pick", nearWall);
    auto* disabled = addStandIn<cSegmentPick>("disabled", wall);
    disabled->setEnabled(false);
    scene->update(10);

    const cRay ray{{0.5f, 0, 0}, {0, 20, 0}};
    const cSphere sphere{{0.5f, 4, 0.5f}, 2};
    struct cCase
    {
        const char* name;
        cIndexCollision* index;
        cSegmentCollision* expected;
        float t;
        float fraction;
    };
    const cCase cases[] = {
        {"collision_index_nearest_wins", scene->collisionIndex(), nearCollision, 0.25f, 0.5f},
        {"trigger_index", scene->triggerIndex(), trigger, 0.5f, 3},
        {"pick_index", scene->pickIndex(), pick, 0.25f, 0.5f},
    };
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        cHitRecord rayHit;
        ASSERT_TRUE(c.index->rayQuery(ray, rayHit));
        EXPECT_EQ(rayHit.segment, c.expected);
        EXPECT_NEAR(rayHit.distance, c.t, 1e-6f);
        cHitRecord sphereHit;
        sphereHit.distance = 4; // reaches the far wall, 6 away, at 3 radii
        ASSERT_TRUE(c.index->sphereQuery(sphere, sphereHit));
        EXPECT_EQ(sphereHit.segment, c.expected);
        EXPECT_NEAR(sphereHit.distance, c.fraction, 1e-6f);
    }
    EXPECT_NE(collision, nullptr);

    // A disabled stand-in and one without a segment report nothing.
    pick->setEnabled(false);
    cHitRecord none;
    EXPECT_FALSE(scene->pickIndex()->rayQuery(ray, none));
    pick->setEnabled(true);
    pick->setSegment(nullptr);
    EXPECT_FALSE(scene->pickIndex()->rayQuery(ray, none));
    EXPECT_EQ(none.segment, nullptr);
}

TEST_F(CollisionTest, ASegmentReferenceThatLeadsBackReportsNoHit)
{
    cSegmentMesh* wall = addWall("wall", translationMatrix({0, 10, 0}));
    auto* a = addStandIn<cSegmentCollision>("a", wall);
    auto* b = addStandIn<cSegmentCollision>("b", a);
    auto* c = addStandIn<cSegmentCollision>("c", b);
    scene->update(10);
    const cRay ray{{0.5f, 0, 0}, {0, 20, 0}};
    cHitRecord chained;
    ASSERT_TRUE(c->rayTest(ray, chained)) << "a chain without a loop reaches the wall";
    EXPECT_EQ(chained.segment, c);

    a->setSegment(a);
    cHitRecord self;
    EXPECT_FALSE(a->rayTest(ray, self));
    EXPECT_FALSE(a->collisionTest({{0.5f, 9, 0}, 2}, self));
    a->setSegment(c); // a -> c -> b -> a
    cHitRecord loop;
    EXPECT_FALSE(c->rayTest(ray, loop));
    EXPECT_FALSE(scene->collisionIndex()->rayQuery(ray, loop));
    EXPECT_FALSE(scene->collisionIndex()->sphereQuery({{0.5f, 9, 0}, 2}, loop));
    EXPECT_EQ(loop.segment, nullptr);
}

// ---- picking under the pointer -----------------------------------------------------------------

// A camera at the origin looking along +y, pick walls in front of it.
struct PickTest : RecordingRendererTest
{
    cRef<cScene> scene;
    cRef<cSegmentDummy> world;
    cRef<cSegmentCamera> camera;

    void SetUp() override
    {
        RecordingRendererTest::SetUp();
        scene.reset(new cScene("S"));
        world.reset(new cSegmentDummy("World"));
        scene->setWorldRoot(world.get());
        camera.reset(new cSegmentCamera("Camera"));
        world->addChild(camera.get());
        scene->setViewerCamera(camera.get());
    }
    void TearDown() override
    {
        scene.reset();
        world.reset();
        camera.reset();
        RecordingRendererTest::TearDown();
    }
    cSegmentPick* addPick(const char* name, cVector3f centre)
    {
        cRef<cSegmentMesh> wall(new cSegmentMesh(name));
        wall->setMesh(makeWall(name).get());
        wall->setTransform(translationMatrix(centre));
        world->addChild(wall.get());
        cRef<cSegmentPick> pick(new cSegmentPick(std::string(name) + ".pick"));
        pick->setSegment(wall.get());
        pick->setEnabled(true);
        world->addChild(pick.get());
        return pick.get();
    }
};

TEST_F(PickTest, ThePickUnderThePointerBecomesTheHover)
{
    ASSERT_NE(camera->target(), nullptr);
    // At depth 20, a pointer at x = 0.5 (y = 0) looks at 0.5 x tan(fov / 2) x aspect x 20 to the
    // right; one at y = -0.5 (upwards on the screen) at 0.5 x tan(fov / 2) x 20 above.
    const float halfHeight = std::tan(camera->fov() / 2) * 20;
    const float halfWidth = halfHeight * camera->aspect();
    cSegmentPick* centre = addPick("centre", {0, 20, 0});
    cSegmentPick* right = addPick("right", {0.5f * halfWidth, 20, 0});
    cSegmentPick* up = addPick("up", {0, 20, 0.5f * halfHeight});
    cSegmentPick* nearer = addPick("nearer", {-0.5f * halfWidth * 0.5f, 10, 0});
    scene->update(10);

    struct cCase
    {
        const char* name;
        float x, y;
        cSegmentCollision* hover;
    };
    const cCase cases[] = {
        {"centre", 0, 0, centre},
        {"right", 0.5f, 0, right},
        {"up", 0, -0.5f, up},
        {"empty_corner", -0.9f, 0.9f, nullptr},
        // Half the distance, half the offset: the nearer wall covers the same pixel.
        {"nearer", -0.5f, 0, nearer},
        {"centre_again", 0.02f, 0.03f, centre},
    };
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        camera->trackPointer(c.x, c.y, false);
        EXPECT_EQ(camera->hover(), c.hover);
    }
    // A pick behind a nearer one on the same ray is hidden by it.
    cSegmentPick* blocker = addPick("blocker", {0, 5, 0});
    scene->update(10);
    camera->trackPointer(0, 0, false);
    EXPECT_EQ(camera->hover(), blocker);
}

} // namespace
} // namespace qelt::testing
