// The kd-tree over a mesh's triangles that answers the ray and sphere queries of picking and
// collision.
#pragma once

#include "core/stream.h"
#include "render/collision_query.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qelt
{

struct cPacketKernels;
struct cTrianglePacket;

// The geometry a tree is built from, as the owner keeps it: positions and faces at any stride, so
// a mesh hands over its vertex and face arrays without copying them. Nothing here is owned.
struct cCollisionTreeInput
{
    const void* positions = nullptr; // each position starts with three floats x, y, z
    std::size_t positionCount = 0;
    std::size_t positionStride = sizeof(cVector3f);
    const void* faces = nullptr; // each face starts with three unsigned 32-bit vertex indices
    std::size_t faceCount = 0;
    std::size_t faceStride = 3 * sizeof(std::uint32_t);
};

// One tree per mesh. `build` runs once (the mesh's first query, or ahead of it on the loader
// thread); afterwards the tree is read only, so queries from any thread are safe as long as each
// uses its own hit record. There is no lock: the owner must not build while others query.
class cCollisionTree
{
  public:
    // The slack of the ray walk at split planes and the parallel threshold: 2 to the power -23.
    static constexpr float kEpsilon = 1.1920929e-7f;
    // Deeper nodes stay leaves, so every walk fits a fixed stack.
    static constexpr int kMaxDepth = 64;

    cCollisionTree();
    ~cCollisionTree();
    cCollisionTree(const cCollisionTree&) = delete;
    cCollisionTree& operator=(const cCollisionTree&) = delete;

    // Replaces the tree with one over the given faces. Faces with two equal positions, an index
    // beyond the positions, a non-finite coordinate or three collinear positions are skipped.
    void build(const cCollisionTreeInput& input);

    // The nearest triangle the ray meets from its front side over [0, the record's distance]:
    // sets distance and weights on a hit; counts nodes and triangles either way. In both queries
    // a NaN record distance counts as the farthest (any hit replaces it), a NaN result never
    // counts as a hit, and a query with non-finite input answers false.
    bool intersectRay(const cRay& ray, cHitRecord& hit) const;
    // The nearest contact nearer than the record's distance (a fraction of the radius) of a
    // triangle whose front side holds the centre: sets distance, contact and normal on a hit. A
    // sphere that misses the tree's box leaves the record untouched.
    bool intersectSphere(const cSphere& sphere, cHitRecord& hit) const;

    int nodeCount() const { return nodeCount_; }
    // The sum of all leaf counts: a triangle in several leaves counts once per leaf.
    int triangleReferenceCount() const { return referenceCount_; }
    int faceCount() const { return faceCount_; }
    // Of all accepted triangles; empty (min +1e30, max -1e30) without any.
    const cBox3f& bounds() const { return bounds_; }
    // Levels below the root of the deepest leaf.
    int depth() const { return depth_; }
    // Faces the last build left out because of bad indices, coordinates or shapes (not counting
    // faces with two equal positions, which every mesh may carry).
    int rejectedFaceCount() const { return rejectedFaceCount_; }

    // Two fields: link and value. An inner node's link is the index of its left child (the right
    // one follows it) shifted left by 2 with the split axis in the low bits, its value the split
    // position. A leaf's link is the index of its first triangle packet shifted left by 2 with
    // both low bits set, its value the number of its triangle references.
    struct cNode
    {
        std::uint32_t link;
        std::uint32_t value;
    };

    // A triangle with everything the tests need precomputed, so that a test divides only for the
    // ray's plane intersection. The leaves' packets copy what the first tests read.
    struct cTriangleRecord
    {
        cVector3f normal;  // unit (v2 - v0) x (v1 - v0)
        float planeOffset; // -(normal . v0): normal . P + planeOffset is P's height
        float k[4];        // projection coefficients of the barycentric step
        std::int8_t axisA; // the two projection axes and the dropped one (0 x, 1 y, 2 z)
        std::int8_t axisB;
        std::int8_t droppedAxis;
        cVector3f v[3];
        float inverseEdgeLength2[3]; // edges v0-v1, v1-v2, v2-v0
        float edgeOffset[3];         // -(vi . (vj - vi)) of the same edges
    };

    // Fills a record from three positions; false when the triangle has no usable plane (collinear
    // or so large that a derived value is not finite).
    static bool makeRecord(cVector3f v0, cVector3f v1, cVector3f v2, cTriangleRecord& record);

  private:
    struct cBlockDelete
    {
        void operator()(std::byte* block) const;
    };

    void clear();
    void layOut(const std::vector<cNode>& nodes, const std::vector<std::uint32_t>& references,
                const std::vector<cTriangleRecord>& triangles);
    bool testRayLeaf(const cNode& leaf, const cRay& ray, float tmin, float tmax,
                     cHitRecord& hit) const;
    bool testSphereLeaf(const cNode& leaf, cVector3f centre, float& reach, cHitRecord& hit) const;
    bool testSphereTriangle(const cTriangleRecord& r, cVector3f centre, float& reach,
                            cHitRecord& hit) const;

    int nodeCount_ = 0;
    int referenceCount_ = 0;
    int faceCount_ = 0;
    int depth_ = 0;
    int rejectedFaceCount_ = 0;
    cBox3f bounds_;
    // One block holds three arrays, each on a 64-byte boundary: the nodes, the leaves' triangle
    // packets (each leaf's triangles in as many packets as they fill, leaf by leaf), and per
    // accepted triangle its whole record, stored once however many leaves hold it. Owned.
    std::unique_ptr<std::byte[], cBlockDelete> block_;
    const cNode* nodes_ = nullptr; // in block_; the root is the first
    const cTrianglePacket* packets_ = nullptr;
    const cTriangleRecord* records_ = nullptr;
    const cPacketKernels* kernels_; // the processor's fastest leaf tests
};

} // namespace qelt
