// T-junction removal: a vertex that lies inside another face's edge splits that face, so that
// the faces meet vertex to vertex and no crack shows along the edge. Candidate vertices are
// found through a uniform grid walked along each edge, so the step stays near linear.
#include "scene/mesh_steps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

namespace qelt::mesh
{
namespace
{

// How straight a vertex must lie on an edge (cosine of the angle between the two directions).
constexpr double kCollinear = 0.999999999999;
// No split is made where one of the vertices involved already took part in more splits: a
// runaway of splits on damaged geometry stops there.
constexpr int kMaxSplitsPerVertex = 63;

struct cPoint
{
    double x, y, z;
};

cPoint toPoint(const cVector3f& v)
{
    return {v.x, v.y, v.z};
}

double dotP(const cPoint& a, const cPoint& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The distinct positions used by the faces, bucketed into a uniform grid.
class cPositionGrid
{
  public:
    cPositionGrid(const std::vector<cTriMeshVertex>& vertices,
                  const std::vector<cTriMeshFace>& faces)
    {
        std::unordered_map<cPositionKey, uint32_t, cPositionHash> seen;
        for (const cTriMeshFace& face : faces)
            for (uint32_t v : face.vertices)
                if (seen.try_emplace(cPositionKey(vertices[v].position), v).second)
                    points_.push_back({toPoint(vertices[v].position), v});
        if (points_.empty())
            return;
        cPoint low = points_[0].p, high = points_[0].p;
        for (const cEntry& e : points_)
        {
            low = {std::min(low.x, e.p.x), std::min(low.y, e.p.y), std::min(low.z, e.p.z)};
            high = {std::max(high.x, e.p.x), std::max(high.y, e.p.y), std::max(high.z, e.p.z)};
        }
        origin_ = low;
        const double extent[3] = {high.x - low.x, high.y - low.y, high.z - low.z};
        const double largest = std::max({extent[0], extent[1], extent[2], 1e-30});
        // About one position per cell; a flat or thin model still gets cells along its length.
        double volume = 1;
        for (double e : extent)
            volume *= std::max(e, largest * 1e-3);
        cell_ = std::cbrt(volume / double(points_.size()));
        // At most kMaxCells along any axis: a long, thin model gets longer cells.
        cell_ = std::max(cell_, largest / (kMaxCells - 1));
        for (;;)
        {
            std::size_t total = 1;
            for (int k = 0; k < 3; ++k)
            {
                size_[k] = std::clamp(int(extent[k] / cell_) + 1, 1, kMaxCells);
                total *= size_t(size_[k]);
            }
            if (total <= 4 * points_.size() + 64)
                break;
            cell_ *= 1.25;
        }
        start_.assign(cellCount() + 1, 0);
        for (const cEntry& e : points_)
            ++start_[cellOf(e.p) + 1];
        for (std::size_t c = 0; c < cellCount(); ++c)
            start_[c + 1] += start_[c];
        items_.resize(points_.size());
        std::vector<uint32_t> fill(start_.begin(), start_.end() - 1);
        for (uint32_t i = 0; i < points_.size(); ++i)
            items_[fill[cellOf(points_[i].p)]++] = i;
    }

    struct cEntry
    {
        cPoint p;
        uint32_t vertex; // the first vertex found at this position
    };

    // Calls visit for every position in the cells the segment from a to b passes through,
    // with a margin for positions a rounding step off the line.
    template <typename Visit> void forEachNear(const cPoint& a, const cPoint& b, Visit visit) const
    {
        if (points_.empty())
            return;
        const double ca[3] = {(a.x - origin_.x) / cell_, (a.y - origin_.y) / cell_,
                              (a.z - origin_.z) / cell_};
        const double cb[3] = {(b.x - origin_.x) / cell_, (b.y - origin_.y) / cell_,
                              (b.z - origin_.z) / cell_};
        const double d[3] = {cb[0] - ca[0], cb[1] - ca[1], cb[2] - ca[2]};
        int major = 0;
        for (int k = 1; k < 3; ++k)
            if (std::abs(d[k]) > std::abs(d[major]))
                major = k;
        const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        const double margin = 1e-3 + 2e-6 * length;
        const int first = clampCell(major, std::min(ca[major], cb[major]) - margin);
        const int last = clampCell(major, std::max(ca[major], cb[major]) + margin);
        for (int slab = first; slab <= last; ++slab)
        {
            // The part of the segment inside this slab of the major axis.
            double t0 = 0, t1 = 1;
            if (d[major] != 0)
            {
                t0 = (slab - margin - ca[major]) / d[major];
                t1 = (slab + 1 + margin - ca[major]) / d[major];
                if (t0 > t1)
                    std::swap(t0, t1);
                t0 = std::max(t0, 0.0);
                t1 = std::min(t1, 1.0);
                if (t0 > t1)
                    continue;
            }
            int from[3], to[3];
            for (int k = 0; k < 3; ++k)
            {
                if (k == major)
                {
                    from[k] = to[k] = slab;
                    continue;
                }
                const double u = ca[k] + d[k] * t0, v = ca[k] + d[k] * t1;
                from[k] = clampCell(k, std::min(u, v) - margin);
                to[k] = clampCell(k, std::max(u, v) + margin);
            }
            for (int z = from[2]; z <= to[2]; ++z)
                for (int y = from[1]; y <= to[1]; ++y)
                    for (int x = from[0]; x <= to[0]; ++x)
                    {
                        const std::size_t c = (std::size_t(z) * size_[1] + y) * size_[0] + x;
                        for (uint32_t i = start_[c]; i < start_[c + 1]; ++i)
                            visit(points_[items_[i]]);
                    }
        }
    }

  private:
    static constexpr int kMaxCells = 1024;

    struct cPositionHash
    {
        std::size_t operator()(const cPositionKey& key) const { return hashWords(key.bits, 3); }
    };

    std::size_t cellCount() const { return std::size_t(size_[0]) * size_[1] * size_[2]; }
    int clampCell(int axis, double coordinate) const
    {
        return std::clamp(int(std::floor(std::clamp(coordinate, -1.0, 1e6))), 0, size_[axis] - 1);
    }
    std::size_t cellOf(const cPoint& p) const
    {
        const int x = clampCell(0, (p.x - origin_.x) / cell_);
        const int y = clampCell(1, (p.y - origin_.y) / cell_);
        const int z = clampCell(2, (p.z - origin_.z) / cell_);
        return (std::size_t(z) * size_[1] + y) * size_[0] + x;
    }

    std::vector<cEntry> points_;
    cPoint origin_{};
    double cell_ = 1;
    int size_[3] = {1, 1, 1};
    std::vector<uint32_t> start_; // per cell, its first item; one more at the end
    std::vector<uint32_t> items_; // indices into points_, cell by cell
};

uint8_t mixByte(uint32_t a, uint32_t b, int shift, double t)
{
    const double x = (a >> shift) & 0xFF, y = (b >> shift) & 0xFF;
    return static_cast<uint8_t>(std::lround(x + (y - x) * t));
}

uint32_t mixColour(uint32_t a, uint32_t b, double t)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= uint32_t(mixByte(a, b, shift, t)) << shift;
    return out;
}

// The vertex at parameter t of the edge from a to b, placed exactly at the splitting position.
cTriMeshVertex splitVertex(const cTriMeshVertex& a, const cTriMeshVertex& b, double t,
                           const cVector3f& at)
{
    cTriMeshVertex m = a;
    m.position = at;
    const cPoint n = {a.normal.x + (b.normal.x - a.normal.x) * t,
                      a.normal.y + (b.normal.y - a.normal.y) * t,
                      a.normal.z + (b.normal.z - a.normal.z) * t};
    // Opposite normals can meet in a zero: the first end's normal stands in for it.
    const double length = std::sqrt(dotP(n, n));
    if (length > 1e-12 && std::isfinite(length))
        m.normal = {float(n.x / length), float(n.y / length), float(n.z / length)};
    m.colour = mixColour(a.colour, b.colour, t);
    m.colour2 = mixColour(a.colour2, b.colour2, t);
    for (int k = 0; k < std::min<int>(a.texCoordCount, 4); ++k)
    {
        m.texCoords[k].x = float(a.texCoords[k].x + (b.texCoords[k].x - a.texCoords[k].x) * t);
        m.texCoords[k].y = float(a.texCoords[k].y + (b.texCoords[k].y - a.texCoords[k].y) * t);
    }
    return m;
}

// The outline and crease bits of edge e, moved to edge to.
uint16_t edgeBits(uint16_t flags, int e, int to)
{
    uint16_t out = 0;
    if (flags & (1u << e))
        out |= uint16_t(1u << to);
    if (flags & (8u << e))
        out |= uint16_t(8u << to);
    return out;
}

struct cSplitKey
{
    uint32_t low, high;
    cPositionKey at;
    bool operator==(const cSplitKey&) const = default;
};

struct cSplitKeyHash
{
    std::size_t operator()(const cSplitKey& key) const
    {
        const uint32_t words[5] = {key.low, key.high, key.at.bits[0], key.at.bits[1],
                                   key.at.bits[2]};
        return hashWords(words, 5);
    }
};

} // namespace

cTJunctionResult removeTJunctions(std::vector<cTriMeshVertex>& vertices,
                                  std::vector<cTriMeshFace>& faces)
{
    cTJunctionResult result;
    const cPositionGrid grid(vertices, faces);
    std::vector<int> splits(vertices.size(), 0);
    std::unordered_map<cSplitKey, uint32_t, cSplitKeyHash> made;
    std::vector<uint32_t> pending(faces.size());
    for (uint32_t f = 0; f < faces.size(); ++f)
        pending[f] = uint32_t(faces.size()) - 1 - f;

    while (!pending.empty())
    {
        const uint32_t f = pending.back();
        pending.pop_back();
        for (int e = 0; e < 3; ++e)
        {
            const std::array<uint32_t, 3> v = {faces[f].vertices[e], faces[f].vertices[(e + 1) % 3],
                                               faces[f].vertices[(e + 2) % 3]};
            const cPoint a = toPoint(vertices[v[0]].position);
            const cPoint b = toPoint(vertices[v[1]].position);
            const cPoint d = {b.x - a.x, b.y - a.y, b.z - a.z};
            const double length = std::sqrt(dotP(d, d));
            // A zero-length edge (two vertices at one position) has no inside to split.
            if (!(length > 0) || !std::isfinite(length))
                continue;
            const cPoint u = {d.x / length, d.y / length, d.z / length};
            const cPositionGrid::cEntry* best = nullptr;
            double bestAlong = length;
            grid.forEachNear(a, b,
                             [&](const cPositionGrid::cEntry& entry)
                             {
                                 const cPoint ap = {entry.p.x - a.x, entry.p.y - a.y,
                                                    entry.p.z - a.z};
                                 const double distance = std::sqrt(dotP(ap, ap));
                                 if (!(distance > 0))
                                     return;
                                 const double along = dotP(ap, u);
                                 if (along >= bestAlong || along <= 0 ||
                                     along / distance <= kCollinear)
                                     return;
                                 const cPoint pb = {b.x - entry.p.x, b.y - entry.p.y,
                                                    b.z - entry.p.z};
                                 if (!(dotP(pb, pb) > 0))
                                     return;
                                 if (splits[entry.vertex] > kMaxSplitsPerVertex)
                                     return;
                                 best = &entry;
                                 bestAlong = along;
                             });
            if (!best || splits[v[0]] > kMaxSplitsPerVertex ||
                splits[v[1]] > kMaxSplitsPerVertex || splits[v[2]] > kMaxSplitsPerVertex)
                continue;

            const cVector3f at = vertices[best->vertex].position;
            const cSplitKey key{std::min(v[0], v[1]), std::max(v[0], v[1]), cPositionKey(at)};
            auto [it, fresh] = made.try_emplace(key, uint32_t(vertices.size()));
            if (fresh)
            {
                vertices.push_back(
                    splitVertex(vertices[v[0]], vertices[v[1]], bestAlong / length, at));
                splits.push_back(0);
            }
            else
            {
                ++result.saved;
            }
            const uint32_t m = it->second;
            for (uint32_t involved : {v[0], v[1], v[2], best->vertex})
                ++splits[involved];

            // (v0, v1, v2) becomes (v0, m, v2) and (m, v1, v2); the halves of the split edge
            // keep its flags, the new inner edge has none.
            const uint16_t flags = faces[f].edgeFlags;
            cTriMeshFace second = faces[f];
            second.vertices[e] = m;
            second.edgeFlags = edgeBits(flags, e, e) | edgeBits(flags, (e + 1) % 3, (e + 1) % 3);
            faces[f].vertices[(e + 1) % 3] = m;
            faces[f].edgeFlags = edgeBits(flags, e, e) | edgeBits(flags, (e + 2) % 3, (e + 2) % 3);
            faces.push_back(second);
            ++result.added;
            pending.push_back(uint32_t(faces.size()) - 1);
            pending.push_back(f);
            break;
        }
    }
    return result;
}

} // namespace qelt::mesh
