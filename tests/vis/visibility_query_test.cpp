// Visibility queries: walls hide boxes behind them and nothing else, against a ray-cast picture
// from many poses; the near plane, a camera inside a box and unusable matrices; the hierarchy
// skipping hidden groups whole; the services and the refusal of bad models.
#include "vis_fixture.h"

#include <algorithm>
#include <map>
#include <random>

namespace qelt::testing
{
namespace
{

std::set<std::string> namesOf(const World& world, const std::vector<Thing>& things,
                              const std::vector<DPVS::Object*>& visible)
{
    std::set<std::string> names;
    for (DPVS::Object* object : visible)
        for (std::size_t i = 0; i < world.objects.size(); ++i)
            if (world.objects[i] == object)
                names.insert(things[i].name);
    return names;
}

// A box of half-size h around (x, y, z).
Thing boxAt(const char* name, float x, float y, float z, float h, bool occludes = false)
{
    return {name, {x - h, y - h, z - h}, {x + h, y + h, z + h}, occludes};
}

struct SceneCase
{
    const char* name;
    std::vector<Thing> things;
    std::set<std::string> visible;
};

// The camera at the origin looks down -z.
TEST(VisibilityQuery, WallsHideWhatIsBehindThemOnly)
{
    // The wall fills the middle fifth of the view's width.
    const Thing wall{"wall", {-2, -2, -6}, {2, 2, -5}, true};
    const Thing ceiling{"ceiling", {-100, 3, -100}, {100, 4, 100}, true};
    const SceneCase cases[] = {
        {"a wall hides a box", {wall, boxAt("box", 0, 0, -20, 1)}, {"wall"}},
        {"a box beside the wall is seen", {wall, boxAt("box", 15, 0, -20, 1)}, {"wall", "box"}},
        {"a box in front of the wall is seen", {wall, boxAt("box", 0, 0, -3, 1)}, {"wall", "box"}},
        {"a box reaching past the wall's edge is seen",
         {wall, boxAt("box", 8.5f, 0, -20, 1)},
         {"wall", "box"}},
        {"a box behind the camera is not", {wall, boxAt("box", 0, 0, 20, 1)}, {"wall"}},
        {"a box that does not occlude hides nothing",
         {boxAt("screen", 0, 0, -5, 3), boxAt("box", 0, 0, -20, 1)},
         {"screen", "box"}},
        {"the wall behind a wall is hidden and hides nothing itself",
         {wall, {"wall2", {-2, -2, -9}, {2, 2, -8}, true}, boxAt("box", 0, 0, -20, 1)},
         {"wall"}},
        {"a ceiling crossing the near plane still hides what is above it",
         {ceiling, boxAt("box", 0, 10, -10, 1)},
         {"ceiling"}},
        {"the camera inside a box sees it behind a wall nearer than its sides",
         {{"near wall", {-20, -20, -0.6f}, {20, 20, -0.5f}, true}, boxAt("around", 0, 0, 0, 2)},
         {"near wall", "around"}},
        {"the camera inside an occluding box sees it, and what is inside",
         {boxAt("room", 0, 0, 0, 8, true), boxAt("chair", 0, 0, -4, 1), boxAt("out", 0, 0, -30, 1)},
         {"room", "chair"}},
    };
    for (const SceneCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        World world;
        for (const Thing& thing : c.things)
            world.add(thing);
        Collector collector;
        const std::vector<DPVS::Object*>& visible = world.resolve(collector, DPVS::Matrix4x4{});
        EXPECT_EQ(namesOf(world, c.things, visible), c.visible);
        EXPECT_EQ(std::set<DPVS::Object*>(visible.begin(), visible.end()).size(), visible.size())
            << "each object reported once";
        EXPECT_EQ(collector.begins, 1);
        EXPECT_EQ(collector.ends, 1);
    }
}

// A slab tilted about x reaches from behind the camera to well ahead: the only way it hides the
// box far behind it is drawn cut at the near plane. Dropped, the box is seen; drawn with its
// corners behind the camera mirrored, the box in front of it is lost.
TEST(VisibilityQuery, AnOccluderAcrossTheNearPlaneIsCut)
{
    const float angle = 0.2f;
    DPVS::Matrix4x4 tilt;
    tilt.m[5] = std::cos(angle);
    tilt.m[6] = -std::sin(angle);
    tilt.m[9] = std::sin(angle);
    tilt.m[10] = std::cos(angle);
    const DPVS::Matrix4x4 place = DPVS::multiply(tilt, translation(0, 0, -9.5f));
    struct Case
    {
        const char* name;
        Thing probe;
        bool visible;
    };
    const Case cases[] = {
        {"behind the slab", boxAt("far", 0, 0, -40, 1), false},
        {"between the camera and the slab", boxAt("before", 0, 0, -4, 0.5f), true},
        {"beyond the slab's side", boxAt("aside", 30, 0, -40, 1), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        World world;
        DPVS::Object* slab = world.add({"slab", {-5, -60, -0.25f}, {5, 60, 0.25f}, true}, place);
        DPVS::Object* probe = world.add(c.probe);
        Collector collector;
        world.resolve(collector, DPVS::Matrix4x4{});
        EXPECT_TRUE(collector.saw(slab));
        EXPECT_EQ(collector.saw(probe), c.visible);
    }
}

// Objects whose matrix cannot place them are visible in every query, once each, wherever the
// walls are; the services hear of each once, not every frame.
TEST(VisibilityQuery, UnusableMatricesAreVisibleOnce)
{
    struct Errors : DPVS::Library::Services
    {
        std::vector<std::string> errors;
        void error(const char* message) override { errors.emplace_back(message); }
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        DPVS::Matrix4x4 matrix;
    };
    std::vector<Case> cases;
    cases.push_back({"scaled to nothing", {}});
    cases.back().matrix.m[0] = cases.back().matrix.m[5] = cases.back().matrix.m[10] = 0;
    cases.push_back({"flattened along z", {}});
    cases.back().matrix.m[10] = 0;
    cases.push_back({"a NaN translation", translation(nan, 0, -20)});
    cases.push_back({"an infinite element", {}});
    cases.back().matrix.m[1] = inf;
    cases.push_back({"projective", translation(0, 0, -20)});
    cases.back().matrix.m[3] = 0.5f;

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Errors services;
        ASSERT_TRUE(DPVS::Library::init(0, &services));
        {
            World world;
            // Walls on every side of the camera, so nothing placed is seen past them.
            world.add({"room", {-3, -3, -3}, {3, 3, 3}, true});
            DPVS::Object* broken = world.add({"broken", {-1, -1, -1}, {1, 1, 1}}, c.matrix);
            broken->setObjectToCellMatrix(c.matrix);
            ASSERT_FALSE(broken->hasUsableMatrix());
            for (int frame = 0; frame < 3; ++frame)
            {
                Collector collector;
                const std::vector<DPVS::Object*>& visible =
                    world.resolve(collector, cameraPose({0, 0, 0}, 0.3f * frame, 0));
                EXPECT_EQ(std::count(visible.begin(), visible.end(), broken), 1);
            }
            EXPECT_EQ(services.errors.size(), 1u);
            // Placed again, it is hidden like any other object.
            broken->setObjectToCellMatrix(translation(0, 0, -20));
            Collector collector;
            const std::vector<DPVS::Object*>& visible = world.resolve(collector, DPVS::Matrix4x4{});
            EXPECT_EQ(std::count(visible.begin(), visible.end(), broken), 0);
        }
        DPVS::Library::exit();
    }
}

// Rooms of occluding walls and free boxes from random poses: every box a ray through the picture
// meets first is reported, and the walls hide a good share of the rest.
TEST(VisibilityQuery, NeverHidesWhatRaysSee)
{
    std::mt19937 random(3501);
    std::uniform_real_distribution<float> place(-40, 40);
    std::uniform_real_distribution<float> size(0.3f, 2);
    std::uniform_real_distribution<float> turn(-3.14159f, 3.14159f);
    std::uniform_real_distribution<float> tilt(-0.4f, 0.4f);
    std::vector<Thing> things;
    // A grid of walls, with gaps, that occlude; boxes everywhere between them.
    for (int i = -4; i <= 4; ++i)
        for (int j = -4; j <= 4; ++j)
        {
            if ((i + j) % 3 == 0)
                continue;
            const float x = i * 10.0f, z = j * 10.0f;
            things.push_back({"wall", {x - 4, -3, z - 0.2f}, {x + 4, 3, z + 0.2f}, true});
        }
    for (int n = 0; n < 100; ++n)
    {
        const float s = size(random);
        things.push_back({"box", {0, 0, 0}, {s, s, s}});
        const float x = place(random), y = place(random) / 20, z = place(random);
        things.back().low = {x, y, z};
        things.back().high = {x + s, y + s, z + s};
    }
    World world;
    for (const Thing& thing : things)
        world.add(thing);

    constexpr int kPoses = 8;
    std::size_t seenTotal = 0, reportedTotal = 0;
    for (int pose = 0; pose < kPoses; ++pose)
    {
        SCOPED_TRACE(pose);
        const DPVS::Matrix4x4 camera = cameraPose(
            {place(random), place(random) / 20, place(random)}, turn(random), tilt(random));
        Collector collector;
        const std::vector<DPVS::Object*>& visible = world.resolve(collector, camera);
        const std::set<std::size_t> seen = seenByRays(things, camera, 256, 160);
        for (std::size_t index : seen)
            EXPECT_NE(std::find(visible.begin(), visible.end(), world.objects[index]),
                      visible.end())
                << things[index].name << " " << index << " is seen but was not reported";
        seenTotal += seen.size();
        reportedTotal += visible.size();
    }
    // The frustum alone would report about half of everything each time.
    EXPECT_LT(reportedTotal, things.size() * kPoses / 4) << "the walls hide much";
    EXPECT_GT(seenTotal, kPoses * 5u) << "the poses see something";
}

// Boxes in a block behind a wall: the hierarchy skips them in groups without testing each.
TEST(VisibilityQuery, HiddenGroupsAreSkippedWhole)
{
    World world;
    world.add({"wall", {-30, -30, -6}, {30, 30, -5}, true});
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 20; ++j)
            world.add(boxAt("box", i - 10.0f, j - 10.0f, -40, 0.3f));
    Collector collector;
    EXPECT_EQ(world.resolve(collector, DPVS::Matrix4x4{}).size(), 1u);
    const DPVS::Camera::Statistics& seen = world.camera->statistics();
    EXPECT_LT(seen.objectsTested, 40);
    EXPECT_GT(seen.nodesSkipped, 0);
    EXPECT_EQ(seen.occludersDrawn, 1);

    // Frustum culling alone reports every box; nothing culls at all reports everything.
    struct Mode
    {
        uint32_t properties;
        std::size_t visible;
    };
    for (const Mode mode : {Mode{1, 401}, Mode{0, 401}, Mode{3, 1}})
    {
        world.camera->setParameters(320, 192, mode.properties, 1, 1);
        EXPECT_EQ(world.resolve(collector, DPVS::Matrix4x4{}).size(), mode.visible)
            << "properties " << mode.properties;
    }
    world.camera->setParameters(320, 192, 1, 1, 1);
    EXPECT_EQ(world.resolve(collector, translation(0, 0, -100)).size(), 0u)
        << "frustum culling alone still drops what is behind the camera";
}

TEST(VisibilityQuery, MovingAnObjectMovesItInTheHierarchy)
{
    World world;
    world.add({"wall", {-30, -30, -6}, {30, 30, -5}, true});
    DPVS::Object* mover = world.add(boxAt("mover", 0, 0, -20, 1));
    Collector collector;
    EXPECT_FALSE((world.resolve(collector, DPVS::Matrix4x4{}), collector.saw(mover)));
    mover->setObjectToCellMatrix(translation(0, 0, 17));
    EXPECT_TRUE((world.resolve(collector, DPVS::Matrix4x4{}), collector.saw(mover)));
    mover->setCell(nullptr);
    EXPECT_FALSE((world.resolve(collector, DPVS::Matrix4x4{}), collector.saw(mover)));
    EXPECT_EQ(world.cell->objectCount(), 1);
}

// The camera with no cell, or matrices that cannot be used, says so through the commander.
TEST(VisibilityQuery, ACameraThatCannotLookSaysSo)
{
    World world;
    DPVS::Object* box = world.add(boxAt("box", 0, 0, -20, 1));
    Collector collector;
    DPVS::Matrix4x4 flat;
    flat.m[10] = 0;
    world.resolve(collector, flat);
    EXPECT_TRUE(collector.saw(box)) << "a camera that cannot look sees everything";
    ASSERT_EQ(collector.messages.size(), 1u);
    world.camera->setCell(nullptr);
    world.resolve(collector, DPVS::Matrix4x4{});
    EXPECT_TRUE(collector.visible.empty());
    EXPECT_EQ(collector.messages.size(), 2u);
}

// Library objects take their memory from the services and give all of it back; bad models are
// refused with a message.
TEST(VisibilityLibrary, ServicesAndBadModels)
{
    struct Counting : DPVS::Library::Services
    {
        std::map<void*, std::size_t> live;
        int allocations = 0;
        std::vector<std::string> errors;
        void* allocateMemory(std::size_t bytes) override
        {
            void* p = DPVS::Library::Services::allocateMemory(bytes);
            live[p] = bytes;
            ++allocations;
            return p;
        }
        void releaseMemory(void* memory) override
        {
            EXPECT_EQ(live.erase(memory), 1u) << "released twice or never given";
            DPVS::Library::Services::releaseMemory(memory);
        }
        void error(const char* message) override { errors.emplace_back(message); }
    };
    Counting services;
    EXPECT_FALSE(DPVS::Library::init(1, &services));
    EXPECT_EQ(services.errors.size(), 1u);
    EXPECT_FALSE(DPVS::Library::isInitialised());
    ASSERT_TRUE(DPVS::Library::init(0, &services));
    {
        World world;
        world.add({"wall", {-1, -1, -6}, {1, 1, -5}, true});
        Collector collector;
        world.resolve(collector, DPVS::Matrix4x4{});
        EXPECT_GE(services.allocations, 5) << "cell, camera, object and both models";

        const DPVS::Vector3 points[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        const DPVS::Vector3 unfinite[3] = {{0, 0, 0}, {NAN, 0, 0}, {0, 1, 0}};
        const DPVS::Vector3i good{0, 1, 2}, outside{0, 1, 3}, negative{-1, 1, 2};
        struct Case
        {
            const char* name;
            const DPVS::Vector3* vertices;
            const DPVS::Vector3i* triangle;
            int vertexCount, triangleCount;
        };
        const Case bad[] = {
            {"no triangles", points, &good, 3, 0},
            {"an index past the end", points, &outside, 3, 1},
            {"a negative index", points, &negative, 3, 1},
            {"a vertex that is not finite", unfinite, &good, 3, 1},
            {"no vertices", nullptr, &good, 0, 1},
        };
        for (const Case& c : bad)
        {
            const std::size_t before = services.errors.size();
            EXPECT_EQ(
                DPVS::MeshModel::create(c.vertices, c.triangle, c.vertexCount, c.triangleCount),
                nullptr)
                << c.name;
            EXPECT_EQ(services.errors.size(), before + 1) << c.name;
        }
        EXPECT_EQ(DPVS::OBBModel::create({1, 0, 0}, {0, 1, 1}), nullptr);
        EXPECT_EQ(DPVS::OBBModel::create({0, 0, 0}, {INFINITY, 1, 1}), nullptr);
        EXPECT_EQ(DPVS::Object::create(nullptr), nullptr);
        DPVS::OBBModel* box = DPVS::OBBModel::create({0, 0, 0}, {1, 1, 1});
        world.objects.front()->setWriteModel(box);
        EXPECT_NE(world.objects.front()->getWriteModel(), box) << "a box cannot be a write model";
        box->release();
    }
    DPVS::Library::exit();
    EXPECT_TRUE(services.live.empty()) << services.live.size() << " blocks never released";
}

// Flat convex pairs of triangles become quads; a mesh that closes a volume knows it, so the faces
// it turns away from the eye are left out.
TEST(VisibilityLibrary, MeshModelsMergeQuadsAndKnowWhetherTheyAreClosed)
{
    DPVS::Library::init(0, nullptr);
    const BoxMesh box = boxMesh({0, 0, 0}, {1, 2, 3});
    BoxMesh open = box;
    open.triangles.resize(10);
    BoxMesh split = box; // every triangle with its own three vertices, as meshes with normals are
    split.vertices.clear();
    for (DPVS::Vector3i& t : split.triangles)
    {
        const int base = static_cast<int>(split.vertices.size());
        for (int corner : {t.i, t.j, t.k})
            split.vertices.push_back(box.vertices[static_cast<std::size_t>(corner)]);
        t = {base, base + 1, base + 2};
    }
    BoxMesh folded; // two triangles across an edge, not in one plane
    folded.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}};
    folded.triangles = {{0, 1, 2}, {2, 1, 3}};
    BoxMesh inverted = box;
    for (DPVS::Vector3i& t : inverted.triangles)
        std::swap(t.j, t.k);
    struct Case
    {
        const char* name;
        const BoxMesh& mesh;
        int faces;
        bool closed;
    };
    const Case cases[] = {
        {"a box", box, 6, true},
        {"a box wound the other way", inverted, 6, true},
        {"a box with split vertices", split, 6, true},
        {"a box without its last side", open, 5, false},
        {"a fold", folded, 2, false},
    };
    for (const Case& c : cases)
    {
        DPVS::MeshModel* model = DPVS::MeshModel::create(
            c.mesh.vertices.data(), c.mesh.triangles.data(),
            static_cast<int>(c.mesh.vertices.size()), static_cast<int>(c.mesh.triangles.size()));
        ASSERT_NE(model, nullptr) << c.name;
        EXPECT_EQ(model->faceCount(), c.faces) << c.name;
        EXPECT_EQ(model->isClosed(), c.closed) << c.name;
        if (c.closed)
            for (int f = 0; f < model->faceCount(); ++f)
            {
                // Outwards: from the box's centre towards the face.
                const DPVS::MeshModel::Face& face = model->faces()[f];
                const DPVS::Vector3& p = model->vertices()[face.corners[0]];
                const DPVS::Vector3& n = face.normal;
                EXPECT_GT(n.x * (p.x - 0.5f) + n.y * (p.y - 1) + n.z * (p.z - 1.5f), 0)
                    << c.name << " face " << f;
            }
        model->release();
    }
    DPVS::Library::exit();
}

struct InverseCase
{
    const char* name;
    DPVS::Matrix4x4 matrix;
    bool invertible;
};

TEST(VisibilityLibrary, MatrixInverse)
{
    DPVS::Matrix4x4 scaled = translation(5, -7, 300);
    scaled.m[0] = 1e-3f;
    scaled.m[5] = 2;
    scaled.m[10] = 40;
    DPVS::Matrix4x4 singular;
    singular.m[5] = 0;
    DPVS::Matrix4x4 nearlySingular;
    nearlySingular.m[4] = 1;
    nearlySingular.m[5] = 1e-14f;
    const InverseCase cases[] = {
        {"identity", {}, true},
        {"a camera pose", cameraPose({3, 4, 5}, 0.7f, -0.3f), true},
        {"scaled unevenly and moved", scaled, true},
        {"the projection", perspective(), true},
        {"singular", singular, false},
        {"two rows nearly the same", nearlySingular, false},
        {"not finite", translation(NAN, 0, 0), false},
    };
    for (const InverseCase& c : cases)
    {
        DPVS::Matrix4x4 inverse;
        ASSERT_EQ(DPVS::invert(c.matrix, inverse), c.invertible) << c.name;
        if (!c.invertible)
            continue;
        const DPVS::Matrix4x4 product = DPVS::multiply(c.matrix, inverse);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(product.m[i], i % 5 == 0 ? 1 : 0, 1e-3) << c.name << " element " << i;
    }
}

} // namespace
} // namespace qelt::testing
