// Benchmarks of the mesh collision tree on a 100,000-triangle mesh: building, ray queries (also
// against Embree's single-thread ray query on the same triangles when Embree is present), sphere
// queries, and spheres that a thousand trees reject at their bounds.
#include "render/collision_tree.h"
#include "scene/index.h"
#include "scene/scene.h"
#include "scene/segment_collision.h"
#include "scene/segment_dummy.h"
#include "scene/segment_mesh.h"
#include "scene/tri_mesh.h"

#include <benchmark/benchmark.h>

#ifdef QELT_HAVE_EMBREE
#include <embree3/rtcore.h>
#endif

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace qelt
{
namespace
{

constexpr float kPi = 3.14159265f;

// A bumpy torus of 250 x 200 quads, 100,000 triangles, about 20 units across, front sides out.
struct cTorus
{
    std::vector<cVector3f> positions;
    std::vector<std::uint32_t> faces;

    cTorus()
    {
        constexpr int kAround = 250;
        constexpr int kTube = 200;
        constexpr float kMajor = 7;
        constexpr float kMinor = 3;
        for (int i = 0; i < kAround; ++i)
            for (int j = 0; j < kTube; ++j)
            {
                const float u = 2 * kPi * i / kAround;
                const float v = 2 * kPi * j / kTube;
                const float bump =
                    0.15f * std::sin(7 * u) * std::cos(5 * v) + 0.05f * std::sin(31 * u + 17 * v);
                const float r = kMinor + bump;
                positions.push_back({(kMajor + r * std::cos(v)) * std::cos(u),
                                     (kMajor + r * std::cos(v)) * std::sin(u), r * std::sin(v)});
            }
        const auto at = [](int i, int j)
        { return static_cast<std::uint32_t>((i % kAround) * kTube + (j % kTube)); };
        for (int i = 0; i < kAround; ++i)
            for (int j = 0; j < kTube; ++j)
            {
                // (v2 - v0) x (v1 - v0) points out of the tube.
                faces.insert(faces.end(), {at(i, j), at(i, j + 1), at(i + 1, j)});
                faces.insert(faces.end(), {at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)});
            }
    }

    cCollisionTreeInput input() const
    {
        cCollisionTreeInput in;
        in.positions = positions.data();
        in.positionCount = positions.size();
        in.faces = faces.data();
        in.faceCount = faces.size() / 3;
        return in;
    }
};

const cTorus& torus()
{
    static const cTorus mesh;
    return mesh;
}

const cCollisionTree& torusTree()
{
    static const cCollisionTree* tree = []
    {
        auto* built = new cCollisionTree;
        built->build(torus().input());
        return built;
    }();
    return *tree;
}

cVector3f randomDirection(std::mt19937& random)
{
    std::normal_distribution<float> normal;
    cVector3f d{normal(random), normal(random), normal(random)};
    return d * (1 / std::sqrt(dot(d, d)));
}

// Rays from a shell around the torus towards points near its middle, long enough to cross it,
// as pointer rays reach from the near to the far plane: about nine in ten meet the surface.
std::vector<cRay> pickRays()
{
    std::mt19937 random(15);
    std::uniform_real_distribution<float> spread(-9, 9);
    std::vector<cRay> rays(4096);
    for (cRay& ray : rays)
    {
        ray.origin = randomDirection(random) * 30;
        const cVector3f target{spread(random), spread(random), spread(random) / 3};
        ray.direction = (target - ray.origin) * 2;
    }
    return rays;
}

// Spheres of radius 0.5 (a walking body) centred within 0.6 of the surface.
std::vector<cSphere> bodySpheres()
{
    std::mt19937 random(16);
    std::uniform_int_distribution<std::size_t> vertex(0, torus().positions.size() - 1);
    std::uniform_real_distribution<float> offset(-0.6f, 0.6f);
    std::vector<cSphere> spheres(4096);
    for (cSphere& sphere : spheres)
        sphere = {torus().positions[vertex(random)] +
                      cVector3f{offset(random), offset(random), offset(random)},
                  0.5f};
    return spheres;
}

void BM_CollisionTreeBuild(benchmark::State& state)
{
    const cCollisionTreeInput input = torus().input();
    for (auto _ : state)
    {
        cCollisionTree tree;
        tree.build(input);
        benchmark::DoNotOptimize(tree.nodeCount());
    }
    const cCollisionTree& tree = torusTree();
    state.counters["triangles"] = tree.faceCount();
    state.counters["nodes"] = tree.nodeCount();
    state.counters["references"] = tree.triangleReferenceCount();
    state.counters["depth"] = tree.depth();
}
BENCHMARK(BM_CollisionTreeBuild)->Unit(benchmark::kMillisecond);

// One query per iteration over the shapes in turn (4,096 of them), with the hit fraction and the
// nodes and triangles each query visited as counters named after the shape.
template <typename Shape, typename Query>
void runTreeQueries(benchmark::State& state, const std::vector<Shape>& shapes, Query query,
                    const std::string& shape)
{
    const cCollisionTree& tree = torusTree();
    std::size_t i = 0;
    std::int64_t hits = 0, nodes = 0, triangles = 0;
    for (auto _ : state)
    {
        cHitRecord hit;
        hits += query(tree, shapes[i++ & 4095], hit);
        nodes += hit.nodesVisited;
        triangles += hit.trianglesTested;
        benchmark::DoNotOptimize(hit);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["hit_fraction"] = hits / n;
    state.counters["nodes_per_" + shape] = nodes / n;
    state.counters["triangles_per_" + shape] = triangles / n;
    state.SetItemsProcessed(state.iterations());
}

void BM_CollisionTreeRay(benchmark::State& state)
{
    runTreeQueries(
        state, pickRays(),
        [](const cCollisionTree& tree, const cRay& ray, cHitRecord& hit)
        { return tree.intersectRay(ray, hit); },
        "ray");
}
BENCHMARK(BM_CollisionTreeRay);

void BM_CollisionTreeSphere(benchmark::State& state)
{
    runTreeQueries(
        state, bodySpheres(),
        [](const cCollisionTree& tree, const cSphere& sphere, cHitRecord& hit)
        { return tree.intersectSphere(sphere, hit); },
        "sphere");
}
BENCHMARK(BM_CollisionTreeSphere);

// A thousand small meshes spread over a wide floor, a sphere far from all of them: each answer
// comes from the box test.
void BM_CollisionTreeSphereRejectedByThousandBounds(benchmark::State& state)
{
    std::vector<cCollisionTree> trees(1000);
    for (int t = 0; t < 1000; ++t)
    {
        const float x = 10.0f * (t % 40);
        const float y = 10.0f * (t / 40);
        const std::vector<cVector3f> positions = {
            {x, y, 0}, {x, y + 2, 0}, {x + 2, y, 0}, {x + 2, y + 2, 1}};
        const std::vector<std::uint32_t> faces = {0, 1, 2, 2, 1, 3};
        cCollisionTreeInput input;
        input.positions = positions.data();
        input.positionCount = positions.size();
        input.faces = faces.data();
        input.faceCount = 2;
        trees[t].build(input);
    }
    const cSphere sphere{{205, 125, 30}, 0.5f};
    for (auto _ : state)
    {
        cHitRecord hit;
        bool any = false;
        for (const cCollisionTree& tree : trees)
            any = tree.intersectSphere(sphere, hit) || any;
        benchmark::DoNotOptimize(any);
    }
}
BENCHMARK(BM_CollisionTreeSphereRejectedByThousandBounds)->Unit(benchmark::kMicrosecond);

// The same through a scene: a thousand collision segments in the collision index, each standing
// for a mesh segment of two triangles, and a body sphere far from all of them.
void BM_CollisionIndexSphereRejectedByThousandSegments(benchmark::State& state)
{
    cRef<cScene> scene(new cScene("bench"));
    cRef<cSegmentDummy> world(new cSegmentDummy("World"));
    scene->setWorldRoot(world.get());
    for (int t = 0; t < 1000; ++t)
    {
        cRef<cTriMesh> mesh(new cTriMesh("quad"));
        for (cVector3f p : {cVector3f{0, 0, 0}, {0, 2, 0}, {2, 0, 0}, {2, 2, 1}})
        {
            cTriMeshVertex v;
            v.position = p;
            mesh->vertices.push_back(v);
        }
        cTriMeshFaceGroup& group = mesh->faceGroups.emplace_back();
        group.faces.push_back({{0, 1, 2}, 0, 0});
        group.faces.push_back({{2, 1, 3}, 0, 0});
        cRef<cSegmentMesh> segment(new cSegmentMesh("wall"));
        segment->setMesh(mesh.get());
        segment->setTransform(translationMatrix({10.0f * (t % 40), 10.0f * (t / 40), 0}));
        world->addChild(segment.get());
        cRef<cSegmentCollision> stand(new cSegmentCollision("stand"));
        stand->setSegment(segment.get());
        stand->setEnabled(true);
        world->addChild(stand.get());
    }
    scene->update(10);
    const cSphere sphere{{205, 125, 30}, 0.5f};
    for (auto _ : state)
    {
        cHitRecord hit;
        benchmark::DoNotOptimize(scene->collisionIndex()->sphereQuery(sphere, hit));
    }
}
BENCHMARK(BM_CollisionIndexSphereRejectedByThousandSegments)->Unit(benchmark::kMicrosecond);

#ifdef QELT_HAVE_EMBREE

// The same triangles in an Embree scene built for fast tracing, asked one ray at a time on one
// thread, as the tree is.
class cEmbreeTorus
{
  public:
    cEmbreeTorus()
    {
        device_ = rtcNewDevice("threads=1");
        scene_ = rtcNewScene(device_);
        rtcSetSceneBuildQuality(scene_, RTC_BUILD_QUALITY_HIGH);
        RTCGeometry geometry = rtcNewGeometry(device_, RTC_GEOMETRY_TYPE_TRIANGLE);
        const cTorus& mesh = torus();
        auto* vertices = static_cast<float*>(
            rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                    3 * sizeof(float), mesh.positions.size()));
        for (std::size_t i = 0; i < mesh.positions.size(); ++i)
        {
            vertices[3 * i] = mesh.positions[i].x;
            vertices[3 * i + 1] = mesh.positions[i].y;
            vertices[3 * i + 2] = mesh.positions[i].z;
        }
        auto* indices = static_cast<std::uint32_t*>(
            rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                    3 * sizeof(std::uint32_t), mesh.faces.size() / 3));
        std::copy(mesh.faces.begin(), mesh.faces.end(), indices);
        rtcCommitGeometry(geometry);
        rtcAttachGeometry(scene_, geometry);
        rtcReleaseGeometry(geometry);
        rtcCommitScene(scene_);
    }
    ~cEmbreeTorus()
    {
        rtcReleaseScene(scene_);
        rtcReleaseDevice(device_);
    }

    // The nearest hit over [0, 1] of the ray's parameter; both sides count, as Embree has no
    // back-face test by default.
    bool intersect(const cRay& ray, float& t) const
    {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRayHit query{};
        query.ray.org_x = ray.origin.x;
        query.ray.org_y = ray.origin.y;
        query.ray.org_z = ray.origin.z;
        query.ray.dir_x = ray.direction.x;
        query.ray.dir_y = ray.direction.y;
        query.ray.dir_z = ray.direction.z;
        query.ray.tnear = 0;
        query.ray.tfar = 1;
        query.ray.mask = 0xFFFFFFFFu;
        query.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene_, &context, &query);
        t = query.ray.tfar;
        return query.hit.geomID != RTC_INVALID_GEOMETRY_ID;
    }

  private:
    RTCDevice device_;
    RTCScene scene_;
};

void BM_EmbreeRay(benchmark::State& state)
{
    static const cEmbreeTorus scene;
    const std::vector<cRay> rays = pickRays();
    std::size_t i = 0;
    std::int64_t hits = 0;
    for (auto _ : state)
    {
        float t;
        hits += scene.intersect(rays[i++ & 4095], t);
        benchmark::DoNotOptimize(t);
    }
    state.counters["hit_fraction"] = hits / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmbreeRay);

#endif

} // namespace
} // namespace qelt
