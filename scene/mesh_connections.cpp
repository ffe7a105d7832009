// The connections of a mesh: its faces cut into vertex ranges that 16-bit indices reach, the
// triangle, outline and crease lists of every part, and the reordering of each range for the
// vertex cache, overdraw and vertex fetch.
#include "scene/mesh_steps.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <unordered_map>

namespace qelt::mesh
{
namespace
{

using cRunList = std::vector<std::vector<uint16_t>>;

// Lists are indexed by range id. Growing fills any gap with empty runs.
std::vector<uint16_t>& runOf(cRunList& list, uint32_t range)
{
    if (list.size() <= range)
        list.resize(range + 1);
    return list[range];
}

// The vertex ranges being filled: which vertices each holds, and where each vertex sits in
// each range that holds it.
class cRangeBuilder
{
  public:
    // kNone for every vertex: no vertex has been copied into a range yet.
    explicit cRangeBuilder(std::size_t vertexCount) : latest_(vertexCount, kNone) {}

    // Chooses the range for a face: the one that already holds most of its vertices and has
    // room for the rest, else a new one. Returns the range and the face's local indices.
    uint32_t place(const uint32_t (&v)[3], uint16_t (&local)[3])
    {
        // The candidates are the range each vertex was last copied into, plus the newest range.
        // Repeats only repeat the same test.
        uint32_t candidates[4] = {latest_[v[0]], latest_[v[1]], latest_[v[2]],
                                  ranges_.empty() ? kNone : uint32_t(ranges_.size() - 1)};
        uint32_t chosen = kNone;
        int chosenHeld = -1;
        for (uint32_t range : candidates)
        {
            if (range == kNone)
                continue;
            // Counts corners rather than distinct vertices, so a vertex used twice by the face
            // counts twice.
            int held = 0;
            for (int k = 0; k < 3; ++k)
                held += find(range, v[k]) ? 1 : 0;
            const std::size_t missing = distinctMissing(range, v);
            // Skips a range that would pass the vertex limit once the face's missing vertices are
            // added.
            if (ranges_[range].size() + missing > std::size_t(cTriMesh::kMaxRangeVertices))
                continue;
            // Ties go to the higher, newer range. The first range that fits always wins, since
            // held is at least 0 and chosenHeld starts at -1.
            if (held > chosenHeld || (held == chosenHeld && range > chosen))
            {
                chosen = range;
                chosenHeld = held;
            }
        }
        if (chosen == kNone)
        {
            // When no candidate has room, a new empty range is opened.
            chosen = uint32_t(ranges_.size());
            ranges_.emplace_back();
        }
        for (int k = 0; k < 3; ++k)
            local[k] = add(chosen, v[k]);
        return chosen;
    }

    const std::vector<std::vector<uint32_t>>& ranges() const { return ranges_; }

  private:
    static constexpr uint32_t kNone = ~0u;

    // The range in the high 32 bits and the vertex in the low. For example, range 2 and vertex 5
    // give 0x200000005.
    static uint64_t key(uint32_t range, uint32_t vertex) { return uint64_t(range) << 32 | vertex; }

    const uint16_t* find(uint32_t range, uint32_t vertex) const
    {
        auto it = local_.find(key(range, vertex));
        return it == local_.end() ? nullptr : &it->second;
    }

    std::size_t distinctMissing(uint32_t range, const uint32_t (&v)[3]) const
    {
        std::size_t missing = 0;
        // Counts each absent vertex once. For example, v = {7, 7, 9} with neither held gives 2:
        // corner 1 repeats corner 0.
        for (int k = 0; k < 3; ++k)
            if (!find(range, v[k]) && (k == 0 || v[k] != v[0]) && (k < 2 || v[2] != v[1]))
                ++missing;
        return missing;
    }

    uint16_t add(uint32_t range, uint32_t vertex)
    {
        auto [it, fresh] = local_.try_emplace(key(range, vertex), uint16_t(0));
        if (fresh)
        {
            // The local index is the vertex's position in its range; the limit checked in place
            // keeps it within 16 bits.
            it->second = uint16_t(ranges_[range].size());
            ranges_[range].push_back(vertex);
            // latest_ changes only when a vertex is newly copied into a range.
            latest_[vertex] = range;
        }
        return it->second;
    }

    std::vector<std::vector<uint32_t>> ranges_; // the source vertices of each range
    // The local index of each (range, vertex) pair.
    std::unordered_map<uint64_t, uint16_t> local_;
    std::vector<uint32_t> latest_; // per source vertex, the last range it was copied into
};

struct cOutlineEdge
{
    uint16_t local[2];
    uint32_t range;
    uint16_t part;
    // How many flagged face edges share these end positions.
    int count = 0;
};

} // namespace

void buildConnections(std::vector<cTriMeshVertex>& vertices, std::vector<cTriMeshFace>& faces,
                      std::vector<cVertexRange>& ranges, std::vector<cTriMeshPart>& parts)
{
    // Parts grow to cover the highest part number a face uses. Existing parts keep their other
    // data, but their lists are cleared.
    std::size_t partCount = parts.size();
    for (const cTriMeshFace& face : faces)
        partCount = std::max(partCount, std::size_t(face.part) + 1);
    parts.resize(partCount);
    for (cTriMeshPart& part : parts)
        for (cRunList& list : part.indexLists)
            list.clear();

    cRangeBuilder builder(vertices.size());
    std::vector<uint32_t> faceRange(faces.size());
    std::vector<std::array<uint16_t, 3>> faceLocal(faces.size());
    std::unordered_map<cEdgeKey, std::size_t, cEdgeKeyHash> outlineIndex;
    std::vector<cOutlineEdge> outlines;
    for (std::size_t f = 0; f < faces.size(); ++f)
    {
        const cTriMeshFace& face = faces[f];
        uint16_t local[3];
        // Faces are placed in their given order, so ranges fill in that order.
        const uint32_t range = builder.place(face.vertices, local);
        faceRange[f] = range;
        std::copy(local, local + 3, faceLocal[f].begin());
        cTriMeshPart& part = parts[face.part];
        std::vector<uint16_t>& triangles = runOf(part.indexLists[0], range);
        triangles.insert(triangles.end(), local, local + 3);
        for (int e = 0; e < 3; ++e)
        {
            const int next = (e + 1) % 3;
            // Bit e marks an outline edge, and bit 8 << e a crease, as set by addCreaseCaps.
            if (face.edgeFlags & (1u << e))
            {
                // Keyed by positions, so faces with different vertex ids at the same points share
                // one outline. The first face's range, local indices and part are kept; later
                // faces only add to the count.
                const cEdgeKey key = edgeKey(vertices[face.vertices[e]].position,
                                             vertices[face.vertices[next]].position);
                auto [it, fresh] = outlineIndex.try_emplace(key, outlines.size());
                if (fresh)
                    outlines.push_back({{local[e], local[next]}, range, face.part});
                ++outlines[it->second].count;
            }
            if (face.edgeFlags & (8u << e))
            {
                // addCreaseCaps flags both faces of a crease, so each crease gives two pairs here,
                // one in each face's range.
                std::vector<uint16_t>& strokes = runOf(part.indexLists[3], range);
                strokes.push_back(local[e]);
                strokes.push_back(local[next]);
            }
        }
    }
    // An outline edge that only one face has bounds the surface (list 2); one shared by faces
    // lies inside it (list 1).
    for (const cOutlineEdge& edge : outlines)
    {
        std::vector<uint16_t>& run =
            runOf(parts[edge.part].indexLists[edge.count == 1 ? 2 : 1], edge.range);
        run.insert(run.end(), edge.local, edge.local + 2);
    }

    std::vector<cTriMeshVertex> laidOut;
    ranges.clear();
    for (const std::vector<uint32_t>& source : builder.ranges())
    {
        // Ranges are laid out back to back with inclusive bounds. A vertex placed in two ranges is
        // copied into each. For example, 3 vertices after 10 give {10, 12}.
        const int32_t first = int32_t(laidOut.size());
        for (uint32_t v : source)
            laidOut.push_back(vertices[v]);
        ranges.push_back({first, int32_t(laidOut.size()) - 1});
    }
    for (std::size_t f = 0; f < faces.size(); ++f)
        for (int k = 0; k < 3; ++k)
            faces[f].vertices[k] = uint32_t(ranges[faceRange[f]].first) + faceLocal[f][k];
    vertices.swap(laidOut);
}

void reorderForDrawing(std::vector<cTriMeshVertex>& vertices, std::vector<cTriMeshFace>& faces,
                       const std::vector<cVertexRange>& ranges, std::vector<cTriMeshPart>& parts)
{
    std::vector<uint32_t> indices, reordered, all, remap;
    for (std::size_t r = 0; r < ranges.size(); ++r)
    {
        const std::size_t first = std::size_t(ranges[r].first);
        // The bounds are inclusive, hence + 1.
        const std::size_t count = std::size_t(ranges[r].last - ranges[r].first + 1);
        all.clear();
        for (cTriMeshPart& part : parts)
        {
            // Skips parts with no triangles in this range.
            if (part.indexLists[0].size() <= r || part.indexLists[0][r].size() < 3)
                continue;
            std::vector<uint16_t>& run = part.indexLists[0][r];
            indices.assign(run.begin(), run.end());
            reordered.resize(indices.size());
            // Vertex cache first, then overdraw. A threshold of 1.05 lets the cache efficiency
            // worsen by up to 5% for less overdraw. Positions are read from the range's first
            // vertex, since the indices are local to the range.
            meshopt_optimizeVertexCache(reordered.data(), indices.data(), indices.size(), count);
            meshopt_optimizeOverdraw(indices.data(), reordered.data(), reordered.size(),
                                     &vertices[first].position.x, count, sizeof(cTriMeshVertex),
                                     1.05f);
            // The run keeps its size; only the order of its triangles changes.
            std::copy(indices.begin(), indices.end(), run.begin());
            // Collects every part's triangles in this range, so one vertex order serves them all.
            all.insert(all.end(), indices.begin(), indices.end());
        }
        // The vertices in the order the triangles first use them; any the triangles do not use
        // keep their order at the end.
        remap.resize(count);
        // Returns how many vertices the triangles use and marks the rest ~0u; the loop below puts
        // those after them.
        std::size_t used = meshopt_optimizeVertexFetchRemap(remap.data(), all.data(), all.size(),
                                                            count);
        for (uint32_t& target : remap)
            if (target == ~0u)
                target = uint32_t(used++);
        // The vertices are gathered in a copy first, because moving them in place would overwrite
        // ones not yet moved.
        std::vector<cTriMeshVertex> moved(count);
        for (std::size_t i = 0; i < count; ++i)
            moved[remap[i]] = vertices[first + i];
        std::copy(moved.begin(), moved.end(), vertices.begin() + std::ptrdiff_t(first));
        // All four lists are renumbered, since outline and crease pairs index the same range.
        for (cTriMeshPart& part : parts)
            for (cRunList& list : part.indexLists)
                if (list.size() > r)
                    for (uint16_t& index : list[r])
                        index = uint16_t(remap[index]);
        // Only faces whose indices fall in this range are renumbered, as each range is handled in
        // turn.
        for (cTriMeshFace& face : faces)
            for (uint32_t& v : face.vertices)
                if (v >= first && v < first + count)
                    v = uint32_t(first + remap[v - first]);
    }
}

} // namespace qelt::mesh
