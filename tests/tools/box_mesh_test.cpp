// The builder's box mesh: the zones' and the navigation rooms' solid boxes, closed and wound so
// that the renderer culls their inside and the collision tree's normals point out.
#include "tools/scene_builder/box_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>

namespace qelt
{
namespace
{

TEST(BoxMesh, IsAClosedBoxWhoseFacesWindClockwiseSeenFromOutside)
{
    const struct
    {
        const char* name;
        cVector3f low, high;
    } cases[] = {
        {"unit cube at the origin", {0, 0, 0}, {1, 1, 1}},
        {"long wall below zero", {-6, -6, -1}, {6, -5, 2}},
        {"thin slab", {2, 3, 4}, {2.5f, 9, 4.01f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const cRef<cTriMesh> mesh = builder::boxMesh("box", c.low, c.high);
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->name(), "box");
        EXPECT_FALSE(mesh->broken());
        ASSERT_EQ(mesh->vertices.size(), 8u);
        ASSERT_EQ(mesh->ranges.size(), 1u);
        EXPECT_EQ(mesh->ranges[0].first, 0);
        EXPECT_EQ(mesh->ranges[0].last, 7);
        // Every corner of the box is there.
        for (int i = 0; i < 8; ++i)
        {
            const cVector3f p = mesh->vertices[std::size_t(i)].position;
            EXPECT_EQ(p.x, (i & 1) ? c.high.x : c.low.x) << "corner " << i;
            EXPECT_EQ(p.y, (i & 2) ? c.high.y : c.low.y) << "corner " << i;
            EXPECT_EQ(p.z, (i & 4) ? c.high.z : c.low.z) << "corner " << i;
        }
        ASSERT_EQ(mesh->faceGroups.size(), 1u);
        const cVector3f centre = (c.low + c.high) * 0.5f;
        const cVector3f size = c.high - c.low;
        std::map<std::pair<uint32_t, uint32_t>, int> edges;
        float area = 0;
        for (const cTriMeshFace& face : mesh->faceGroups.front().faces)
        {
            const cVector3f a = mesh->vertices[face.vertices[0]].position;
            const cVector3f b = mesh->vertices[face.vertices[1]].position;
            const cVector3f d = mesh->vertices[face.vertices[2]].position;
            // Clockwise seen from outside: (d - a) x (b - a) points out of the box.
            const cVector3f normal = cross(d - a, b - a);
            EXPECT_GT(dot(normal, (a + b + d) * (1.0f / 3.0f) - centre), 0)
                << "face " << face.vertices[0] << " " << face.vertices[1] << " " << face.vertices[2]
                << " turns inward";
            area += 0.5f * length(normal);
            for (int k = 0; k < 3; ++k)
                ++edges[{face.vertices[k], face.vertices[(k + 1) % 3]}];
        }
        // Closed: every edge is walked once each way, and the triangles cover the surface once.
        for (const auto& [edge, times] : edges)
        {
            EXPECT_EQ(times, 1) << edge.first << "-" << edge.second;
            EXPECT_EQ(edges.count({edge.second, edge.first}), 1u)
                << edge.first << "-" << edge.second << " has no twin";
        }
        const float surface = 2 * (size.x * size.y + size.y * size.z + size.z * size.x);
        EXPECT_NEAR(area, surface, 1e-3f * surface);
    }
}

} // namespace
} // namespace qelt
