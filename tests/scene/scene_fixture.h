// Shared pieces of the scene suite: small meshes and materials, stream round trips, and the
// recording renderer plug-in installed as the current renderer.
#pragma once

#include "../support/file_buffer.h"
#include "core/stream_load.h"
#include "core/stream_save.h"
#include "fixtures/recording_log.h"
#include "render/plugin_folders.h"
#include "render/renderer_loader.h"
#include "scene/material.h"
#include "scene/scene.h"
#include "scene/scene_loader.h"
#include "scene/segment_camera.h"
#include "scene/segment_dummy.h"
#include "scene/segment_mesh.h"
#include "scene/tri_mesh.h"

#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qelt::testing
{

// The bytes of one component reference as the writer writes it.
inline std::vector<uint8_t> writeStream(cComponent* root)
{
    cFileBuffer file;
    {
        cStreamSave writer(file);
        writer.writeComponent(root);
    }
    return file.bytes;
}

// A material with an effect and a few parameters of every table.
inline cRef<cMaterial> makeMaterial(const char* name, uint32_t effect)
{
    cRef<cMaterial> material(new cMaterial(name));
    material->setEffect(effect);
    material->setColour(cColouri::fromBytes(10, 20, 30, 40));
    material->renderMaterial().dwords["dOPC"] = 0xFFFFFFFFu;
    material->renderMaterial().vectors["vDAT"] = {0.005f, 0, 0, 1};
    return material;
}

// A quad of 4 vertices in one range around centre: one part with 2 triangles in list 0, its 4
// edges in lists 1 and 2 and 2 strokes in list 3.
inline cRef<cTriMesh> makeQuad(const char* name, cMaterial* material, cVector3f centre = {})
{
    cRef<cTriMesh> mesh(new cTriMesh(name));
    const float c[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& corner : c)
    {
        cTriMeshVertex v;
        v.position = {centre.x + corner[0], centre.y, centre.z + corner[1]};
        v.normal = {0, -1, 0};
        v.colour = 0xFF808080u;
        v.texCoordCount = 1;
        v.texCoords[0] = {corner[0], corner[1]};
        mesh->vertices.push_back(v);
    }
    mesh->ranges.push_back({0, 3});
    cTriMeshFaceGroup& group = mesh->faceGroups.emplace_back();
    group.faces.push_back({{0, 1, 2}, 0, 0});
    group.faces.push_back({{0, 2, 3}, 0, 0});
    cTriMeshPart& part = group.parts.emplace_back();
    part.indexLists[0] = {{0, 1, 2, 0, 2, 3}};
    part.indexLists[1] = {{0, 1, 1, 2}};
    part.indexLists[2] = {{2, 3, 3, 0}};
    part.indexLists[3] = {{0, 2, 1, 3}};
    mesh->vertexFormat = eVertexPosition | eVertexColour;
    mesh->partMaterials.push_back({cRef<cMaterial>(material), 1});
    mesh->pencil2 = 0.25f;
    return mesh;
}

// The recording renderer plug-in as the current renderer for the life of the fixture.
class RecordingRendererTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        const std::string path = QELT_RECORDING_PLUGIN;
        // Plug-ins load only from the program's folders: the build folder is made one of them.
        addPluginFolder(std::filesystem::path(path).parent_path().string());
        ASSERT_TRUE(setRenderer(path));
        module_ = dlopen(path.c_str(), RTLD_NOW);
        ASSERT_NE(module_, nullptr);
        auto function = reinterpret_cast<RecordLogFunction>(dlsym(module_, "RecordLog"));
        ASSERT_NE(function, nullptr);
        log_ = function();
        log_->clear();
    }
    void TearDown() override
    {
        setRenderer("none");
        if (module_ != nullptr)
            dlclose(module_);
    }
    cRecordLog& log() { return *log_; }

  private:
    void* module_ = nullptr;
    cRecordLog* log_ = nullptr;
};

} // namespace qelt::testing
