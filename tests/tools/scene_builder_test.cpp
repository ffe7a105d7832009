// The scene builder: real model files in, archives whose scene the engine's reader takes back.
#include "core/archive.h"
#include "core/file_memory.h"
#include "core/matrix.h"
#include "core/stream_load.h"
#include "core/stream_save.h"
#include "index/index_visibility_dummy.h"
#include "input/controller.h"
#include "render/collision_query.h"
#include "scene/material.h"
#include "scene/scene.h"
#include "scene/scene_loader.h"
#include "scene/segment_camera.h"
#include "scene/segment_mesh.h"
#include "scene/tri_mesh.h"
#include "tests/support/file_buffer.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"
#include "tools/scene_builder/scene_assembly.h"
#include "tools/scene_builder/scene_build.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace qelt
{
namespace
{

using testing::cTempFolder;

// Scenes read here get the viewer's visibility index, so the test sees what the viewer draws from.
[[maybe_unused]] const cComponentType& visibilityIndexType = cIndexVisibilityDummy::staticType();

const std::string kModels = "/usr/share/assimp/models/";

// An archive opened as the viewer opens it, with its scene read back.
struct cBuiltScene
{
    std::vector<uint8_t> archive;
    cArchiveIndex index;
    cRef<cScene> scene;
    std::vector<uint8_t> core;

    bool has(const std::string& name) const { return index.find(name) != nullptr; }

    std::vector<uint8_t> entry(const std::string& name) const
    {
        const cArchiveIndex::Entry* e = index.find(name);
        if (!e)
            return {};
        return {archive.begin() + e->offset, archive.begin() + e->offset + e->size};
    }
};

std::unique_ptr<cBuiltScene> build(const std::vector<std::string>& models, std::string* warnings)
{
    auto built = std::make_unique<cBuiltScene>();
    builder::cBuildRequest request;
    request.models = models;
    std::string ignored, error;
    if (!builder::buildSceneArchive(request, built->archive, warnings ? *warnings : ignored, error))
    {
        ADD_FAILURE() << error;
        return nullptr;
    }
    cFileMemory file(built->archive.data(), built->archive.size());
    EXPECT_TRUE(built->index.build(file, nullptr, &error)) << error;
    built->core = built->entry("core.dat");
    cFileMemory core(built->core.data(), built->core.size());
    cStreamLoad reader(core);
    cSceneFileHeader header;
    EXPECT_TRUE(readSceneHeader(reader, header, error)) << error;
    EXPECT_TRUE(header.playOnStart);
    built->scene = readScene(reader, error);
    EXPECT_TRUE(built->scene) << error;
    if (built->scene)
        built->scene->makeCurrent(); // handed over, as the viewer does
    return built;
}

std::vector<cSegmentMesh*> meshSegments(cScene& scene)
{
    std::vector<cSegmentMesh*> result;
    for (cSegment* segment : scene.segments())
        if (auto* mesh = dynamic_cast<cSegmentMesh*>(segment); mesh && mesh->getMesh())
            result.push_back(mesh);
    return result;
}

// What every built scene must satisfy for the engine to draw it.
void expectDrawable(const cBuiltScene& built)
{
    cScene& scene = *built.scene;
    ASSERT_NE(scene.worldRoot(), nullptr);
    ASSERT_NE(scene.viewerCamera(), nullptr);
    for (int i = 0; i < eBuiltinCount; ++i)
        EXPECT_NE(scene.builtinMaterial(i), nullptr) << "style material " << i;
    const std::vector<cSegmentMesh*> meshes = meshSegments(scene);
    ASSERT_FALSE(meshes.empty());
    for (cSegmentMesh* segment : meshes)
    {
        cTriMesh& mesh = *segment->getMesh();
        EXPECT_FALSE(mesh.broken()) << mesh.name();
        for (const cVertexRange& range : mesh.ranges)
            EXPECT_LE(range.last - range.first + 1, cTriMesh::kMaxRangeVertices);
        for (const cTriMeshPartMaterial& part : mesh.partMaterials)
        {
            ASSERT_NE(part.material, nullptr);
            // Every texture a material names travels in the archive.
            for (const auto& [parameter, texture] : part.material->renderMaterial().textures)
                EXPECT_TRUE(built.has(texture.textureName))
                    << parameter << " names " << texture.textureName;
        }
    }
}

TEST(SceneBuilder, BuildsRealModelsIntoScenesTheEngineReads)
{
    struct Case
    {
        const char* name;
        std::string model;
        bool textured; // at least one material carries a texture
    };
    const Case cases[] = {
        {"Collada duck", kModels + "Collada/duck.dae", true},
        {"IFC house", kModels + "IFC/AC14-FZK-Haus.ifc", false},
        {"glTF binary with its texture inside",
         kModels + "glTF2/BoxTextured-glTF-Binary/BoxTextured.glb", true},
        {"OBJ with textures named .\\name.jpg", kModels + "OBJ/spider.obj", true},
        {"3DS", kModels + "3DS/cube_with_diffuse_texture.3DS", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<cBuiltScene> built = build({c.model}, nullptr);
        ASSERT_TRUE(built);
        expectDrawable(*built);
        bool textured = false;
        for (cMaterial* material : built->scene->materials())
            textured |= material->renderMaterial().textures.count("tBAS") > 0;
        EXPECT_EQ(textured, c.textured);
        // The scene read back writes the same bytes: nothing was lost on the way.
        cFileBuffer again;
        {
            cStreamSave writer(again);
            writer.writeComponent(built->scene.get());
        }
        const std::vector<uint8_t> stored(built->core.begin() + 19, built->core.end());
        EXPECT_EQ(again.bytes, stored);
        // The viewer draws from the viewer camera only once an update has put it in the
        // visibility index.
        built->scene->update(0);
        EXPECT_NE(built->scene->viewerCamera()->indexEntry(), nullptr);
        built->scene->dissolve();
    }
}

TEST(SceneBuilder, FindsTexturesNamedWithBackslashesAndOtherCase)
{
    cTempFolder folder;
    std::filesystem::create_directories(folder / "Maps");
    {
        std::ofstream(folder / "quad.obj") << "mtllib quad.mtl\nusemtl wood\n"
                                              "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                                              "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                                              "f 1/1 2/2 3/3 4/4\n";
        std::ofstream(folder / "quad.mtl") << "newmtl wood\nKd 1 1 1\nmap_Kd maps\\WOOD.Tga\n"
                                              "newmtl gone\nmap_Kd missing.png\n";
        std::ofstream(folder / "Maps/wood.tga") << std::string(18, '\0');
    }
    std::string warnings;
    std::unique_ptr<cBuiltScene> built = build({folder / "quad.obj"}, &warnings);
    ASSERT_TRUE(built);
    EXPECT_TRUE(built->has("wood.tga"));
    bool named = false;
    for (cMaterial* material : built->scene->materials())
        named |= material->renderMaterial().textures["tBAS"].textureName == "wood.tga";
    EXPECT_TRUE(named);
    built->scene->dissolve();
}

TEST(SceneBuilder, CutsLargeMeshesIntoRangesOf65536Vertices)
{
    // A 300 x 300 grid of quads with unshared corners: 360,000 vertices in one mesh.
    cTempFolder folder;
    {
        std::ofstream obj(folder / "grid.obj");
        int n = 0;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 300; ++x)
            {
                obj << "v " << x << " 0 " << y << "\nv " << x + 1 << " 0 " << y << "\nv " << x + 1
                    << " 0 " << y + 1 << "\nv " << x << " 0 " << y + 1 << "\n";
                obj << "f " << n + 1 << " " << n + 2 << " " << n + 3 << " " << n + 4 << "\n";
                n += 4;
            }
    }
    std::unique_ptr<cBuiltScene> built = build({folder / "grid.obj"}, nullptr);
    ASSERT_TRUE(built);
    expectDrawable(*built);
    size_t triangles = 0;
    for (cSegmentMesh* segment : meshSegments(*built->scene))
    {
        cTriMesh& mesh = *segment->getMesh();
        EXPECT_GT(mesh.ranges.size(), 1u);
        const cTriMeshFaceGroup& group = mesh.faceGroups.front();
        for (const cTriMeshFace& face : group.faces)
        {
            // All three corners lie in one range, so 16-bit indices reach them.
            auto rangeOf = [&](uint32_t v)
            {
                for (size_t r = 0; r < mesh.ranges.size(); ++r)
                    if (int32_t(v) >= mesh.ranges[r].first && int32_t(v) <= mesh.ranges[r].last)
                        return r;
                return mesh.ranges.size();
            };
            EXPECT_EQ(rangeOf(face.vertices[0]), rangeOf(face.vertices[1]));
            EXPECT_EQ(rangeOf(face.vertices[0]), rangeOf(face.vertices[2]));
        }
        for (const cTriMeshPart& part : group.parts)
        {
            ASSERT_EQ(part.indexLists[0].size(), mesh.ranges.size());
            for (const std::vector<uint16_t>& run : part.indexLists[0])
                triangles += run.size() / 3;
        }
    }
    EXPECT_EQ(triangles, 300u * 300u * 2u);
    built->scene->dissolve();
}

// Model files wind their faces counter-clockwise seen from the front; scenes store them clockwise,
// which the renderer's cull mode keeps and the collision tree's normals (e2 x e1) point out of.
TEST(SceneBuilder, StoresFacesClockwiseSeenFromTheirFront)
{
    cTempFolder folder;
    {
        // A closed box of twelve triangles, each counter-clockwise seen from outside.
        std::ofstream obj(folder / "box.obj");
        obj << "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\n"
               "v -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
               "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";
    }
    std::unique_ptr<cBuiltScene> built = build({folder / "box.obj"}, nullptr);
    ASSERT_TRUE(built);
    size_t faces = 0;
    for (cSegmentMesh* segment : meshSegments(*built->scene))
    {
        cTriMesh& mesh = *segment->getMesh();
        for (const cTriMeshFace& face : mesh.faceGroups.front().faces)
        {
            const cVector3f a = mesh.vertices[face.vertices[0]].position;
            const cVector3f b = mesh.vertices[face.vertices[1]].position;
            const cVector3f c = mesh.vertices[face.vertices[2]].position;
            const cVector3f centre = (a + b + c) * (1.0f / 3.0f);
            // The box is centred on its origin in the model, so outward is away from the
            // centre of all corners.
            cVector3f middle{};
            for (const cTriMeshVertex& v : mesh.vertices)
                middle = middle + v.position * (1.0f / float(mesh.vertices.size()));
            EXPECT_GT(dot(cross(c - a, b - a), centre - middle), 0.0f)
                << "face " << faces << " turns the wrong way";
            ++faces;
        }
    }
    EXPECT_EQ(faces, 12u);
    built->scene->dissolve();
}

// Nodes that carry geometry and children alike (a site holding its building, a body holding its
// wheels): the visitor's collision over the model meets the children's geometry too, not only
// the first node's.
TEST(SceneBuilder, CollisionReachesEveryMeshOfANodeTree)
{
    cTempFolder folder;
    {
        // One triangle, used by a node and by its child placed elsewhere.
        const float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        std::ofstream(folder / "tri.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(corners), sizeof corners);
        std::ofstream(folder / "tree.gltf")
            << R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
  "nodes": [{"name": "site", "mesh": 0, "children": [1]},
            {"name": "house", "mesh": 0, "translation": [4, 0, 0], "children": [2]},
            {"name": "door", "mesh": 0, "translation": [0, 3, 0]}],
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
  "buffers": [{"uri": "tri.bin", "byteLength": 36}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36}],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                 "min": [0, 0, 0], "max": [1, 1, 0]}]})";
    }
    std::unique_ptr<cBuiltScene> built = build({folder / "tree.gltf"}, nullptr);
    ASSERT_TRUE(built);
    expectDrawable(*built);
    built->scene->update(0);
    cSegment* collision = built->scene->findSegment("Nav-Collision");
    ASSERT_NE(collision, nullptr);
    const std::vector<cSegmentMesh*> meshes = meshSegments(*built->scene);
    ASSERT_EQ(meshes.size(), 3u);
    for (cSegmentMesh* segment : meshes)
    {
        SCOPED_TRACE(segment->name());
        const cTriMesh& mesh = *segment->getMesh();
        ASSERT_FALSE(mesh.faceGroups.empty());
        ASSERT_FALSE(mesh.faceGroups.front().faces.empty());
        const cTriMeshFace& face = mesh.faceGroups.front().faces.front();
        cVector3f centre{};
        for (uint32_t v : face.vertices)
            centre = centre + transformPoint(mesh.vertices[v].position, segment->worldTransform()) *
                                  (1.0f / 3.0f);
        cHitRecord hit;
        EXPECT_TRUE(collision->collisionTest({centre, 0.05f}, hit)) << "a body here meets nothing";
        EXPECT_EQ(hit.segment, collision);
    }
    built->scene->dissolve();
}

// Solid boxes, given in the scene's axes, as OBJ text; each side counter-clockwise seen from
// outside.
std::string objBoxes(const std::vector<std::pair<cVector3f, cVector3f>>& boxes)
{
    std::ostringstream obj;
    int base = 1;
    for (const auto& [lo, hi] : boxes)
    {
        // Model files have y up: a scene point (x, y, z) is written (x, z, -y).
        for (int i = 0; i < 8; ++i)
            obj << "v " << ((i & 1) ? hi.x : lo.x) << " " << ((i & 4) ? hi.z : lo.z) << " "
                << -((i & 2) ? hi.y : lo.y) << "\n";
        const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                 {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        for (const auto& q : quads)
            obj << "f " << base + q[0] << " " << base + q[1] << " " << base + q[2] << " "
                << base + q[3] << "\n";
        base += 8;
    }
    return obj.str();
}

// Where the visitor of a model built with no description starts: inside a room, on its floor
// (not on the lowest point of the model, which may be a foundation), or in front of an object,
// level with it and taking it in whole.
TEST(SceneBuilder, VisitorStartsOnTheFloorInsideOrBeforeTheWholeObject)
{
    using cBoxes = std::vector<std::pair<cVector3f, cVector3f>>;
    // A room 8 x 8 inside, 3 high, on a slab whose top is at 0 and whose foundation goes to -1.
    const cBoxes shell = {{{-4, -4, -1}, {4, 4, 0}},
                          {{-4, 3.8f, 0}, {4, 4, 3}},
                          {{-4, -4, 0}, {-3.8f, 4, 3}},
                          {{3.8f, -4, 0}, {4, 4, 3}},
                          {{-4, -4, 3}, {4, 4, 3.2f}}};
    cBoxes closed = shell, doorway = shell;
    closed.push_back({{-4, -4, 0}, {4, -3.8f, 3}});
    doorway.push_back({{-4, -4, 0}, {-0.5f, -3.8f, 3}});
    doorway.push_back({{0.5f, -4, 0}, {4, -3.8f, 3}});
    // Four poles 10 apart: wide enough to walk in, but no floor and no walls.
    const cBoxes poles = {{{-5, -5, 0}, {-4.8f, -4.8f, 5}},
                          {{4.8f, -5, 0}, {5, -4.8f, 5}},
                          {{-5, 4.8f, 0}, {-4.8f, 5, 5}},
                          {{4.8f, 4.8f, 0}, {5, 5, 5}}};
    const struct
    {
        const char* name;
        cBoxes boxes;
        bool inside;
    } cases[] = {
        {"closed room", closed, true},
        {"room with a doorway in its front wall", doorway, true},
        {"four poles", poles, false},
        {"small box", {{{0, 0, 0}, {1, 2, 0.5f}}}, false},
        // Wide and high enough to walk in, but closed: from inside every ray meets the backs of
        // its faces, so it is an object to look at, not a room.
        {"closed box as large as a room", {{{-4, -4, 0}, {4, 4, 3}}}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        cTempFolder folder;
        std::ofstream(folder / "model.obj") << objBoxes(c.boxes);
        std::unique_ptr<cBuiltScene> built = build({folder / "model.obj"}, nullptr);
        ASSERT_TRUE(built);
        built->scene->update(0);
        auto* camera = dynamic_cast<cSegmentCamera*>(built->scene->findSegment("Nav-Camera"));
        ASSERT_NE(camera, nullptr);
        camera->computeWorldTransform({2, 0}, nullptr);
        cVector3f lo = c.boxes.front().first, hi = c.boxes.front().second;
        for (const auto& [a, b] : c.boxes)
        {
            lo = {std::min(lo.x, a.x), std::min(lo.y, a.y), std::min(lo.z, a.z)};
            hi = {std::max(hi.x, b.x), std::max(hi.y, b.y), std::max(hi.z, b.z)};
        }
        const cVector3f eye = translationOf(camera->worldTransform());
        // The eyes look level, along +y.
        const cVector3f view = transformVector({0, 1, 0}, camera->worldTransform());
        EXPECT_NEAR(view.y, 1, 1e-3f);
        if (c.inside)
        {
            EXPECT_GT(eye.x, -3.8f);
            EXPECT_LT(eye.x, 3.8f);
            EXPECT_GT(eye.y, -3.8f);
            EXPECT_LT(eye.y, 3.8f);
            EXPECT_NEAR(eye.z, 1.7f, 0.01f) << "a person's eye height above the slab's top";
            EXPECT_EQ(built->scene->findSegment(cController::kOrbitCentreName), nullptr)
                << "a room is walked, not looked at";
        }
        else
        {
            EXPECT_LT(eye.y, lo.y) << "in front of the model";
            // The object view turns round the model's middle.
            cSegment* centre = built->scene->findSegment(cController::kOrbitCentreName);
            ASSERT_NE(centre, nullptr);
            centre->refreshWorldTransform();
            const cVector3f middle = (lo + hi) * 0.5f;
            EXPECT_NEAR(length(translationOf(centre->worldTransform()) - middle), 0, 1e-3f);
            EXPECT_NEAR(eye.z, (lo.z + hi.z) / 2, 0.01f) << "level with its middle";
            // Every corner of the model lies inside the lens.
            const float tanHalf = std::tan(camera->fov() / 2);
            for (int i = 0; i < 8; ++i)
            {
                const cVector3f corner{(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y,
                                       (i & 4) ? hi.z : lo.z};
                const cVector3f v = transformPoint(corner, camera->view());
                ASSERT_LT(v.z, 0) << "corner " << i << " behind the eyes";
                EXPECT_LE(std::fabs(v.y / v.z), tanHalf) << "corner " << i;
                EXPECT_LE(std::fabs(v.x / v.z), tanHalf * camera->aspect()) << "corner " << i;
            }
        }
        built->scene->dissolve();
    }
}

// The builder says when the start view would show nothing of the model: only sky, or only the
// backs of faces from inside a closed object.
TEST(SceneBuilder, WarnsWhenTheStartViewShowsNoFaces)
{
    cTempFolder folder;
    std::ofstream(folder / "box.obj") << objBoxes({{{-4, -4, 0}, {4, 4, 3}}});
    const std::string box = folder / "box.obj";
    const struct
    {
        const char* name;
        std::string start; // a [start] table, or none
        bool warned;
    } cases[] = {
        {"the builder's own start", "", false},
        {"standing inside the closed box", "[start]\nposition = [0.0, 0.0, 0.1]\n", true},
        {"standing before it, looking away",
         "[start]\nposition = [0.0, -10.0, 0.1]\n"
         "heading = 180\n",
         true},
        {"standing before it, looking at it", "[start]\nposition = [0.0, -10.0, 0.1]\n", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::ofstream(folder / "scene.toml") << "[[model]]\nfile = \"" << box << "\"\n" << c.start;
        const testing::cProcessResult built = testing::runProcess(
            QELT_BUILD_PATH, {folder / "scene.toml", "-o", folder / "scene.arc"}, {}, "",
            std::chrono::seconds(60));
        EXPECT_EQ(built.exitCode, 0) << built.err;
        const bool warned = built.err.find("the view from the start shows none of the model's "
                                           "faces") != std::string::npos;
        EXPECT_EQ(warned, c.warned) << built.err;
    }
}

// A model whose every material says it is fully transparent ("transparency 0" read as opacity
// 0) is drawn opaque, with one warning; a model with some visible material keeps its opacities.
TEST(SceneBuilder, DrawsOpaqueWhenEveryMaterialWouldVanish)
{
    cTempFolder folder;
    const std::string quad = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
    std::ofstream(folder / "clear.obj") << "mtllib clear.mtl\n"
                                        << quad << "usemtl a\nf 1 2 3\nusemtl b\nf 1 3 4\n";
    std::ofstream(folder / "clear.mtl") << "newmtl a\nKd 1 0 0\nd 0\nnewmtl b\nKd 0 1 0\nd 0\n";
    std::ofstream(folder / "glass.obj") << "mtllib glass.mtl\n"
                                        << quad << "usemtl a\nf 1 2 3\nusemtl b\nf 1 3 4\n";
    std::ofstream(folder / "glass.mtl") << "newmtl a\nKd 1 0 0\nd 0\nnewmtl b\nKd 0 1 0\nd 1\n";
    const struct
    {
        const char* name;
        std::string model;
        bool allOpaque;
    } cases[] = {
        {"Collada teapots written with transparency 0", kModels + "Collada/teapots.DAE", true},
        {"OBJ whose every material has d 0", folder / "clear.obj", true},
        {"OBJ with one clear and one solid material", folder / "glass.obj", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string warnings;
        std::unique_ptr<cBuiltScene> built = build({c.model}, &warnings);
        ASSERT_TRUE(built);
        int opaque = 0, clear = 0;
        for (cSegmentMesh* segment : meshSegments(*built->scene))
            for (const cTriMeshPartMaterial& part : segment->getMesh()->partMaterials)
            {
                const bool solid =
                    part.material->colour().alpha() == 255 && part.material->effectClass() == 2;
                ++(solid ? opaque : clear);
            }
        EXPECT_GT(opaque, 0);
        EXPECT_EQ(clear == 0, c.allOpaque);
        const std::string warning = "every material of the model is fully transparent";
        const size_t first = warnings.find(warning);
        EXPECT_EQ(first != std::string::npos, c.allOpaque) << warnings;
        if (first != std::string::npos)
        {
            EXPECT_EQ(warnings.find(warning, first + 1), std::string::npos) << "warned once";
        }
        built->scene->dissolve();
    }
}

// The light falls on the model as it stands in the world: the node transforms that turn a 3DS
// model's axes (z up) round are applied to its normals before they are lit, so a rounded rock is
// shaded from light to dark instead of one flat colour.
TEST(SceneBuilder, LightsTheModelsNormalsInTheWorld)
{
    std::unique_ptr<cBuiltScene> built = build({kModels + "3DS/fels.3ds"}, nullptr);
    ASSERT_TRUE(built);
    int darkest = 255, brightest = 0;
    int skyward = 0, groundward = 0;
    for (cSegmentMesh* segment : meshSegments(*built->scene))
    {
        segment->refreshWorldTransform();
        for (const cTriMeshVertex& v : segment->getMesh()->vertices)
        {
            const int red = int(cColouri{v.colour}.red());
            darkest = std::min(darkest, red);
            brightest = std::max(brightest, red);
            // Corners facing the sky are lit brighter than those facing the ground.
            const cVector3f normal =
                normalised(transformVector(v.normal, segment->worldTransform()));
            if (normal.z > 0.9f)
            {
                ++skyward;
                EXPECT_GT(red, 140) << "a corner turned to the sky";
            }
            if (normal.z < -0.9f)
            {
                ++groundward;
                EXPECT_LT(red, 100) << "a corner turned to the ground";
            }
        }
    }
    EXPECT_GT(skyward, 0);
    EXPECT_GT(groundward, 0);
    EXPECT_GT(brightest - darkest, 80) << "shades from " << darkest << " to " << brightest;
    built->scene->dissolve();
}

// A glTF triangle on a node turned, moved and scaled, with an animation that holds exactly that
// transform: played, the node must stay where the file puts it whatever the axis change does.
void writeHeldPoseGltf(const cTempFolder& folder)
{
    // 90 degrees about (1, 1, 0) / sqrt(2): (x, y, z) sin 45, w cos 45.
    const float s = std::sqrt(0.5f) * std::sqrt(0.5f), w = std::sqrt(0.5f);
    const float data[] = {
        0, 0, 0, 1, 0, 0, 0, 1, 0, // three corners
        0, 1,                      // key times
        s, s, 0, w, s, s, 0, w,    // the same rotation twice
        1, 2, 3, 1, 2, 3,          // the same position twice
        1, 2, 3, 1, 2, 3,          // the same scale twice
    };
    std::ofstream(folder / "held.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), sizeof data);
    std::ofstream(folder / "held.gltf") << R"({
"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
"nodes": [{"name": "held", "mesh": 0, "rotation": [)"
                                        << s << "," << s << ",0," << w << R"(],
           "translation": [1, 2, 3], "scale": [1, 2, 3]}],
"meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
"buffers": [{"uri": "held.bin", "byteLength": )"
                                        << sizeof data << R"(}],
"bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36},
                {"buffer": 0, "byteOffset": 36, "byteLength": 8},
                {"buffer": 0, "byteOffset": 44, "byteLength": 32},
                {"buffer": 0, "byteOffset": 76, "byteLength": 24},
                {"buffer": 0, "byteOffset": 100, "byteLength": 24}],
"accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
               "min": [0, 0, 0], "max": [1, 1, 0]},
              {"bufferView": 1, "componentType": 5126, "count": 2, "type": "SCALAR",
               "min": [0], "max": [1]},
              {"bufferView": 2, "componentType": 5126, "count": 2, "type": "VEC4"},
              {"bufferView": 3, "componentType": 5126, "count": 2, "type": "VEC3"},
              {"bufferView": 4, "componentType": 5126, "count": 2, "type": "VEC3"}],
"animations": [{"name": "hold",
  "samplers": [{"input": 1, "output": 2}, {"input": 1, "output": 3}, {"input": 1, "output": 4}],
  "channels": [{"sampler": 0, "target": {"node": 0, "path": "rotation"}},
               {"sampler": 1, "target": {"node": 0, "path": "translation"}},
               {"sampler": 2, "target": {"node": 0, "path": "scale"}}]}]
})";
}

// A model's node animation plays in the built scene: its first frames hold the pose the file
// gives its nodes (a wrong axis change or a rotation turned the other way would throw turned
// nodes far from it), and a second later the animated nodes have moved.
TEST(SceneBuilder, ModelAnimationsPlayFromTheModelsPose)
{
    cTempFolder folder;
    writeHeldPoseGltf(folder);
    const struct
    {
        const char* name;
        std::string model;
        // The least a node has moved after a second (largest change of an entry of its
        // transform); below 0 for an animation that holds the pose.
        float moved;
    } cases[] = {
        {"3DS cube turning about its corner", kModels + "3DS/RotatingCube.3DS", 0.05f},
        {"64 Collada boxes with turns of more than half a turn between keys",
         kModels + "Collada/anims_with_full_rotations_between_keys.DAE", 0.05f},
        {"a Collada bone in an armature", kModels + "Collada/box_nested_animation.dae", 0.05f},
        // Turned about a slanting axis, moved and scaled unevenly, and held so.
        {"a glTF node held in its pose", folder / "held.gltf", -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<cBuiltScene> built = build({c.model}, nullptr);
        ASSERT_TRUE(built);
        std::map<cSegment*, cMatrix4f> pose;
        for (cSegment* segment : built->scene->segments())
            pose[segment] = segment->transform();
        auto farthest = [&]
        {
            float worst = 0;
            for (const auto& [segment, m] : pose)
                for (int row = 0; row < 4; ++row)
                    for (int col = 0; col < 4; ++col)
                        worst = std::max(worst,
                                         std::fabs(segment->transform()(row, col) - m(row, col)));
            return worst;
        };
        for (int frame = 0; frame < 3; ++frame)
            built->scene->update(16);
        EXPECT_LT(farthest(), 0.02f) << "the first frames hold the model's pose";
        for (int frame = 0; frame < 60; ++frame)
            built->scene->update(16);
        if (c.moved < 0)
        {
            EXPECT_LT(farthest(), 1e-3f) << "held in the pose the file gives";
        }
        else
        {
            EXPECT_GT(farthest(), c.moved) << "a second later the animation has moved it";
        }
        built->scene->dissolve();
    }
}

TEST(SceneBuilder, CameraLooksAlongItsDirectionWithItsUpUp)
{
    const cVector3f position{1, 2, 3};
    const struct
    {
        const char* name;
        cVector3f forward, up;
    } cases[] = {
        {"along +y, z up", {0, 1, 0}, {0, 0, 1}},
        {"down and to the side", {1, 1, -1}, {0, 0, 1}},
        {"along -x", {-1, 0, 0}, {0, 0, 1}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        cScene scene;
        cRef<cSegmentCamera> camera(new cSegmentCamera("Camera"));
        camera->setTransform(builder::cameraTransform(position, c.forward, c.up));
        camera->setWorldTransform(camera->transform());
        camera->computeWorldTransform({2, 0}, nullptr);
        // A point ahead lands on the view's -z axis (the way the projection looks); a point above
        // lands above the centre.
        const cVector3f ahead = transformPoint(position + normalised(c.forward), camera->view());
        EXPECT_NEAR(ahead.x, 0, 1e-4f);
        EXPECT_NEAR(ahead.y, 0, 1e-4f);
        EXPECT_NEAR(ahead.z, -1, 1e-4f);
        const cVector3f above = transformPoint(
            position + normalised(c.forward) + cVector3f{0, 0, 0.1f}, camera->view());
        EXPECT_GT(above.y, 0);
    }
}

TEST(SceneBuilder, ToolReportsBadInputOnOneLineAndFails)
{
    cTempFolder folder;
    {
        std::ofstream(folder / "notes.txt") << "not a model\n";
    }
    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {"missing model",
         {folder / "missing.obj", "-o", folder / "out.arc"},
         1,
         "no such model file"},
        {"not a model", {folder / "notes.txt", "-o", folder / "out.arc"}, 1, "notes.txt"},
        {"no output", {folder / "notes.txt"}, 2, "no output given"},
        {"unknown option", {"--frobnicate"}, 2, "unknown option --frobnicate"},
        {"bad size", {folder / "notes.txt", "-o", "x.arc", "--size", "10x10"}, 2, "--size"},
        {"an animation the model lacks",
         {kModels + "3DS/RotatingCube.3DS", "-o", folder / "out.arc", "--animation", "2"},
         1,
         "no animation '2' in the model (1 '3DSMasterAnim')"},
        {"an animation of a model that has none",
         {kModels + "3DS/fels.3ds", "-o", folder / "out.arc", "--animation", "walk"},
         1,
         "no animation 'walk' in the model (it has none)"},
        {"an animation for a description",
         {folder / "scene.toml", "-o", folder / "out.arc", "--animation", "1"},
         2,
         "--animation is for model files"},
        {"animation without its name",
         {folder / "notes.txt", "-o", "x.arc", "--animation"},
         2,
         "--animation needs"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const testing::cProcessResult run = testing::runProcess(QELT_BUILD_PATH, c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(folder / "out.arc"));
    }
    const testing::cProcessResult help = testing::runProcess(QELT_BUILD_PATH, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("usage: qelt_build"), std::string::npos);
    // Chosen by name or by number, the one animation of the cube builds.
    for (const char* choice : {"1", "3DSMasterAnim"})
    {
        SCOPED_TRACE(choice);
        const testing::cProcessResult chosen =
            testing::runProcess(QELT_BUILD_PATH, {kModels + "3DS/RotatingCube.3DS", "-o",
                                                  folder / "cube.arc", "--animation", choice});
        EXPECT_EQ(chosen.exitCode, 0) << chosen.err;
    }
}

} // namespace
} // namespace qelt
