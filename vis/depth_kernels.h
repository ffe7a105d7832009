// The inner loops of the software depth buffer, in plain code and in the vector instruction sets
// of the machine, chosen once at run time. Every set gives the same bits as the plain code, so the
// buffer and its answers do not depend on the machine.
#pragma once

#include <cmath>

namespace DPVS
{

enum class SimdPath
{
    Scalar,
    Sse2,
    Avx2,
};

struct DepthKernels
{
    // Pixel first + k of the row gets, of its old depth and the new one, the nearer. The new one
    // is the farthest of the planes there, plane i being bases[i] + k * steps[i] (the farthest
    // bound alone when there is no plane), never beyond the farthest bound, made a float no nearer.
    void (*fillSpan)(float* row, int first, int last, const double* bases, const double* steps,
                     int planeCount, double farthest);
    // The farthest depth of the 8 x 4 tile whose top left pixel is at origin.
    float (*tileMaximum)(const float* origin, int stride);
};

// The fastest path this machine runs.
SimdPath bestSimdPath();
bool simdPathAvailable(SimdPath path);
// The kernels of a path this machine runs.
const DepthKernels& depthKernels(SimdPath path);

extern const DepthKernels kScalarDepthKernels;
#if defined(__x86_64__)
extern const DepthKernels kSse2DepthKernels;
extern const DepthKernels kAvx2DepthKernels;
#endif

// A float not nearer than d: a few units in the last place farther, which covers the rounding of
// the conversion and of the plane's value.
inline float fartherFloat(double d)
{
    const float f = static_cast<float>(d);
    return f + std::fabs(f) * 1e-6f;
}

// One pixel of fillSpan, k pixels from the span's start; the vector paths end spans with it.
inline void fillPixel(float& pixel, double k, const double* bases, const double* steps,
                      int planeCount, double farthest)
{
    double depth = planeCount == 0 ? farthest : bases[0] + k * steps[0];
    for (int i = 1; i < planeCount; ++i)
    {
        const double value = bases[i] + k * steps[i];
        depth = depth < value ? value : depth;
    }
    const float stored = fartherFloat(farthest < depth ? farthest : depth);
    pixel = stored < pixel ? stored : pixel;
}

} // namespace DPVS
