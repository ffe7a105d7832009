// The depth buffer's inner loops in plain code: the reference the vector paths match bit for bit,
// and the path of machines without them.
#include "vis/depth_kernels.h"

#include "vis/depth_buffer.h"

namespace DPVS
{
namespace
{

void fillSpanScalar(float* row, int first, int last, const double* bases, const double* steps,
                    int planeCount, double farthest)
{
    for (int x = first; x <= last; ++x)
        fillPixel(row[x], x - first, bases, steps, planeCount, farthest);
}

float tileMaximumScalar(const float* origin, int stride)
{
    float most = -INFINITY;
    for (int y = 0; y < DepthBuffer::kTileHeight; ++y)
        for (int x = 0; x < DepthBuffer::kTileWidth; ++x)
        {
            const float depth = origin[y * stride + x];
            most = most < depth ? depth : most;
        }
    return most;
}

} // namespace

const DepthKernels kScalarDepthKernels = {fillSpanScalar, tileMaximumScalar};

} // namespace DPVS
