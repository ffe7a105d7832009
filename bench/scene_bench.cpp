// The scene model's costs: reading a large scene stream of meshes and segments, one update of
// many static or moving segments, and submitting one mesh part to the renderer (the null one, so
// the renderer's own work is excluded).
#include "core/stream_load.h"
#include "core/stream_save.h"
#include "render/render_context.h"
#include "render/renderer_loader.h"
#include "scene/material.h"
#include "scene/scene.h"
#include "scene/scene_loader.h"
#include "scene/segment_dummy.h"
#include "scene/segment_mesh.h"
#include "scene/tri_mesh.h"
#include "tests/support/file_buffer.h"

#include <benchmark/benchmark.h>

namespace
{

using namespace qelt;

// A mesh of a grid of vertices with its triangles and edge lists, about 200 KB stored.
cRef<cTriMesh> makeGridMesh(cMaterial* material, int side)
{
    cRef<cTriMesh> mesh(new cTriMesh("grid"));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            cTriMeshVertex v;
            v.position = {float(x), float(y), 0};
            v.normal = {0, 0, 1};
            v.texCoordCount = 1;
            v.texCoords[0] = {x / float(side), y / float(side)};
            mesh->vertices.push_back(v);
        }
    mesh->ranges.push_back({0, side * side - 1});
    cTriMeshFaceGroup& group = mesh->faceGroups.emplace_back();
    cTriMeshPart& part = group.parts.emplace_back();
    std::vector<uint16_t> triangles, lines;
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x)
        {
            const uint16_t a = uint16_t(y * side + x), b = uint16_t(a + 1), c = uint16_t(a + side),
                           d = uint16_t(c + 1);
            group.faces.push_back({{a, b, d}, 0, 0});
            group.faces.push_back({{a, d, c}, 0, 0});
            triangles.insert(triangles.end(), {a, b, d, a, d, c});
            lines.insert(lines.end(), {a, b, a, c});
        }
    part.indexLists[0] = {triangles};
    part.indexLists[1] = {lines};
    mesh->vertexFormat = eVertexPosition | eVertexNormal | eVertexTex0;
    mesh->partMaterials.push_back({cRef<cMaterial>(material), 1});
    return mesh;
}

// A scene of count mesh segments, each with a mesh of its own, under one root.
cRef<cScene> makeScene(int count, int side)
{
    cRef<cScene> scene(new cScene("bench"));
    cRef<cSegmentDummy> world(new cSegmentDummy("World"));
    scene->setWorldRoot(world.get());
    cRef<cMaterial> material(new cMaterial("m"));
    for (int i = 0; i < count; ++i)
    {
        cRef<cSegmentMesh> segment(new cSegmentMesh("s"));
        segment->setMesh(makeGridMesh(material.get(), side).get());
        segment->setTransform(translationMatrix({float(i % 100), float(i / 100), 0}));
        world->addChild(segment.get());
    }
    return scene;
}

void readLargeSceneStream(benchmark::State& state)
{
    std::vector<uint8_t> bytes;
    {
        const cRef<cScene> scene = makeScene(125, 64); // about 50 MB
        testing::cFileBuffer file;
        {
            cStreamSave writer(file);
            writer.writeComponent(scene.get());
        }
        bytes = std::move(file.bytes);
        scene->dissolve();
    }
    for (auto _ : state)
    {
        testing::cFileBuffer file(bytes);
        cStreamLoad reader(file);
        std::string error;
        cRef<cScene> scene = readScene(reader, error);
        if (!scene)
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(scene.get());
        scene->dissolve();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.counters["MB"] = double(bytes.size()) / 1e6;
}
BENCHMARK(readLargeSceneStream)->Unit(benchmark::kMillisecond)->Iterations(3);

// Segments without meshes: the walk itself, transforms only where something moved.
void updateSegments(benchmark::State& state)
{
    const bool moving = state.range(1) != 0;
    cRef<cScene> scene(new cScene("bench"));
    cRef<cSegmentDummy> world(new cSegmentDummy("World"));
    scene->setWorldRoot(world.get());
    std::vector<cSegmentDummy*> segments;
    for (int64_t i = 0; i < state.range(0); ++i)
    {
        cRef<cSegmentDummy> group(new cSegmentDummy("g"));
        world->addChild(group.get());
        segments.push_back(group.get());
    }
    scene->update(16);
    float t = 0;
    for (auto _ : state)
    {
        if (moving)
        {
            t += 0.01f;
            for (cSegmentDummy* segment : segments)
                segment->setTransform(translationMatrix({t, 0, 0}));
        }
        scene->update(16);
    }
    scene->dissolve();
}
BENCHMARK(updateSegments)->Args({10000, 0})->Args({1000, 1})->Unit(benchmark::kMicrosecond);

// One part drawn in the opaque pass through the null renderer.
void submitMeshPart(benchmark::State& state)
{
    setRenderer("none");
    cRef<cScene> scene(new cScene("bench"));
    cRef<cMaterial> material(new cMaterial("m"));
    cRef<cTriMesh> mesh = makeGridMesh(material.get(), 16);
    cRenderContext context;
    context.pass = eRenderPassOpaque;
    mesh->draw(context);
    for (auto _ : state)
        mesh->draw(context);
    mesh.reset();
    scene->dissolve();
}
BENCHMARK(submitMeshPart)->Unit(benchmark::kNanosecond);

} // namespace
