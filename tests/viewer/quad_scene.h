// The scene the program tests load: a camera looking along +y at one triangle ten units ahead
// drawn with a material of the test's choosing, and the scene written behind a "core.dat" header.
#pragma once

#include "core/ref_count.h"
#include "core/stream_save.h"
#include "scene/material.h"
#include "scene/scene.h"
#include "scene/segment_camera.h"
#include "scene/segment_mesh.h"
#include "scene/tri_mesh.h"
#include "tests/support/file_buffer.h"

#include <cstdint>
#include <vector>

namespace qelt::testing
{

// Hangs the camera (the scene's viewer camera) and the triangle under world.
inline void addCameraAndTriangle(cScene& scene, cSegment& world, cMaterial& material)
{
    cRef<cSegmentCamera> camera(new cSegmentCamera("Camera"));
    camera->setEnabled(true);
    world.addChild(camera.get());
    scene.setViewerCamera(camera.get());
    cRef<cTriMesh> mesh(new cTriMesh("quad"));
    for (float x : {-1.0f, 1.0f, 1.0f})
    {
        cTriMeshVertex v;
        v.position = {x, 10, x == 1.0f && mesh->vertices.size() == 2 ? 1.0f : -1.0f};
        mesh->vertices.push_back(v);
    }
    mesh->ranges.push_back({0, 2});
    cTriMeshFaceGroup& group = mesh->faceGroups.emplace_back();
    group.faces.push_back({{0, 1, 2}, 0, 0});
    group.parts.emplace_back().indexLists[0] = {{0, 1, 2}};
    mesh->vertexFormat = 0x11;
    mesh->partMaterials.push_back({cRef<cMaterial>(&material), 1});
    cRef<cSegmentMesh> segment(new cSegmentMesh("Quad"));
    segment->setMesh(mesh.get());
    world.addChild(segment.get());
}

// Appends the scene as the stream writer writes it, then breaks its reference cycles.
inline void appendScene(std::vector<uint8_t>& bytes, cScene& scene)
{
    cFileBuffer file;
    {
        cStreamSave writer(file);
        writer.writeComponent(&scene);
    }
    bytes.insert(bytes.end(), file.bytes.begin(), file.bytes.end());
    scene.dissolve();
}

} // namespace qelt::testing
