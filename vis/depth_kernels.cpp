// Which of the depth buffer's paths this machine runs, asked of the processor once.
#include "vis/depth_kernels.h"

namespace DPVS
{

bool simdPathAvailable(SimdPath path)
{
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return path != SimdPath::Avx2 || avx2;
#else
    return path == SimdPath::Scalar;
#endif
}

SimdPath bestSimdPath()
{
    if (simdPathAvailable(SimdPath::Avx2))
        return SimdPath::Avx2;
    if (simdPathAvailable(SimdPath::Sse2))
        return SimdPath::Sse2;
    return SimdPath::Scalar;
}

const DepthKernels& depthKernels(SimdPath path)
{
#if defined(__x86_64__)
    if (path == SimdPath::Avx2 && simdPathAvailable(path))
        return kAvx2DepthKernels;
    if (path == SimdPath::Sse2)
        return kSse2DepthKernels;
#endif
    (void)path;
    return kScalarDepthKernels;
}

} // namespace DPVS
