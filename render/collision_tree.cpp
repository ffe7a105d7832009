// The mesh collision tree: a kd-tree built with the surface-area heuristic, walked with fixed
// stacks by the ray and sphere queries.
#include "render/collision_tree.h"

#include "core/log_manager.h"
#include "render/collision_packet.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace qelt
{
namespace
{

constexpr float kEmptyBound = 1e30f;
constexpr std::uint32_t kLeafMark = 3;
constexpr std::size_t kBlockAlignment = 64;

float component(cVector3f v, int axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

float& componentOf(cVector3f& v, int axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

bool isFinite(cVector3f v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

cBox3f emptyBox()
{
    return {{kEmptyBound, kEmptyBound, kEmptyBound}, {-kEmptyBound, -kEmptyBound, -kEmptyBound}};
}

void grow(cBox3f& box, cVector3f p)
{
    box.minimum = {std::min(box.minimum.x, p.x), std::min(box.minimum.y, p.y),
                   std::min(box.minimum.z, p.z)};
    box.maximum = {std::max(box.maximum.x, p.x), std::max(box.maximum.y, p.y),
                   std::max(box.maximum.z, p.z)};
}

float surfaceArea(const cBox3f& box)
{
    const cVector3f d = box.maximum - box.minimum;
    return 2 * (d.x * d.y + d.y * d.z + d.z * d.x);
}

std::uint32_t floatBits(float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

float bitsFloat(std::uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The vector scaled to length 1, scaled by its largest component first so that tiny vectors keep
// their direction; a zero vector (a centre on the triangle itself, which has no direction away
// from it) gives the fallback.
cVector3f unitOr(cVector3f v, cVector3f fallback)
{
    const float largest = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
    if (!(largest > 0))
        return fallback;
    const cVector3f scaled{v.x / largest, v.y / largest, v.z / largest};
    const float length = std::sqrt(dot(scaled, scaled));
    return {scaled.x / length, scaled.y / length, scaled.z / length};
}

// NaN counts as the farthest distance there is.
float farthestIfNaN(float distance)
{
    return std::isnan(distance) ? INFINITY : distance;
}

// ---- building ----------------------------------------------------------------------------------

// Event kinds in the order they take at equal positions.
enum : std::uint32_t
{
    kPlanarEvent = 0,
    kEndEvent = 1,
    kStartEvent = 2,
};

// A triangle's bound on one axis: the triangle's index shifted left by 2, the kind in the low bits.
struct cEvent
{
    float position;
    std::uint32_t key;

    std::uint32_t triangle() const { return key >> 2; }
    std::uint32_t kind() const { return key & 3; }
};

// A fixed-size list that is filled once and read many times; left uninitialised until written,
// since the build fills millions of them.
template <typename T> class cBuildList
{
  public:
    cBuildList() = default;
    explicit cBuildList(std::size_t capacity) : items_(new T[capacity]) {}

    T* begin() { return items_.get(); }
    T* end() { return items_.get() + size_; }
    const T* begin() const { return items_.get(); }
    const T* end() const { return items_.get() + size_; }
    std::size_t size() const { return size_; }
    // Writes without a capacity check: the caller sized the list for every item it may add.
    T* data() { return items_.get(); }
    void setSize(std::size_t size) { size_ = size; }
    void release() { *this = cBuildList(); }

  private:
    std::unique_ptr<T[]> items_;
    std::size_t size_ = 0;
};

// A node waiting to be split: its triangles in order and their events sorted on each axis. The
// order among events of equal position and kind does not matter: the sweep's counts, and so the
// chosen split, are the same for any such order.
struct cPendingNode
{
    std::uint32_t node = 0;
    int depth = 0;
    cBox3f box;
    cBuildList<std::uint32_t> triangles;
    cBuildList<cEvent> events[3];
};

struct cSplit
{
    int axis = -1;
    float position = 0;
};

// The area of the box whose extent on `axis` is replaced by `along`, in the same operations as
// surfaceArea, so that the costs compare exactly as those of whole boxes would.
template <int axis> float areaWithExtent(cVector3f extent, float along)
{
    componentOf(extent, axis) = along;
    return 2 * (extent.x * extent.y + extent.y * extent.z + extent.z * extent.x);
}

// One axis of the sweep. The kind of the next event is anyone's guess, so nothing branches on
// it: the counts move by arithmetic and every event's cost is computed, whether it counts or
// not; only a counting cost below the best so far, which is rare, takes a branch.
template <int axis>
void sweepAxis(const cPendingNode& pending, int n, int limit, float& best, cSplit& split)
{
    const cVector3f extent = pending.box.maximum - pending.box.minimum;
    const float low = component(pending.box.minimum, axis);
    const float high = component(pending.box.maximum, axis);
    int left = 0;
    int right = n;
    for (const cEvent& event : pending.events[axis])
    {
        const std::uint32_t kind = event.kind();
        const float cost =
            areaWithExtent<axis>(extent, event.position - low) * static_cast<float>(left) +
            areaWithExtent<axis>(extent, high - event.position) * static_cast<float>(right);
        if ((kind == kStartEvent) & (left + right < limit) & (cost < best))
        {
            best = cost;
            split = {axis, event.position};
        }
        left += kind != kEndEvent;
        right -= kind != kStartEvent;
    }
}

// The surface-area heuristic: the start event that most lowers the cost below 0.95 of a leaf's,
// among those that copy fewer than a fifth of the triangles into both children. Ties keep the
// earlier axis and the earlier event.
cSplit chooseSplit(const cPendingNode& pending)
{
    cSplit split;
    const int n = static_cast<int>(pending.triangles.size());
    if (n < 2)
        return split;
    const int limit = static_cast<int>(n * 1.2);
    // Left and right together never hold fewer than n, so small nodes cannot split.
    if (limit <= n)
        return split;
    float best = surfaceArea(pending.box) * static_cast<float>(n) * 0.95f;
    sweepAxis<0>(pending, n, limit, best, split);
    sweepAxis<1>(pending, n, limit, best, split);
    sweepAxis<2>(pending, n, limit, best, split);
    return split;
}

// An event's place in the sorted order as an unsigned number: the position's bits turned so that
// they count upwards (with -0 taken as +0, which compares equal to it), then the kind.
std::uint64_t sortKey(const cEvent& event)
{
    const std::uint32_t bits = floatBits(event.position + 0.0f);
    const std::uint32_t ordered = bits ^ ((bits >> 31) != 0 ? 0xFFFFFFFFu : 0x80000000u);
    return std::uint64_t{ordered} << 2 | event.kind();
}

// Sorts a root's events by position, planar before end before start at equal positions: a radix
// sort of the 34-bit keys in three passes, each stable. Equal events keep their order, which the
// sweep does not depend on (see cPendingNode).
void sortEvents(cBuildList<cEvent>& events)
{
    constexpr int kPasses = 3;
    constexpr int kShift[kPasses] = {0, 12, 23};
    constexpr std::uint32_t kBuckets[kPasses] = {1u << 12, 1u << 11, 1u << 11};
    std::vector<std::uint32_t> counts[kPasses];
    for (int pass = 0; pass < kPasses; ++pass)
        counts[pass].assign(kBuckets[pass], 0);
    for (const cEvent& event : events)
    {
        const std::uint64_t key = sortKey(event);
        for (int pass = 0; pass < kPasses; ++pass)
            ++counts[pass][(key >> kShift[pass]) & (kBuckets[pass] - 1)];
    }
    const std::size_t n = events.size();
    cBuildList<cEvent> other(n);
    other.setSize(n);
    for (int pass = 0; pass < kPasses; ++pass)
    {
        std::uint32_t start = 0;
        for (std::uint32_t& count : counts[pass])
            start += std::exchange(count, start);
        cEvent* to = other.data();
        for (const cEvent& event : events)
            to[counts[pass][(sortKey(event) >> kShift[pass]) & (kBuckets[pass] - 1)]++] = event;
        std::swap(events, other);
    }
}

// Every build allocation lives here and dies with the build.
class cTreeBuilder
{
  public:
    // One bounding box per accepted triangle.
    cTreeBuilder(const std::vector<cBox3f>& bounds, const cBox3f& treeBox)
        : bounds_(bounds), treeBox_(treeBox), side_(bounds.size(), 0)
    {
        // A cap far above any real mesh's copies, against inputs built to make every split copy.
        referenceBudget_ = 64 * bounds.size() + 4096;
    }

    void run();

    std::vector<cCollisionTree::cNode> nodes;
    std::vector<std::uint32_t> leafReferences;
    std::size_t references = 0;
    int depth = 0;

  private:
    enum : std::uint8_t
    {
        kLeft = 1,
        kRight = 2,
    };

    void makeLeaf(cPendingNode& pending);
    void splitNode(cPendingNode& pending, const cSplit& split, std::vector<cPendingNode>& stack);

    const std::vector<cBox3f>& bounds_;
    cBox3f treeBox_;
    std::vector<std::uint8_t> side_; // per triangle, valid while one node is being split
    std::size_t referenceBudget_ = 0;
};

void cTreeBuilder::run()
{
    cPendingNode root;
    root.box = treeBox_;
    const std::uint32_t n = static_cast<std::uint32_t>(bounds_.size());
    root.triangles = cBuildList<std::uint32_t>(n);
    root.triangles.setSize(n);
    for (std::uint32_t i = 0; i < n; ++i)
        root.triangles.data()[i] = i;
    if (n >= 2)
        for (int axis = 0; axis < 3; ++axis)
        {
            cBuildList<cEvent>& events = root.events[axis];
            events = cBuildList<cEvent>(2 * std::size_t{n});
            cEvent* out = events.data();
            for (std::uint32_t i = 0; i < n; ++i)
            {
                const float low = component(bounds_[i].minimum, axis);
                const float high = component(bounds_[i].maximum, axis);
                if (low == high)
                    *out++ = {low, i << 2 | kPlanarEvent};
                else
                {
                    *out++ = {low, i << 2 | kStartEvent};
                    *out++ = {high, i << 2 | kEndEvent};
                }
            }
            events.setSize(static_cast<std::size_t>(out - events.data()));
            sortEvents(events);
        }
    nodes.reserve(2 * std::size_t{n} + 1);
    nodes.push_back({});
    references = n;

    // Depth first, left before right: the order in which nodes and records are laid out.
    std::vector<cPendingNode> stack;
    stack.reserve(2 * cCollisionTree::kMaxDepth + 2);
    stack.push_back(std::move(root));
    while (!stack.empty())
    {
        cPendingNode pending = std::move(stack.back());
        stack.pop_back();
        depth = std::max(depth, pending.depth);
        cSplit split;
        if (pending.depth < cCollisionTree::kMaxDepth && references <= referenceBudget_)
            split = chooseSplit(pending);
        if (split.axis < 0)
            makeLeaf(pending);
        else
            splitNode(pending, split, stack);
    }
}

void cTreeBuilder::makeLeaf(cPendingNode& pending)
{
    nodes[pending.node] = {static_cast<std::uint32_t>(leafReferences.size()) << 2 | kLeafMark,
                           static_cast<std::uint32_t>(pending.triangles.size())};
    leafReferences.insert(leafReferences.end(), pending.triangles.begin(), pending.triangles.end());
}

// Triangles below the plane go left, above it right, across it both ways, in it left. Each list
// is written at both children's ends and only the side's count moves, so no branch waits on a
// triangle's side.
void cTreeBuilder::splitNode(cPendingNode& pending, const cSplit& split,
                             std::vector<cPendingNode>& stack)
{
    const int axis = split.axis;
    const float s = split.position;
    const std::size_t n = pending.triangles.size();
    cPendingNode left;
    cPendingNode right;
    left.triangles = cBuildList<std::uint32_t>(n);
    right.triangles = cBuildList<std::uint32_t>(n);
    std::uint32_t* toLeft = left.triangles.data();
    std::uint32_t* toRight = right.triangles.data();
    std::size_t leftCount = 0;
    std::size_t rightCount = 0;
    for (std::uint32_t triangle : pending.triangles)
    {
        const bool below = component(bounds_[triangle].minimum, axis) < s;
        const bool above = component(bounds_[triangle].maximum, axis) > s;
        const bool goesLeft = below || !above;
        side_[triangle] = static_cast<std::uint8_t>((goesLeft ? kLeft : 0) | (above ? kRight : 0));
        toLeft[leftCount] = triangle;
        toRight[rightCount] = triangle;
        leftCount += goesLeft;
        rightCount += above;
    }
    left.triangles.setSize(leftCount);
    right.triangles.setSize(rightCount);
    // A child of fewer than five triangles can never split, so it needs no events.
    const std::uint8_t wanted = (leftCount > 4 ? kLeft : 0) | (rightCount > 4 ? kRight : 0);
    for (int k = 0; k < 3; ++k)
    {
        const std::size_t events = pending.events[k].size();
        // One more than a side can keep: an event that goes elsewhere is written past the end.
        if (wanted & kLeft)
            left.events[k] = cBuildList<cEvent>(std::min(events, 2 * leftCount) + 1);
        if (wanted & kRight)
            right.events[k] = cBuildList<cEvent>(std::min(events, 2 * rightCount) + 1);
        // A scratch event takes the writes of a side that wants none.
        cEvent scratch[1];
        cEvent* toLeftEvents = (wanted & kLeft) ? left.events[k].data() : scratch;
        cEvent* toRightEvents = (wanted & kRight) ? right.events[k].data() : scratch;
        const std::size_t leftStep = (wanted & kLeft) ? 1 : 0;
        const std::size_t rightStep = (wanted & kRight) ? 1 : 0;
        std::size_t leftEvents = 0;
        std::size_t rightEvents = 0;
        if (wanted != 0)
            for (const cEvent& event : pending.events[k])
            {
                const std::uint8_t side = side_[event.triangle()];
                toLeftEvents[leftEvents * leftStep] = event;
                toRightEvents[rightEvents * rightStep] = event;
                leftEvents += side & kLeft;
                rightEvents += side >> 1;
            }
        left.events[k].setSize(leftEvents * leftStep);
        right.events[k].setSize(rightEvents * rightStep);
        pending.events[k].release();
    }
    references += leftCount + rightCount;
    references -= n;

    const std::uint32_t pair = static_cast<std::uint32_t>(nodes.size());
    nodes[pending.node] = {pair << 2 | static_cast<std::uint32_t>(axis), floatBits(s)};
    nodes.push_back({});
    nodes.push_back({});
    left.node = pair;
    right.node = pair + 1;
    left.depth = right.depth = pending.depth + 1;
    left.box = right.box = pending.box;
    componentOf(left.box.maximum, axis) = s;
    componentOf(right.box.minimum, axis) = s;
    stack.push_back(std::move(right));
    stack.push_back(std::move(left));
}

std::size_t alignedSize(std::size_t bytes)
{
    return (bytes + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;
}

} // namespace

// ---- records -----------------------------------------------------------------------------------

bool cCollisionTree::makeRecord(cVector3f v0, cVector3f v1, cVector3f v2, cTriangleRecord& r)
{
    const cVector3f e1 = v1 - v0;
    const cVector3f e2 = v2 - v0;
    const cVector3f c = cross(e2, e1);
    if (!isFinite(c) || c == cVector3f{})
        return false;
    r.normal = unitOr(c, c);
    r.planeOffset = -dot(r.normal, v0);

    const float nx = std::fabs(r.normal.x);
    const float ny = std::fabs(r.normal.y);
    const float nz = std::fabs(r.normal.z);
    if (nx > ny)
        r.droppedAxis = nx > nz ? 0 : 2;
    else
        r.droppedAxis = ny > nz ? 1 : 2;
    r.axisA = r.droppedAxis == 0 ? 1 : 0;
    r.axisB = r.droppedAxis == 2 ? 1 : 2;
    const float e1a = component(e1, r.axisA);
    const float e1b = component(e1, r.axisB);
    const float e2a = component(e2, r.axisA);
    const float e2b = component(e2, r.axisB);
    const float det = e1b * e2a - e1a * e2b;
    r.k[0] = e1a / det;
    r.k[1] = e1b / det;
    r.k[2] = e2a / det;
    r.k[3] = e2b / det;

    r.v[0] = v0;
    r.v[1] = v1;
    r.v[2] = v2;
    for (int i = 0; i < 3; ++i)
    {
        const cVector3f from = r.v[i];
        const cVector3f edge = r.v[(i + 1) % 3] - from;
        r.inverseEdgeLength2[i] = 1 / dot(edge, edge);
        r.edgeOffset[i] = -dot(from, edge);
    }

    bool finite = std::isfinite(r.planeOffset);
    for (float value : r.k)
        finite = finite && std::isfinite(value);
    for (int i = 0; i < 3; ++i)
        finite = finite && std::isfinite(r.inverseEdgeLength2[i]) && std::isfinite(r.edgeOffset[i]);
    return finite;
}

// ---- building ----------------------------------------------------------------------------------

void cCollisionTree::cBlockDelete::operator()(std::byte* block) const
{
    ::operator delete[](block, std::align_val_t{kBlockAlignment});
}

cCollisionTree::cCollisionTree() : kernels_(&bestPacketKernels())
{
    clear();
}

cCollisionTree::~cCollisionTree() = default;

void cCollisionTree::clear()
{
    block_.reset();
    nodes_ = nullptr;
    packets_ = nullptr;
    records_ = nullptr;
    nodeCount_ = referenceCount_ = faceCount_ = depth_ = rejectedFaceCount_ = 0;
    bounds_ = emptyBox();
}

void cCollisionTree::build(const cCollisionTreeInput& input)
{
    clear();
    std::vector<cTriangleRecord> triangles;
    std::vector<cBox3f> bounds;
    if (input.faces)
    {
        triangles.reserve(input.faceCount);
        bounds.reserve(input.faceCount);
    }
    const auto* faceBytes = static_cast<const std::byte*>(input.faces);
    const auto* positionBytes = static_cast<const std::byte*>(input.positions);
    int badIndices = 0;
    int nonFinite = 0;
    int collinear = 0;
    for (std::size_t f = 0; faceBytes && f < input.faceCount; ++f)
    {
        std::uint32_t index[3];
        std::memcpy(index, faceBytes + f * input.faceStride, sizeof index);
        if (!positionBytes || index[0] >= input.positionCount || index[1] >= input.positionCount ||
            index[2] >= input.positionCount)
        {
            ++badIndices;
            continue;
        }
        cVector3f v[3];
        for (int i = 0; i < 3; ++i)
            std::memcpy(&v[i], positionBytes + index[i] * input.positionStride, sizeof v[i]);
        if (!isFinite(v[0]) || !isFinite(v[1]) || !isFinite(v[2]))
        {
            ++nonFinite;
            continue;
        }
        if (v[0] == v[1] || v[1] == v[2] || v[2] == v[0])
            continue;
        cTriangleRecord record;
        if (!makeRecord(v[0], v[1], v[2], record))
        {
            ++collinear;
            continue;
        }
        cBox3f box = emptyBox();
        for (const cVector3f& p : v)
        {
            grow(bounds_, p);
            grow(box, p);
        }
        triangles.push_back(record);
        bounds.push_back(box);
    }
    rejectedFaceCount_ = badIndices + nonFinite + collinear;
    if (rejectedFaceCount_ > 0)
        debugf("collision tree: left out %d faces with bad indices, %d with non-finite "
               "positions, %d without a plane\n",
               badIndices, nonFinite, collinear);
    faceCount_ = static_cast<int>(triangles.size());

    cTreeBuilder builder(bounds, bounds_);
    builder.run();
    layOut(builder.nodes, builder.leafReferences, triangles);
    nodeCount_ = static_cast<int>(builder.nodes.size());
    referenceCount_ = static_cast<int>(builder.references);
    depth_ = builder.depth;
}

// Each leaf's triangles go into packets of their own, in leaf order, so that a leaf's tests read
// consecutive memory; the leaf's link is rewritten to its first packet.
void cCollisionTree::layOut(const std::vector<cNode>& nodes,
                            const std::vector<std::uint32_t>& references,
                            const std::vector<cTriangleRecord>& triangles)
{
    constexpr std::uint32_t lanes = cTrianglePacket::kLanes;
    std::size_t packetCount = 0;
    for (const cNode& node : nodes)
        if ((node.link & 3) == kLeafMark)
            packetCount += (node.value + lanes - 1) / lanes;
    const std::size_t nodeBytes = alignedSize(nodes.size() * sizeof(cNode));
    const std::size_t packetBytes = alignedSize(packetCount * sizeof(cTrianglePacket));
    const std::size_t recordBytes = triangles.size() * sizeof(cTriangleRecord);
    block_.reset(static_cast<std::byte*>(::operator new[](nodeBytes + packetBytes + recordBytes,
                                                          std::align_val_t{kBlockAlignment})));
    std::byte* at = block_.get();
    auto* nodeArray = reinterpret_cast<cNode*>(at);
    nodes_ = nodeArray;
    at += nodeBytes;
    auto* packets = reinterpret_cast<cTrianglePacket*>(at);
    packets_ = packets;
    std::uint32_t nextPacket = 0;
    for (std::size_t n = 0; n < nodes.size(); ++n)
    {
        cNode node = nodes[n];
        if ((node.link & 3) == kLeafMark)
        {
            const std::uint32_t* reference = references.data() + (node.link >> 2);
            node.link = nextPacket << 2 | kLeafMark;
            for (std::uint32_t i = 0; i < node.value; ++i)
            {
                cTrianglePacket& packet = packets[nextPacket + i / lanes];
                if (i % lanes == 0)
                    clearPacket(*new (&packet) cTrianglePacket);
                const cTriangleRecord& r = triangles[reference[i]];
                setPacketLane(packet, static_cast<int>(i % lanes), r.v, r.normal, r.planeOffset,
                              r.k, r.droppedAxis, reference[i]);
            }
            nextPacket += (node.value + lanes - 1) / lanes;
        }
        nodeArray[n] = node;
    }
    at += packetBytes;
    records_ = reinterpret_cast<const cTriangleRecord*>(at);
    if (!triangles.empty())
        std::memcpy(at, triangles.data(), recordBytes);
}

// ---- ray query ---------------------------------------------------------------------------------

bool cCollisionTree::testRayLeaf(const cNode& leaf, const cRay& ray, float tmin, float tmax,
                                 cHitRecord& hit) const
{
    constexpr int lanes = cTrianglePacket::kLanes;
    hit.trianglesTested += static_cast<int>(leaf.value);
    const cTrianglePacket* packet = packets_ + (leaf.link >> 2);
    bool found = false;
    for (int left = static_cast<int>(leaf.value); left > 0; left -= lanes, ++packet)
    {
        cRayLaneHits hits;
        kernels_->ray(*packet, std::min(left, lanes), ray, tmin, tmax, hits);
        // In triangle order, each hit no farther than the nearest so far: of equally near
        // triangles the last one wins.
        for (unsigned mask = hits.mask; mask != 0; mask &= mask - 1)
        {
            const int lane = std::countr_zero(mask);
            if (!(hits.t[lane] <= tmax))
                continue;
            tmax = hits.t[lane];
            hit.distance = tmax;
            hit.weights[0] = hits.weight2[lane];
            hit.weights[1] = hits.weight1[lane];
            found = true;
        }
    }
    return found;
}

// The near side of every split first; the first leaf that reports a hit ends the walk, since the
// far side's interval starts where the near side's ends.
bool cCollisionTree::intersectRay(const cRay& ray, cHitRecord& hit) const
{
    constexpr float e = kEpsilon;
    if (!nodes_ || !isFinite(ray.origin) || !isFinite(ray.direction))
        return false;
    struct cFarSide
    {
        std::uint32_t node;
        float tmin;
        float tmax;
    };
    cFarSide stack[kMaxDepth + 1];
    int top = 0;
    // Indexed rather than chosen by branches: the split axis changes from node to node.
    const float origin[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const float direction[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    std::uint32_t node = 0;
    float tmin = 0;
    float tmax = farthestIfNaN(hit.distance);
    for (;;)
    {
        ++hit.nodesVisited;
        const cNode& current = nodes_[node];
        const std::uint32_t tag = current.link & 3;
        if (tag == kLeafMark)
        {
            if (testRayLeaf(current, ray, tmin, tmax, hit))
                return true;
            if (top == 0)
                return false;
            --top;
            node = stack[top].node;
            tmin = stack[top].tmin;
            tmax = stack[top].tmax;
            continue;
        }
        const int axis = static_cast<int>(tag);
        const float s = bitsFloat(current.value);
        const float d = direction[axis];
        const float o = origin[axis];
        const std::uint32_t left = current.link >> 2;
        if (d > -e && d < e)
        {
            node = s > o ? left : left + 1;
            continue;
        }
        const float t = (s - o) / d;
        const std::uint32_t nearChild = d >= e ? left : left + 1;
        const std::uint32_t farChild = d >= e ? left + 1 : left;
        if (t < tmin - e)
        {
            node = farChild;
            continue;
        }
        if (t > tmax + e)
        {
            node = nearChild;
            continue;
        }
        stack[top++] = {farChild, std::max(tmin, t - e), tmax};
        node = nearChild;
        tmax = std::min(tmax, t + e);
    }
}

// ---- sphere query ------------------------------------------------------------------------------

// Tests every triangle of a leaf against the sphere reaching `reach` from the centre; a contact
// nearer than the reach becomes the record's and shortens the reach. The packets pick the
// triangles whose plane lies within reach in front of the centre and whose box the sphere meets,
// with the reach at the start of each packet, which only ever shrinks: every triangle the exact
// test can accept is among them.
bool cCollisionTree::testSphereLeaf(const cNode& leaf, cVector3f c, float& reach,
                                    cHitRecord& hit) const
{
    constexpr int lanes = cTrianglePacket::kLanes;
    hit.trianglesTested += static_cast<int>(leaf.value);
    const cTrianglePacket* packet = packets_ + (leaf.link >> 2);
    bool found = false;
    for (int left = static_cast<int>(leaf.value); left > 0; left -= lanes, ++packet)
    {
        const float slack = sphereSlack(c, reach);
        for (unsigned mask = kernels_->sphere(*packet, std::min(left, lanes), c, reach, slack);
             mask != 0; mask &= mask - 1)
            if (testSphereTriangle(records_[packet->triangle[std::countr_zero(mask)]], c, reach,
                                   hit))
                found = true;
    }
    return found;
}

// One triangle of the sphere test.
bool cCollisionTree::testSphereTriangle(const cTriangleRecord& r, cVector3f c, float& reach,
                                        cHitRecord& hit) const
{
    // A centre behind the plane never collides; NaN heights fail too.
    const float h = dot(r.normal, c) + r.planeOffset;
    if (!(h >= 0 && h <= reach))
        return false;
    const cVector3f p = c - h * r.normal;
    const float pa = component(p, r.axisA) - component(r.v[0], r.axisA);
    const float pb = component(p, r.axisB) - component(r.v[0], r.axisB);
    const float w2 = pa * r.k[1] - pb * r.k[0];
    const float w1 = pb * r.k[2] - pa * r.k[3];
    if (w2 >= 0 && w1 >= 0 && w1 + w2 <= 1)
    {
        if (!(h < reach))
            return false;
        reach = h;
        hit.contact = p;
        hit.normal = r.normal;
        return true;
    }
    // Outside: the nearest point lies on an edge the projection is outside of, or else on
    // the corner nearest to it. Edge regions of a triangle do not overlap, so the first edge
    // whose projection parameter falls inside it is the one.
    const bool outside[3] = {w2<0, w1 + w2> 1, w1 < 0};
    cVector3f q;
    bool onEdge = false;
    for (int i = 0; i < 3 && !onEdge; ++i)
    {
        if (!outside[i])
            continue;
        const cVector3f from = r.v[i];
        const cVector3f edge = r.v[(i + 1) % 3] - from;
        const float u = (dot(edge, p) + r.edgeOffset[i]) * r.inverseEdgeLength2[i];
        if (u >= 0 && u < 1)
        {
            q = from + u * edge;
            onEdge = true;
        }
    }
    if (!onEdge)
    {
        // Whichever corner is nearest: the corner next to the first outside edge is not
        // always it (an obtuse corner's neighbour can be nearer).
        float nearest = INFINITY;
        for (const cVector3f& corner : r.v)
        {
            const cVector3f d = p - corner;
            const float g = dot(d, d);
            if (g < nearest)
            {
                nearest = g;
                q = corner;
            }
        }
    }
    const cVector3f away = c - q;
    const float g = dot(away, away);
    if (!(g < reach * reach))
        return false;
    reach = std::sqrt(g);
    hit.contact = q;
    hit.normal = unitOr(away, r.normal);
    return true;
}

// Near side first; the far side whenever the sphere, shrunk to the nearest contact so far, still
// reaches the split plane: a contact there can be nearer than the near side's.
bool cCollisionTree::intersectSphere(const cSphere& sphere, cHitRecord& hit) const
{
    const cVector3f c = sphere.centre;
    const float r = sphere.radius;
    if (faceCount_ == 0 || !(r > 0) || !std::isfinite(r) || !isFinite(c))
        return false;
    // The box test reaches as far as the record accepts contacts when that is beyond the radius.
    float reach = farthestIfNaN(hit.distance) * r;
    const float boxReach = std::max(r, reach);
    for (int axis = 0; axis < 3; ++axis)
    {
        const float centre = component(c, axis);
        if (!(centre + boxReach >= component(bounds_.minimum, axis) &&
              centre - boxReach < component(bounds_.maximum, axis)))
            return false;
    }
    struct cFarSide
    {
        std::uint32_t node;
        int axis;
        float position;
        bool above; // the far side lies above the split position
    };
    cFarSide stack[kMaxDepth + 1];
    int top = 0;
    const float centreAt[3] = {c.x, c.y, c.z};
    std::uint32_t node = 0;
    bool found = false;
    for (;;)
    {
        ++hit.nodesVisited;
        const cNode& current = nodes_[node];
        const std::uint32_t tag = current.link & 3;
        if (tag != kLeafMark)
        {
            const int axis = static_cast<int>(tag);
            const float s = bitsFloat(current.value);
            const std::uint32_t left = current.link >> 2;
            const bool below = centreAt[axis] < s;
            stack[top++] = {below ? left + 1 : left, axis, s, below};
            node = below ? left : left + 1;
            continue;
        }
        if (testSphereLeaf(current, c, reach, hit))
            found = true;
        bool next = false;
        while (top > 0 && !next)
        {
            const cFarSide& far = stack[--top];
            const float centre = centreAt[far.axis];
            next = far.above ? centre + reach >= far.position : centre - reach <= far.position;
            node = far.node;
        }
        if (!next)
            break;
    }
    if (found)
        hit.distance = reach / r;
    return found;
}

} // namespace qelt
