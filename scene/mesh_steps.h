// The steps that turn a soup of triangles into a drawable mesh: welding, clean-up, T-junctions,
// crease caps and the connections (vertex ranges and index lists), each on plain vertex and
// face lists so that they can be run and tested one at a time.
#pragma once

#include "render/renderer.h"
#include "scene/tri_mesh.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace qelt::mesh
{

// ---- positions as keys ----------------------------------------------------------------------

// A position by its bit patterns, with -0 taken as +0 so that the same point is one key.
struct cPositionKey
{
    uint32_t bits[3];

    explicit cPositionKey(const cVector3f& p)
    {
        const float values[3] = {p.x + 0.0f, p.y + 0.0f, p.z + 0.0f};
        std::memcpy(bits, values, sizeof bits);
    }
    bool operator==(const cPositionKey&) const = default;
};

// An edge by its two end positions, the smaller (x, then y, then z) first.
struct cEdgeKey
{
    cPositionKey low, high;
    bool operator==(const cEdgeKey&) const = default;
};

// Whether a comes before b by x, then y, then z.
bool positionLess(const cVector3f& a, const cVector3f& b);
cEdgeKey edgeKey(const cVector3f& a, const cVector3f& b);

// Mixes 32-bit words into a hash; the same words give the same value everywhere.
uint64_t hashWords(const uint32_t* words, std::size_t count);

struct cEdgeKeyHash
{
    std::size_t operator()(const cEdgeKey& key) const { return hashWords(key.low.bits, 6); }
};

static_assert(sizeof(cEdgeKey) == 6 * sizeof(uint32_t));

// ---- the steps ------------------------------------------------------------------------------

// Merges bit-identical vertices into one and points the faces at the survivor; returns how many
// vertices went. Unused vertices are dropped too.
std::size_t weldVertices(std::vector<cTriMeshVertex>& vertices, std::vector<cTriMeshFace>& faces);

// Whether any position of the face is not finite, or an index lies beyond the vertices.
bool faceUnusable(const std::vector<cTriMeshVertex>& vertices, const cTriMeshFace& face);

// Removes faces of which two vertices are equal, and faces that cannot be drawn (an index beyond
// the vertices, a position that is not finite). Each removed face is replaced by the last one.
int removeDegenerates(const std::vector<cTriMeshVertex>& vertices,
                      std::vector<cTriMeshFace>& faces);

// Removes faces whose three positions repeat an earlier face's in the same winding, in any
// rotation; the opposite winding stays.
int removeDuplicates(const std::vector<cTriMeshVertex>& vertices,
                     std::vector<cTriMeshFace>& faces);

struct cTJunctionResult
{
    int added = 0; // faces made by splits
    int saved = 0; // splits whose vertex was already made for the same point of the same edge
};

// Splits every face at each vertex that lies inside one of its edges, so that neighbouring
// faces meet vertex to vertex.
cTJunctionResult removeTJunctions(std::vector<cTriMeshVertex>& vertices,
                                  std::vector<cTriMeshFace>& faces);

// The dot product of two vertex normals below which a shared edge is a crease.
constexpr float kCreaseCosine = 0.9972222f;

// Adds a zero-area triangle at each end of a crease (an edge whose two faces' vertex normals
// differ there), so that outlines drawn by pushing vertices along their normals stay closed;
// marks the crease on both faces. Returns the faces added.
int addCreaseCaps(const std::vector<cTriMeshVertex>& vertices, std::vector<cTriMeshFace>& faces);

// Builds the vertex ranges of at most cTriMesh::kMaxRangeVertices vertices and the four index
// lists of every part from the faces in their order; the vertices are replaced by the ranges'
// vertices and the faces renumbered into them.
void buildConnections(std::vector<cTriMeshVertex>& vertices, std::vector<cTriMeshFace>& faces,
                      std::vector<cVertexRange>& ranges, std::vector<cTriMeshPart>& parts);

// Reorders each range's triangles for the vertex cache and then for overdraw, and the range's
// vertices for fetch; which faces, edges and parts exist stays the same.
void reorderForDrawing(std::vector<cTriMeshVertex>& vertices, std::vector<cTriMeshFace>& faces,
                       const std::vector<cVertexRange>& ranges, std::vector<cTriMeshPart>& parts);

} // namespace qelt::mesh
