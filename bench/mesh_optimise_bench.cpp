// Mesh optimisation: the whole of optimise on a 200,000-face soup, and the transformed-vertex
// ratio of the scene builder's meshes for two real models, as imported and optimised.
#include "scene/scene.h"
#include "scene/tri_mesh.h"
#include "tools/scene_builder/model_import.h"
#include "tools/scene_builder/scene_archive.h"
#include "tools/scene_builder/scene_assembly.h"

#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <cmath>
#include <filesystem>

using namespace qelt;

namespace
{

cTriMeshVertex corner(float x, float y, const cVector3f& normal)
{
    cTriMeshVertex v;
    v.position = {x, y, std::sin(x * 0.37f) * std::cos(y * 0.23f) * 3.0f};
    v.normal = normal;
    v.colour = 0xFF808080u;
    return v;
}

// A hilly terrain of cells x cells quads as a flat-shaded triangle soup (three vertices per face,
// every fold a crease); every eighth row of cells is split into half-width quads, which leaves
// T-junctions along its borders. About 200,000 faces for 310 cells.
cRef<cTriMesh> terrainSoup(int cells)
{
    cRef<cTriMesh> mesh(new cTriMesh("terrain"));
    cTriMeshFaceGroup& group = mesh->faceGroups.emplace_back();
    group.parts.resize(2);
    auto triangle = [&](float ax, float ay, float bx, float by, float cx, float cy, uint16_t part)
    {
        const cVector3f a = corner(ax, ay, {}).position, b = corner(bx, by, {}).position,
                        c = corner(cx, cy, {}).position;
        const cVector3f n = normalised(cross(b - a, c - a));
        const uint32_t first = uint32_t(mesh->vertices.size());
        mesh->vertices.push_back(corner(ax, ay, n));
        mesh->vertices.push_back(corner(bx, by, n));
        mesh->vertices.push_back(corner(cx, cy, n));
        cTriMeshFace face;
        face.vertices[0] = first;
        face.vertices[1] = first + 1;
        face.vertices[2] = first + 2;
        face.part = part;
        face.edgeFlags = 7;
        group.faces.push_back(face);
    };
    auto quad = [&](float x0, float y0, float x1, float y1, uint16_t part)
    {
        triangle(x0, y0, x1, y0, x1, y1, part);
        triangle(x0, y0, x1, y1, x0, y1, part);
    };
    for (int y = 0; y < cells; ++y)
        for (int x = 0; x < cells; ++x)
        {
            const uint16_t part = uint16_t((x / 16 + y / 16) % 2);
            if (y % 8 == 4)
            {
                quad(float(x), float(y), x + 0.5f, float(y + 1), part);
                quad(x + 0.5f, float(y), float(x + 1), float(y + 1), part);
            }
            else
                quad(float(x), float(y), float(x + 1), float(y + 1), part);
        }
    return mesh;
}

void BM_Optimise200kFaces(benchmark::State& state)
{
    const int mode = int(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        cRef<cTriMesh> mesh = terrainSoup(310);
        const std::size_t faces = mesh->faceGroups.front().faces.size();
        state.ResumeTiming();
        mesh->optimise(mode);
        state.counters["faces_in"] = double(faces);
        state.counters["faces_out"] = double(mesh->faceGroups.front().faces.size());
        state.counters["vertices_out"] = double(mesh->vertices.size());
    }
}
BENCHMARK(BM_Optimise200kFaces)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

// The average number of vertices transformed per triangle through a 16-entry cache, over every
// triangle run of every mesh of the model's scene.
void BM_BuilderAcmr(benchmark::State& state, const char* file, bool optimise)
{
    const std::string path = std::string("/usr/share/assimp/models/") + file;
    if (!std::filesystem::exists(path))
    {
        state.SkipWithError("assimp-testmodels is not installed");
        return;
    }
    double transformed = 0, triangles = 0, vertices = 0;
    for (auto _ : state)
    {
        builder::cSceneFiles files;
        cRef<cScene> scene = builder::newScene(files);
        builder::cImportedModel model;
        builder::cMeshStatistics statistics;
        statistics.optimise = optimise;
        std::string warnings, error;
        if (!builder::importModel(path, model, error) ||
            !builder::addModel(*scene, *scene->worldRoot(), model, files, statistics, warnings,
                               error))
        {
            state.SkipWithError(error.c_str());
            scene->dissolve();
            return;
        }
        transformed = triangles = 0;
        vertices = double(statistics.verticesAfter);
        for (cTriMesh* mesh : scene->meshes())
            for (const cTriMeshPart& part : mesh->faceGroups.front().parts)
                for (std::size_t r = 0; r < part.indexLists[0].size(); ++r)
                {
                    const std::vector<uint16_t>& run = part.indexLists[0][r];
                    if (run.empty())
                        continue;
                    const std::vector<uint32_t> indices(run.begin(), run.end());
                    const std::size_t span =
                        std::size_t(mesh->ranges[r].last - mesh->ranges[r].first + 1);
                    const meshopt_VertexCacheStatistics cache =
                        meshopt_analyzeVertexCache(indices.data(), indices.size(), span, 16, 0, 0);
                    transformed += cache.vertices_transformed;
                    triangles += double(indices.size() / 3);
                }
        scene->dissolve();
    }
    // Crease caps are triangles too (of no area): the vertices transformed in all tell what the
    // caps cost beside what the reordering saves.
    state.counters["acmr"] = triangles > 0 ? transformed / triangles : 0;
    state.counters["transformed"] = transformed;
    state.counters["triangles"] = triangles;
    state.counters["vertices"] = vertices;
}

BENCHMARK_CAPTURE(BM_BuilderAcmr, house_imported, "IFC/AC14-FZK-Haus.ifc", false)
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_BuilderAcmr, house_optimised, "IFC/AC14-FZK-Haus.ifc", true)
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_BuilderAcmr, engine_imported,
                  "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb", false)
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_BuilderAcmr, engine_optimised,
                  "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb", true)
    ->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
