// Crease caps: where two faces meet at an edge with different vertex normals, the outline
// styles push each face's vertices apart along their own normals and a gap opens; a zero-area
// triangle at each end of the crease fills it.
#include "scene/mesh_steps.h"

#include <cmath>
#include <unordered_map>

namespace qelt::mesh
{
namespace
{

struct cEdgeSide
{
    uint32_t face;
    int edge;
};

// The cosine between two normals; a zero or broken normal counts as the same direction, since
// nothing can be pushed along it.
float normalCosine(const cVector3f& a, const cVector3f& b)
{
    const float la = length(a), lb = length(b);
    if (!(la > 0) || !(lb > 0) || !std::isfinite(la) || !std::isfinite(lb))
        return 1;
    return dot(a, b) / (la * lb);
}

} // namespace

int addCreaseCaps(const std::vector<cTriMeshVertex>& vertices, std::vector<cTriMeshFace>& faces)
{
    std::unordered_map<cEdgeKey, cEdgeSide, cEdgeKeyHash> edges;
    edges.reserve(faces.size() * 2);
    const std::size_t original = faces.size();
    int added = 0;
    for (uint32_t f = 0; f < original; ++f)
        for (int e = 0; e < 3; ++e)
        {
            const uint32_t v0 = faces[f].vertices[e], v1 = faces[f].vertices[(e + 1) % 3];
            const cVector3f& p0 = vertices[v0].position;
            const cVector3f& p1 = vertices[v1].position;
            if (cPositionKey(p0) == cPositionKey(p1))
                continue;
            auto [it, fresh] = edges.try_emplace(edgeKey(p0, p1), cEdgeSide{f, e});
            if (fresh || it->second.face == f)
                continue;
            const cEdgeSide other = it->second;
            const uint32_t o0 = faces[other.face].vertices[other.edge];
            const uint32_t o1 = faces[other.face].vertices[(other.edge + 1) % 3];
            // The other face's vertex at each of this edge's two positions.
            const bool sameWay = cPositionKey(vertices[o0].position) == cPositionKey(p0);
            const uint32_t otherAt[2] = {sameWay ? o0 : o1, sameWay ? o1 : o0};
            const uint32_t thisAt[2] = {v0, v1};
            bool crease = false;
            for (int end = 0; end < 2; ++end)
            {
                if (normalCosine(vertices[thisAt[end]].normal,
                                 vertices[otherAt[end]].normal) >= kCreaseCosine)
                    continue;
                cTriMeshFace cap;
                cap.vertices[0] = thisAt[end];
                cap.vertices[1] = otherAt[end];
                cap.vertices[2] = otherAt[1 - end];
                cap.part = faces[f].part;
                faces.push_back(cap);
                ++added;
                crease = true;
            }
            if (crease)
            {
                faces[f].edgeFlags |= uint16_t(8u << e);
                faces[other.face].edgeFlags |= uint16_t(8u << other.edge);
            }
        }
    return added;
}

} // namespace qelt::mesh
