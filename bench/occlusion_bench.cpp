// The visibility indices in generated scenes: CPU time of a frame's index work (finding and
// asking the visible segments to draw, which here costs nothing) and the segments drawn, for the
// list, octree and occlusion indices, in a building of about 1,000 rooms (about 13,000 segments),
// a town of about 1,000 houses and a building of 4 rooms. The occlusion index also reports its
// library's own resolve time.
#include "index/index_visibility_dpvs.h"
#include "index/index_visibility_dummy.h"
#include "index/index_visibility_octree.h"
#include "core/quaternion.h"
#include "render/render_context.h"
#include "scene/scene.h"
#include "scene/segment_camera.h"
#include "scene/segment_dummy.h"
#include "scene/segment_mesh.h"
#include "tools/scene_builder/box_mesh.h"
#include "tools/scene_builder/large_scene.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace qelt
{
namespace
{

// A box segment whose drawing only counts itself.
struct cCountingBox : cSegmentMesh
{
    using cSegmentMesh::cSegmentMesh;
    // Shared by every box and every benchmark; frames() zeroes it before its loop and divides it
    // by the number of frames, so "drawn" is the average number of box draws per frame.
    static inline int64_t draws = 0;
    int renderClasses() override { return eRenderPassOpaque; }
    void render(cRenderContext& context) override
    {
        // Only draws in the opaque pass are counted, so a box asked to render in some other pass
        // does not add to the count.
        if (context.pass == eRenderPassOpaque)
            ++draws;
    }
};

// Picks which visibility index cWorld builds over the same boxes.
enum eKind
{
    eList,
    eOctree,
    eOcclusion,
};

// Owns everything one benchmark needs: the scene with its camera and boxes, the chosen index with
// one entry per box, and 64 camera poses to cycle through.
struct cWorld
{
    cRef<cScene> scene{new cScene("S")};
    cRef<cSegmentDummy> root{new cSegmentDummy("World")};
    cRef<cSegmentCamera> camera{new cSegmentCamera("Camera")};
    std::vector<cRef<cCountingBox>> boxes;
    cRef<cIndexVisibility> index;
    // Each entry belongs to one box and was created by index; the destructor empties this list
    // before any member is destroyed.
    std::vector<std::unique_ptr<cIndexEntry>> entries;
    std::vector<cMatrix4f> poses;

    cWorld(const builder::cGeneratedScene& generated, eKind kind)
    {
        scene->setWorldRoot(root.get());
        camera->setEnabled(true);
        camera->setYon(2000);
        camera->setAspect(4.0f / 3);
        root->addChild(camera.get());
        for (const builder::cSceneBox& box : generated.boxes)
        {
            cRef<cCountingBox> segment(new cCountingBox(box.name));
            segment->setMesh(builder::boxMesh(box.name, box.low, box.high).get());
            root->addChild(segment.get());
            boxes.push_back(segment);
        }
        // The scene is updated once after all boxes are added and before any entry is created, so
        // each box has been through an update when the index takes it in.
        scene->update(10);
        if (kind == eList)
            index = cRef<cIndexVisibility>(new cIndexVisibilityDummy("list"));
        else if (kind == eOctree)
            index = cRef<cIndexVisibility>(new cIndexVisibilityOctree("octree"));
        else
            index = cRef<cIndexVisibility>(new cIndexVisibilityDPVS("occlusion"));
        for (const cRef<cCountingBox>& box : boxes)
            entries.emplace_back(index->createEntry(*box));
        // Eye-height poses in rooms or streets all over, looking every way.
        std::mt19937 random(35);
        // The fixed seed gives the same 64 poses on every run and for every index kind, so the
        // three indices are measured on the same views.
        std::uniform_int_distribution<int> place(0, generated.across - 1);
        std::uniform_real_distribution<float> turn(0, 2 * std::numbers::pi_v<float>);
        for (int i = 0; i < 64; ++i)
        {
            cVector3f eye = generated.eyeAt(place(random), place(random));
            // Same offset as the scene writer uses: for an assumed spacing of 20, the eye moves 20
            // / 2 - 0.9 = 9.1 back along y from the lot's eye point.
            if (generated.spacing > 10) // the town: in the street in front of the lot
                eye.y -= generated.spacing / 2 - 0.9f;
            // A random heading about z, then the eye as translation; the rotation is built first
            // because setTranslation only replaces the position.
            cMatrix4f pose = toMatrix(rotationAbout({0, 0, 1}, turn(random)));
            setTranslation(pose, eye);
            poses.push_back(pose);
        }
    }
    ~cWorld() { entries.clear(); }
};

// Only the index's render is timed: choosing the pose, updating the scene and aiming the camera
// happen with timing paused.
void frames(benchmark::State& state, const builder::cGeneratedScene& generated, eKind kind)
{
    cWorld world(generated, kind);
    cRenderContext context;
    std::size_t frame = 0;
    int64_t frameCount = 0;
    double resolveSeconds = 0;
    cCountingBox::draws = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        // Cycles through the poses: the 65th frame uses pose 0 again.
        world.camera->setTransform(world.poses[frame++ % world.poses.size()]);
        world.scene->update(10);
        world.camera->aim(context);
        state.ResumeTiming();
        world.index->render(context);
        ++frameCount;
        // The cast is done only for the occlusion kind, whose index is the one built as
        // cIndexVisibilityDPVS; its camera's statistics give that frame's resolve time, summed
        // here.
        if (kind == eOcclusion)
            resolveSeconds += static_cast<cIndexVisibilityDPVS*>(world.index.get())
                                  ->camera()
                                  ->statistics()
                                  .seconds;
    }
    state.counters["segments"] = static_cast<double>(world.boxes.size());
    // For example 130,000 counted draws over 100 frames report 1,300 drawn per frame.
    state.counters["drawn"] =
        static_cast<double>(cCountingBox::draws) / static_cast<double>(frameCount);
    if (kind == eOcclusion)
        state.counters["resolve_ms"] = resolveSeconds * 1000 / static_cast<double>(frameCount);
}

// Each generated scene is built once, on first use, and shared by the list, octree and occlusion
// benchmarks that use it.
const builder::cGeneratedScene& building1000()
{
    static const builder::cGeneratedScene scene = builder::buildingScene(1000);
    return scene;
}
const builder::cGeneratedScene& town1000()
{
    static const builder::cGeneratedScene scene = builder::townScene(1000);
    return scene;
}
const builder::cGeneratedScene& building4()
{
    static const builder::cGeneratedScene scene = builder::buildingScene(4);
    return scene;
}

void BM_Building_List(benchmark::State& s)
{
    frames(s, building1000(), eList);
}
void BM_Building_Octree(benchmark::State& s)
{
    frames(s, building1000(), eOctree);
}
void BM_Building_Occlusion(benchmark::State& s)
{
    frames(s, building1000(), eOcclusion);
}
void BM_Town_List(benchmark::State& s)
{
    frames(s, town1000(), eList);
}
void BM_Town_Octree(benchmark::State& s)
{
    frames(s, town1000(), eOctree);
}
void BM_Town_Occlusion(benchmark::State& s)
{
    frames(s, town1000(), eOcclusion);
}
void BM_SmallBuilding_Octree(benchmark::State& s)
{
    frames(s, building4(), eOctree);
}
void BM_SmallBuilding_Occlusion(benchmark::State& s)
{
    frames(s, building4(), eOcclusion);
}

BENCHMARK(BM_Building_List)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Building_Octree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Building_Occlusion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Town_List)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Town_Octree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Town_Occlusion)->Unit(benchmark::kMillisecond);
// The four-room building is reported in microseconds, its frames being far cheaper than the large
// scenes'.
BENCHMARK(BM_SmallBuilding_Octree)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmallBuilding_Occlusion)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace qelt
