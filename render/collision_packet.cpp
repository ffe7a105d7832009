// The packet kernels of the collision tree's leaf tests: one lane at a time, four with SSE2 and
// eight with AVX2. Each does the same operations in the same order as the plain one, and this
// file is built without contracting products into fused multiply-adds, so all agree bit for bit.
#include "render/collision_packet.h"

#include "render/collision_tree.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace qelt
{
namespace
{

// The ray kernels accept a lane only when the direction's dot product with the normal is at most
// this value. A ray must therefore head into the plane's front side by a margin, not merely graze
// it.
constexpr float kNegativeEpsilon = -cCollisionTree::kEpsilon;
// The relative slack of the sphere's box test: 2 to the power -10, against rounding of about
// 2 to the power -24 per operation.
constexpr float kSlack = 1.0f / 1024;

// ---- one lane at a time ------------------------------------------------------------------------

void rayScalar(const cTrianglePacket& p, int usedLanes, const cRay& ray, float tmin, float tmax,
               cRayLaneHits& hits)
{
    const cVector3f o = ray.origin;
    const cVector3f d = ray.direction;
    // Only lanes whose bit gets set have their t and weights written, so a caller must read those
    // arrays through the mask.
    hits.mask = 0;
    for (int i = 0; i < usedLanes; ++i)
    {
        // Rays parallel to the plane or arriving from behind it pass through.
        const float dn = d.x * p.normalX[i] + d.y * p.normalY[i] + d.z * p.normalZ[i];
        // Written as a negated test so that a NaN product fails too; an unused lane's zero normal
        // gives 0 here and is skipped.
        if (!(dn <= kNegativeEpsilon))
            continue;
        // The numerator is the origin's signed height above the plane, so t is where that height
        // reaches zero: normal (0,0,1), offset 0, origin z = 2 and direction z = -1 give dn = -1
        // and t = 2.
        const float t =
            -(p.normalX[i] * o.x + p.normalY[i] * o.y + p.normalZ[i] * o.z + p.planeOffset[i]) / dn;
        // Negated so that a NaN t is rejected; both bounds are inclusive.
        if (!(t >= tmin && t <= tmax))
            continue;
        // pa and pb are the hit point's coordinates on the two projection axes, measured from the
        // first vertex.
        const bool aIsY = p.axisAIsY[i] != 0;
        const bool bIsY = p.axisBIsY[i] != 0;
        const float pa = (aIsY ? o.y : o.x) + t * (aIsY ? d.y : d.x) - p.v0A[i];
        const float pb = (bIsY ? o.y : o.z) + t * (bIsY ? d.y : d.z) - p.v0B[i];
        // Solving point = v0 + w1·e1 + w2·e2 in the projection with det = e1b·e2a − e1a·e2b gives
        // w2 = (pa·e1b − pb·e1a)/det and w1 = (pb·e2a − pa·e2b)/det, which k0 to k3 hold already
        // divided by det.
        const float w2 = pa * p.k1[i] - pb * p.k0[i];
        const float w1 = pb * p.k2[i] - pa * p.k3[i];
        // Points on edges and corners count as inside; NaN weights fail.
        if (!(w2 >= 0 && w1 >= 0 && w1 + w2 <= 1))
            continue;
        hits.mask |= 1u << i;
        hits.t[i] = t;
        hits.weight2[i] = w2;
        hits.weight1[i] = w1;
    }
}

// Returns one bit per accepted lane, lane 0 lowest; slack is the value sphereSlack gives for this
// centre and reach.
unsigned sphereScalar(const cTrianglePacket& p, int usedLanes, cVector3f c, float reach,
                      float slack)
{
    // An array so that the box loop can index the centre by axis, as it indexes boxMinimum and
    // boxMaximum.
    const float centre[3] = {c.x, c.y, c.z};
    unsigned mask = 0;
    for (int i = 0; i < usedLanes; ++i)
    {
        // A centre behind the plane never collides; NaN heights fail too.
        const float h =
            p.normalX[i] * c.x + p.normalY[i] * c.y + p.normalZ[i] * c.z + p.planeOffset[i];
        if (!(h >= 0 && h <= reach))
            continue;
        // Each lane widens the reach by its own share of the slack: reach 1, slack 0.01 and a
        // slackScale of 3 give a margin of 1.03.
        const float margin = reach + slack * p.slackScale[i];
        float gap2 = 0;
        // gap is the distance outside the box along one axis, and 0 inside it: a box spanning x 0
        // to 1 with centre x 2.5 gives below -2.5, above 1.5 and gap 1.5. The squares are summed
        // in x, y, z order.
        for (int axis = 0; axis < 3; ++axis)
        {
            const float below = p.boxMinimum[axis][i] - centre[axis];
            const float above = centre[axis] - p.boxMaximum[axis][i];
            const float gap = std::max(std::max(below, above), 0.0f);
            gap2 = gap2 + gap * gap;
        }
        // Compares the squared distance to the box against the squared margin, so no square root
        // is needed.
        if (gap2 <= margin * margin)
            mask |= 1u << i;
    }
    return mask;
}

// ---- four at a time ----------------------------------------------------------------------------

__m128 selectSse2(__m128 whereSet, __m128 ifSet, __m128 otherwise)
{
    // A bitwise blend that relies on each mask lane being all ones or all zeros, which
    // setPacketLane stores.
    return _mm_or_ps(_mm_and_ps(whereSet, ifSet), _mm_andnot_ps(whereSet, otherwise));
}

// Works in groups of four from lane 0, so a packet with five used lanes also reads lanes 5 to 7,
// which clearPacket left failing every test. Aligned loads work because the packet is 32-byte
// aligned and each group starts at a multiple of 16 bytes.
void raySse2(const cTrianglePacket& p, int usedLanes, const cRay& ray, float tmin, float tmax,
             cRayLaneHits& hits)
{
    const __m128 ox = _mm_set1_ps(ray.origin.x);
    const __m128 oy = _mm_set1_ps(ray.origin.y);
    const __m128 oz = _mm_set1_ps(ray.origin.z);
    const __m128 dx = _mm_set1_ps(ray.direction.x);
    const __m128 dy = _mm_set1_ps(ray.direction.y);
    const __m128 dz = _mm_set1_ps(ray.direction.z);
    const __m128 low = _mm_set1_ps(tmin);
    const __m128 high = _mm_set1_ps(tmax);
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1);
    // XOR with negative zero flips only the sign bit, giving the same result as the scalar
    // kernel's unary minus.
    const __m128 sign = _mm_set1_ps(-0.0f);
    hits.mask = 0;
    for (int base = 0; base < usedLanes; base += 4)
    {
        const __m128 nx = _mm_load_ps(p.normalX + base);
        const __m128 ny = _mm_load_ps(p.normalY + base);
        const __m128 nz = _mm_load_ps(p.normalZ + base);
        const __m128 dn =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, nx), _mm_mul_ps(dy, ny)), _mm_mul_ps(dz, nz));
        // An ordered compare, so NaN lanes come out false, as in the scalar kernel.
        __m128 valid = _mm_cmple_ps(dn, _mm_set1_ps(kNegativeEpsilon));
        // A group with no facing lane leaves its part of the mask and of the arrays untouched.
        if (_mm_movemask_ps(valid) == 0)
            continue;
        const __m128 height = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, ox), _mm_mul_ps(ny, oy)), _mm_mul_ps(nz, oz)),
            _mm_load_ps(p.planeOffset + base));
        const __m128 t = _mm_div_ps(_mm_xor_ps(height, sign), dn);
        valid = _mm_and_ps(valid, _mm_and_ps(_mm_cmpge_ps(t, low), _mm_cmple_ps(t, high)));
        // The lane flags are loaded as floats only to serve as bit masks; their values as floats
        // are never used.
        const __m128 aIsY = _mm_load_ps(reinterpret_cast<const float*>(p.axisAIsY + base));
        const __m128 bIsY = _mm_load_ps(reinterpret_cast<const float*>(p.axisBIsY + base));
        const __m128 pa = _mm_sub_ps(
            _mm_add_ps(selectSse2(aIsY, oy, ox), _mm_mul_ps(t, selectSse2(aIsY, dy, dx))),
            _mm_load_ps(p.v0A + base));
        const __m128 pb = _mm_sub_ps(
            _mm_add_ps(selectSse2(bIsY, oy, oz), _mm_mul_ps(t, selectSse2(bIsY, dy, dz))),
            _mm_load_ps(p.v0B + base));
        const __m128 w2 = _mm_sub_ps(_mm_mul_ps(pa, _mm_load_ps(p.k1 + base)),
                                     _mm_mul_ps(pb, _mm_load_ps(p.k0 + base)));
        const __m128 w1 = _mm_sub_ps(_mm_mul_ps(pb, _mm_load_ps(p.k2 + base)),
                                     _mm_mul_ps(pa, _mm_load_ps(p.k3 + base)));
        valid = _mm_and_ps(valid, _mm_and_ps(_mm_cmpge_ps(w2, zero), _mm_cmpge_ps(w1, zero)));
        valid = _mm_and_ps(valid, _mm_cmple_ps(_mm_add_ps(w1, w2), one));
        // movemask gathers each lane's sign bit, so bit j stands for lane base + j.
        const unsigned mask = static_cast<unsigned>(_mm_movemask_ps(valid));
        if (mask == 0)
            continue;
        hits.mask |= mask << base;
        // All four lanes are stored, failing ones included. The stores are unaligned because
        // cRayLaneHits declares no alignment.
        _mm_storeu_ps(hits.t + base, t);
        _mm_storeu_ps(hits.weight2 + base, w2);
        _mm_storeu_ps(hits.weight1 + base, w1);
    }
}

// Same steps as sphereScalar, four lanes per group.
unsigned sphereSse2(const cTrianglePacket& p, int usedLanes, cVector3f c, float reach, float slack)
{
    const __m128 centre[3] = {_mm_set1_ps(c.x), _mm_set1_ps(c.y), _mm_set1_ps(c.z)};
    const __m128 far = _mm_set1_ps(reach);
    const __m128 zero = _mm_setzero_ps();
    unsigned mask = 0;
    for (int base = 0; base < usedLanes; base += 4)
    {
        const __m128 h =
            _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(p.normalX + base), centre[0]),
                                             _mm_mul_ps(_mm_load_ps(p.normalY + base), centre[1])),
                                  _mm_mul_ps(_mm_load_ps(p.normalZ + base), centre[2])),
                       _mm_load_ps(p.planeOffset + base));
        // The NaN heights of unused lanes fail both ordered compares.
        __m128 near = _mm_and_ps(_mm_cmpge_ps(h, zero), _mm_cmple_ps(h, far));
        const __m128 margin =
            _mm_add_ps(far, _mm_mul_ps(_mm_set1_ps(slack), _mm_load_ps(p.slackScale + base)));
        __m128 gap2 = zero;
        for (int axis = 0; axis < 3; ++axis)
        {
            const __m128 below = _mm_sub_ps(_mm_load_ps(p.boxMinimum[axis] + base), centre[axis]);
            const __m128 above = _mm_sub_ps(centre[axis], _mm_load_ps(p.boxMaximum[axis] + base));
            const __m128 gap = _mm_max_ps(_mm_max_ps(below, above), zero);
            gap2 = _mm_add_ps(gap2, _mm_mul_ps(gap, gap));
        }
        near = _mm_and_ps(near, _mm_cmple_ps(gap2, _mm_mul_ps(margin, margin)));
        // Shifted by base so that bit positions stay lane numbers.
        mask |= static_cast<unsigned>(_mm_movemask_ps(near)) << base;
    }
    return mask;
}

// ---- eight at a time ---------------------------------------------------------------------------

#if defined(__GNUC__)
#define QELT_AVX2 __attribute__((target("avx2")))

// The lane count is left unnamed: all eight lanes are tested at once, and lanes past the used ones
// fail on their zero normal.
QELT_AVX2 void rayAvx2(const cTrianglePacket& p, int, const cRay& ray, float tmin, float tmax,
                       cRayLaneHits& hits)
{
    const __m256 nx = _mm256_load_ps(p.normalX);
    const __m256 ny = _mm256_load_ps(p.normalY);
    const __m256 nz = _mm256_load_ps(p.normalZ);
    const __m256 dx = _mm256_set1_ps(ray.direction.x);
    const __m256 dy = _mm256_set1_ps(ray.direction.y);
    const __m256 dz = _mm256_set1_ps(ray.direction.z);
    const __m256 dn = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dx, nx), _mm256_mul_ps(dy, ny)),
                                    _mm256_mul_ps(dz, nz));
    // _CMP_LE_OQ is ordered and quiet, so it is false on NaN, matching the scalar <=.
    __m256 valid = _mm256_cmp_ps(dn, _mm256_set1_ps(kNegativeEpsilon), _CMP_LE_OQ);
    hits.mask = 0;
    // Returns before loading the origin when no lane faces the ray; the mask is already 0.
    if (_mm256_movemask_ps(valid) == 0)
        return;
    const __m256 ox = _mm256_set1_ps(ray.origin.x);
    const __m256 oy = _mm256_set1_ps(ray.origin.y);
    const __m256 oz = _mm256_set1_ps(ray.origin.z);
    const __m256 height =
        _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(nx, ox), _mm256_mul_ps(ny, oy)),
                                    _mm256_mul_ps(nz, oz)),
                      _mm256_load_ps(p.planeOffset));
    const __m256 t = _mm256_div_ps(_mm256_xor_ps(height, _mm256_set1_ps(-0.0f)), dn);
    valid = _mm256_and_ps(valid, _mm256_and_ps(_mm256_cmp_ps(t, _mm256_set1_ps(tmin), _CMP_GE_OQ),
                                               _mm256_cmp_ps(t, _mm256_set1_ps(tmax), _CMP_LE_OQ)));
    // blendv takes the second value where the lane's top bit is set.
    const __m256 aIsY = _mm256_load_ps(reinterpret_cast<const float*>(p.axisAIsY));
    const __m256 bIsY = _mm256_load_ps(reinterpret_cast<const float*>(p.axisBIsY));
    // For axis A the choice is x or y, and for axis B it is z or y; blendv's operand order mirrors
    // the scalar ternaries.
    const __m256 pa = _mm256_sub_ps(_mm256_add_ps(_mm256_blendv_ps(ox, oy, aIsY),
                                                  _mm256_mul_ps(t, _mm256_blendv_ps(dx, dy, aIsY))),
                                    _mm256_load_ps(p.v0A));
    const __m256 pb = _mm256_sub_ps(_mm256_add_ps(_mm256_blendv_ps(oz, oy, bIsY),
                                                  _mm256_mul_ps(t, _mm256_blendv_ps(dz, dy, bIsY))),
                                    _mm256_load_ps(p.v0B));
    const __m256 w2 = _mm256_sub_ps(_mm256_mul_ps(pa, _mm256_load_ps(p.k1)),
                                    _mm256_mul_ps(pb, _mm256_load_ps(p.k0)));
    const __m256 w1 = _mm256_sub_ps(_mm256_mul_ps(pb, _mm256_load_ps(p.k2)),
                                    _mm256_mul_ps(pa, _mm256_load_ps(p.k3)));
    const __m256 zero = _mm256_setzero_ps();
    valid = _mm256_and_ps(valid, _mm256_and_ps(_mm256_cmp_ps(w2, zero, _CMP_GE_OQ),
                                               _mm256_cmp_ps(w1, zero, _CMP_GE_OQ)));
    valid =
        _mm256_and_ps(valid, _mm256_cmp_ps(_mm256_add_ps(w1, w2), _mm256_set1_ps(1), _CMP_LE_OQ));
    // Bit i of the movemask is lane i directly, so no shift is needed.
    hits.mask = static_cast<unsigned>(_mm256_movemask_ps(valid));
    if (hits.mask == 0)
        return;
    // As with SSE2, every lane is stored, and only masked lanes carry meaning.
    _mm256_storeu_ps(hits.t, t);
    _mm256_storeu_ps(hits.weight2, w2);
    _mm256_storeu_ps(hits.weight1, w1);
}

// Same test as sphereScalar over all eight lanes at once; unused lanes fail on their NaN plane
// offset.
QELT_AVX2 unsigned sphereAvx2(const cTrianglePacket& p, int, cVector3f c, float reach, float slack)
{
    const __m256 centre[3] = {_mm256_set1_ps(c.x), _mm256_set1_ps(c.y), _mm256_set1_ps(c.z)};
    const __m256 far = _mm256_set1_ps(reach);
    const __m256 h = _mm256_add_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_load_ps(p.normalX), centre[0]),
                                    _mm256_mul_ps(_mm256_load_ps(p.normalY), centre[1])),
                      _mm256_mul_ps(_mm256_load_ps(p.normalZ), centre[2])),
        _mm256_load_ps(p.planeOffset));
    __m256 near = _mm256_and_ps(_mm256_cmp_ps(h, _mm256_setzero_ps(), _CMP_GE_OQ),
                                _mm256_cmp_ps(h, far, _CMP_LE_OQ));
    const __m256 margin =
        _mm256_add_ps(far, _mm256_mul_ps(_mm256_set1_ps(slack), _mm256_load_ps(p.slackScale)));
    const __m256 zero = _mm256_setzero_ps();
    __m256 gap2 = zero;
    for (int axis = 0; axis < 3; ++axis)
    {
        const __m256 below = _mm256_sub_ps(_mm256_load_ps(p.boxMinimum[axis]), centre[axis]);
        const __m256 above = _mm256_sub_ps(centre[axis], _mm256_load_ps(p.boxMaximum[axis]));
        const __m256 gap = _mm256_max_ps(_mm256_max_ps(below, above), zero);
        gap2 = _mm256_add_ps(gap2, _mm256_mul_ps(gap, gap));
    }
    near = _mm256_and_ps(near, _mm256_cmp_ps(gap2, _mm256_mul_ps(margin, margin), _CMP_LE_OQ));
    return static_cast<unsigned>(_mm256_movemask_ps(near));
}

#undef QELT_AVX2
// Defined only where the GCC-style target attribute compiled the AVX2 kernels; otherwise
// avx2PacketKernels returns null.
#define QELT_HAVE_AVX2_KERNELS 1
#endif

} // namespace

const cPacketKernels& scalarPacketKernels()
{
    // A function-local static, built once on first call, so the returned reference stays valid for
    // the program's life.
    static const cPacketKernels kernels{"scalar", rayScalar, sphereScalar};
    return kernels;
}

const cPacketKernels& sse2PacketKernels()
{
    static const cPacketKernels kernels{"sse2", raySse2, sphereSse2};
    return kernels;
}

const cPacketKernels* avx2PacketKernels()
{
#ifdef QELT_HAVE_AVX2_KERNELS
    static const cPacketKernels kernels{"avx2", rayAvx2, sphereAvx2};
    // The processor check runs once and is cached. The kernels are handed out only when it passes,
    // since running AVX2 instructions on a processor without them is an illegal instruction.
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported ? &kernels : nullptr;
#else
    return nullptr;
#endif
}

const cPacketKernels& bestPacketKernels()
{
    // Chosen once; both branches call avx2PacketKernels, whose statics make the second call cheap.
    static const cPacketKernels& best =
        avx2PacketKernels() ? *avx2PacketKernels() : sse2PacketKernels();
    return best;
}

float sphereSlack(cVector3f c, float reach)
{
    // 2 to the power -10 times the largest centre coordinate magnitude plus the reach: centre
    // (100, -300, 5) with reach 2 gives 302/1024, about 0.295.
    return kSlack * (std::max({std::fabs(c.x), std::fabs(c.y), std::fabs(c.z)}) + reach);
}

void clearPacket(cTrianglePacket& packet)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    // memset zeroes the normals, coefficients, axis flags and triangle indices. The plane offsets
    // and boxes then become NaN, so every test rejects the lane.
    std::memset(&packet, 0, sizeof packet);
    std::fill(std::begin(packet.planeOffset), std::end(packet.planeOffset), nan);
    for (int axis = 0; axis < 3; ++axis)
    {
        std::fill(std::begin(packet.boxMinimum[axis]), std::end(packet.boxMinimum[axis]), nan);
        std::fill(std::begin(packet.boxMaximum[axis]), std::end(packet.boxMaximum[axis]), nan);
    }
}

void setPacketLane(cTrianglePacket& packet, int lane, const cVector3f (&v)[3], cVector3f normal,
                   float planeOffset, const float k[4], int droppedAxis, std::uint32_t triangle)
{
    const cVector3f v0 = v[0];
    packet.normalX[lane] = normal.x;
    packet.normalY[lane] = normal.y;
    packet.normalZ[lane] = normal.z;
    packet.planeOffset[lane] = planeOffset;
    packet.k0[lane] = k[0];
    packet.k1[lane] = k[1];
    packet.k2[lane] = k[2];
    packet.k3[lane] = k[3];
    // The projection drops the axis the normal points along most: x leaves y and z, y leaves x
    // and z, z leaves x and y.
    const bool aIsY = droppedAxis == 0;
    // droppedAxis 0 gives axes y and z, 1 gives x and z, and 2 gives x and y, which matches the
    // axisA and axisB that cCollisionTree::makeRecord derives.
    const bool bIsY = droppedAxis == 2;
    // All bits are set, so blendv sees the top bit and the SSE2 and/andnot blend sees a full mask.
    packet.axisAIsY[lane] = aIsY ? ~0u : 0u;
    packet.axisBIsY[lane] = bIsY ? ~0u : 0u;
    packet.v0A[lane] = aIsY ? v0.y : v0.x;
    packet.v0B[lane] = bIsY ? v0.y : v0.z;
    // testSphereLeaf reads this index to fetch the full record for the exact test.
    packet.triangle[lane] = triangle;

    // The contact the exact test finds lies in the triangle's box but for rounding; on a sliver
    // the barycentric step can let it stray by the coefficients times the edge.
    float largest = 0;
    float longest2 = 0;
    for (int i = 0; i < 3; ++i)
    {
        largest = std::max({largest, std::fabs(v[i].x), std::fabs(v[i].y), std::fabs(v[i].z)});
        const cVector3f edge = v[(i + 1) % 3] - v[i];
        longest2 = std::max(longest2, dot(edge, edge));
    }
    const float kLargest =
        std::max({std::fabs(k[0]), std::fabs(k[1]), std::fabs(k[2]), std::fabs(k[3])});
    // For example, a longest edge of 2 and a largest |k| of 5 give a scale of 11.
    const float scale = 1 + std::sqrt(longest2) * kLargest;
    packet.slackScale[lane] = scale;
    // widen is 2 to the power -10 times the largest corner coordinate magnitude times scale: a
    // largest coordinate of 100 with scale 11 widens each side by about 1.07.
    const float widen = kSlack * largest * scale;
    // Transposed so that each axis reads its three corner values together.
    const float corners[3][3] = {
        {v[0].x, v[1].x, v[2].x}, {v[0].y, v[1].y, v[2].y}, {v[0].z, v[1].z, v[2].z}};
    for (int axis = 0; axis < 3; ++axis)
    {
        // The box grows by widen on both sides, so a contact that rounding pushes out of the exact
        // box by less than that still passes the kernels' box test.
        packet.boxMinimum[axis][lane] =
            std::min({corners[axis][0], corners[axis][1], corners[axis][2]}) - widen;
        packet.boxMaximum[axis][lane] =
            std::max({corners[axis][0], corners[axis][1], corners[axis][2]}) + widen;
    }
}

} // namespace qelt
