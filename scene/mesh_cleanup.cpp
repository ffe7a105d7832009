// The clean-up steps of mesh optimisation: welding identical vertices, and removing degenerate,
// unusable and duplicate faces.
#include "scene/mesh_steps.h"

#include <meshoptimizer.h>

#include <cmath>
#include <unordered_set>

namespace qelt::mesh
{

bool positionLess(const cVector3f& a, const cVector3f& b)
{
    // Compares with !=, so -0 and +0 count as equal, matching cPositionKey.
    if (a.x != b.x)
        return a.x < b.x;
    if (a.y != b.y)
        return a.y < b.y;
    return a.z < b.z;
}

cEdgeKey edgeKey(const cVector3f& a, const cVector3f& b)
{
    // Orders the two ends so that (a, b) and (b, a) give the same key.
    if (positionLess(b, a))
        return {cPositionKey(b), cPositionKey(a)};
    return {cPositionKey(a), cPositionKey(b)};
}

uint64_t hashWords(const uint32_t* words, std::size_t count)
{
    // Each word is xored in, then the value is multiplied and its high half folded into the low
    // half, so every word affects the later bits.
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < count; ++i)
    {
        h ^= words[i];
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    return h;
}

// ---- welding --------------------------------------------------------------------------------

namespace
{

// A vertex with everything that counts for equality and nothing else: padding and unused
// coordinate sets are zero, so equal vertices are equal bytes.
struct cPackedVertex
{
    float position[3];
    float normal[3];
    uint32_t colour;
    uint32_t colour2;
    uint32_t texCoordCount;
    float texCoords[8];
};

cPackedVertex pack(const cTriMeshVertex& v)
{
    // The value-initialisation zeroes texture coordinate slots beyond texCoordCount, so they
    // cannot make two equal vertices differ.
    cPackedVertex p{};
    std::memcpy(p.position, &v.position, sizeof p.position);
    std::memcpy(p.normal, &v.normal, sizeof p.normal);
    p.colour = v.colour;
    p.colour2 = v.colour2;
    p.texCoordCount = v.texCoordCount;
    // At most 4 sets fit in the 8 floats. For example, a count of 2 fills texCoords[0..3] and
    // leaves [4..7] at zero.
    for (int k = 0; k < std::min<int>(v.texCoordCount, 4); ++k)
    {
        p.texCoords[2 * k] = v.texCoords[k].x;
        p.texCoords[2 * k + 1] = v.texCoords[k].y;
    }
    return p;
}

} // namespace

std::size_t weldVertices(std::vector<cTriMeshVertex>& vertices, std::vector<cTriMeshFace>& faces)
{
    // No face uses any vertex (and the remap wants an index list to read).
    if (faces.empty())
    {
        // With no faces, every vertex counts as removed.
        const std::size_t removed = vertices.size();
        vertices.clear();
        return removed;
    }
    std::vector<cPackedVertex> packed(vertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i)
        packed[i] = pack(vertices[i]);
    std::vector<uint32_t> indices;
    indices.reserve(faces.size() * 3);
    for (const cTriMeshFace& face : faces)
        indices.insert(indices.end(), face.vertices, face.vertices + 3);
    std::vector<uint32_t> remap(vertices.size());
    // The library compares whole cPackedVertex bytes. It gives equal vertices one new index,
    // numbered in the order the index list first reaches them, marks unreferenced vertices ~0u,
    // and returns the number kept.
    const std::size_t kept =
        meshopt_generateVertexRemap(remap.data(), indices.data(), indices.size(), packed.data(),
                                    packed.size(), sizeof(cPackedVertex));
    std::vector<cTriMeshVertex> welded(kept);
    for (std::size_t i = 0; i < vertices.size(); ++i)
        if (remap[i] != ~0u)
            welded[remap[i]] = vertices[i];
    for (cTriMeshFace& face : faces)
        for (uint32_t& v : face.vertices)
            v = remap[v];
    const std::size_t removed = vertices.size() - kept;
    vertices.swap(welded);
    return removed;
}

// ---- degenerate and duplicate faces ---------------------------------------------------------

bool faceUnusable(const std::vector<cTriMeshVertex>& vertices, const cTriMeshFace& face)
{
    for (uint32_t v : face.vertices)
    {
        // The index is checked before the position is read.
        if (v >= vertices.size())
            return true;
        const cVector3f& p = vertices[v].position;
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return true;
    }
    return false;
}

namespace
{

// Removes every face the test picks by moving the last face into its place; the moved face is
// tested in turn.
template <typename Test> int removeFaces(std::vector<cTriMeshFace>& faces, Test removes)
{
    int removed = 0;
    // i advances only when the face stays, so a face moved into a freed place is tested next. For
    // example, with [A, B, C] and A removed, the list becomes [C, B] and C is tested at index 0.
    // Face order is not kept.
    for (std::size_t i = 0; i < faces.size();)
    {
        if (!removes(faces[i]))
        {
            ++i;
            continue;
        }
        // When i is the last face, this copies it onto itself before the pop.
        faces[i] = faces.back();
        faces.pop_back();
        ++removed;
    }
    return removed;
}

// Three positions in order, by their bit patterns.
struct cTriangleKey
{
    // The raw float bits of three 12-byte positions, so -0 and +0 give different keys here, unlike
    // cPositionKey.
    uint32_t bits[9];
    bool operator==(const cTriangleKey&) const = default;
};

struct cTriangleKeyHash
{
    std::size_t operator()(const cTriangleKey& key) const { return hashWords(key.bits, 9); }
};

cTriangleKey triangleKey(const cVector3f& a, const cVector3f& b, const cVector3f& c)
{
    cTriangleKey key;
    std::memcpy(&key.bits[0], &a, 12);
    std::memcpy(&key.bits[3], &b, 12);
    std::memcpy(&key.bits[6], &c, 12);
    return key;
}

} // namespace

int removeDegenerates(const std::vector<cTriMeshVertex>& vertices,
                      std::vector<cTriMeshFace>& faces)
{
    return removeFaces(faces,
                       [&](const cTriMeshFace& face)
                       {
                           // Checking usability first keeps the indexing below in range.
                           if (faceUnusable(vertices, face))
                               return true;
                           const cTriMeshVertex& a = vertices[face.vertices[0]];
                           const cTriMeshVertex& b = vertices[face.vertices[1]];
                           const cTriMeshVertex& c = vertices[face.vertices[2]];
                           // Compares whole vertices with cTriMeshVertex's ==, not only their
                           // positions.
                           return a == b || c == b || a == c;
                       });
}

int removeDuplicates(const std::vector<cTriMeshVertex>& vertices,
                     std::vector<cTriMeshFace>& faces)
{
    std::unordered_set<cTriangleKey, cTriangleKeyHash> seen;
    seen.reserve(faces.size());
    return removeFaces(faces,
                       [&](const cTriMeshFace& face)
                       {
                           // Faces that cannot be drawn are never the same as another.
                           if (faceUnusable(vertices, face))
                               return false;
                           const cVector3f& p0 = vertices[face.vertices[0]].position;
                           const cVector3f& p1 = vertices[face.vertices[1]].position;
                           const cVector3f& p2 = vertices[face.vertices[2]].position;
                           // Only each face's own rotation is stored, so all three rotations are
                           // looked up. For example, a face (p1, p2, p0) after (p0, p1, p2) is
                           // removed, but (p0, p2, p1), the other winding, is kept.
                           if (seen.count(triangleKey(p0, p1, p2)) ||
                               seen.count(triangleKey(p1, p2, p0)) ||
                               seen.count(triangleKey(p2, p0, p1)))
                               return true;
                           seen.insert(triangleKey(p0, p1, p2));
                           return false;
                       });
}

} // namespace qelt::mesh
