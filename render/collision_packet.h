// A collision tree leaf's triangles eight to a packet, field by field, so that the ray and sphere
// tests take four (SSE2) or eight (AVX2) triangles at a time. The processor's best kernel is
// chosen once at run time; every kernel gives the same answers bit for bit, since each does the
// scalar test's operations in the scalar test's order.
#pragma once

#include "render/collision_query.h"

#include <cstdint>

namespace qelt
{

struct alignas(32) cTrianglePacket
{
    static constexpr int kLanes = 8;

    // The plane: unit normal and offset. Unused lanes hold a zero normal and a NaN offset, which
    // no ray or sphere test accepts.
    float normalX[kLanes];
    float normalY[kLanes];
    float normalZ[kLanes];
    float planeOffset[kLanes];
    // The barycentric step over the two projection axes: coefficients and v0's coordinates.
    float k0[kLanes];
    float k1[kLanes];
    float k2[kLanes];
    float k3[kLanes];
    float v0A[kLanes];
    float v0B[kLanes];
    // All bits set where the first projection axis is y (else x), and where the second is y
    // (else z): the other axis is the one the normal points along most.
    std::uint32_t axisAIsY[kLanes];
    std::uint32_t axisBIsY[kLanes];
    // Each triangle's box, already widened by its share of the rounding slack, and how much more
    // of the query's slack it takes: 1 plus the longest edge times the largest barycentric
    // coefficient, large for slivers, whose barycentric step rounds worst. Unused lanes hold NaN.
    float boxMinimum[3][kLanes];
    float boxMaximum[3][kLanes];
    float slackScale[kLanes];
    // Index of the triangle's full record.
    std::uint32_t triangle[kLanes];
};

// What one packet gives a ray: a bit per lane (lane 0 lowest) whose triangle the ray meets from
// its front side at a parameter in [tmin, tmax], with the parameter and the weights of the third
// and the second vertex.
struct cRayLaneHits
{
    unsigned mask = 0;
    float t[cTrianglePacket::kLanes];
    float weight2[cTrianglePacket::kLanes];
    float weight1[cTrianglePacket::kLanes];
};

// Lanes are tested from 0 to usedLanes - 1 (1 to 8); lanes beyond may be skipped.
using cRayPacketTest = void (*)(const cTrianglePacket& packet, int usedLanes, const cRay& ray,
                                float tmin, float tmax, cRayLaneHits& hits);
// The lanes whose plane the centre lies on the front side of, at most reach away, and whose box
// lies within reach of the centre (the straight distance to the box's nearest point, not axis by
// axis), with slack (see sphereSlack) against rounding: the candidates of the sphere's exact test.
using cSpherePacketTest = unsigned (*)(const cTrianglePacket& packet, int usedLanes,
                                       cVector3f centre, float reach, float slack);

// The rounding slack of a sphere's box test: far more than the exact test's rounding can move a
// contact, so the box test never turns away a triangle the exact test would accept.
float sphereSlack(cVector3f centre, float reach);

struct cPacketKernels
{
    const char* name;
    cRayPacketTest ray;
    cSpherePacketTest sphere;
};

// The plain one that every processor runs, one lane after another.
const cPacketKernels& scalarPacketKernels();
// SSE2, which every x86-64 processor has.
const cPacketKernels& sse2PacketKernels();
// AVX2 when the processor has it; null otherwise.
const cPacketKernels* avx2PacketKernels();
// The fastest of these this processor runs, chosen on first use.
const cPacketKernels& bestPacketKernels();

// Fills one lane from a triangle's corners, plane and projection, and the index of its record.
void setPacketLane(cTrianglePacket& packet, int lane, const cVector3f (&v)[3], cVector3f normal,
                   float planeOffset, const float k[4], int droppedAxis, std::uint32_t triangle);
// Makes every lane an unused one.
void clearPacket(cTrianglePacket& packet);

} // namespace qelt
