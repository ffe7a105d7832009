// A solid axis-aligned box as a triangle mesh.
#include "tools/scene_builder/box_mesh.h"

namespace qelt::builder
{

cRef<cTriMesh> boxMesh(const std::string& name, const cVector3f& low, const cVector3f& high)
{
    cRef<cTriMesh> mesh(new cTriMesh(name));
    for (int i = 0; i < 8; ++i)
    {
        cTriMeshVertex v;
        v.position = {(i & 1) ? high.x : low.x, (i & 2) ? high.y : low.y, (i & 4) ? high.z : low.z};
        mesh->vertices.push_back(v);
    }
    mesh->ranges.push_back({0, 7});
    cTriMeshFaceGroup& group = mesh->faceGroups.emplace_back();
    // Each side's corners counter-clockwise seen from outside: bottom, top, front (low y), back,
    // left (low x), right.
    const uint32_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                  {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads)
    {
        group.faces.push_back({{q[0], q[2], q[1]}, 0, 0});
        group.faces.push_back({{q[0], q[3], q[2]}, 0, 0});
    }
    mesh->vertexFormat = eVertexPosition;
    return mesh;
}

} // namespace qelt::builder
