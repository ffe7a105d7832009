// The depth buffer's inner loops with SSE2 (every x86-64 has it) and AVX2 (chosen at run time).
// Each lane does the operations of the plain code in the same order, so the bits agree: the plane
// values as base + k * step with no fused product, max and min that pick the same operand on ties,
// the same conversion to float. The tile maxima are taken in another order, which is the same
// maximum because the buffer never holds NaN or a negative zero.
#include "vis/depth_kernels.h"

#if defined(__x86_64__)

#include "vis/depth_buffer.h"

#include <immintrin.h>

#define QELT_AVX2 __attribute__((target("avx2")))

namespace DPVS
{
namespace
{

static_assert(DepthBuffer::kTileWidth == 8 && DepthBuffer::kTileHeight == 4,
              "the tile kernels read 8 x 4 pixels");

// fartherFloat of two pairs of depths, as four floats.
__m128 fartherFloats(__m128d low, __m128d high)
{
    const __m128 f = _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
    const __m128 magnitude = _mm_and_ps(f, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
    return _mm_add_ps(f, _mm_mul_ps(magnitude, _mm_set1_ps(1e-6f)));
}

void fillSpanSse2(float* row, int first, int last, const double* bases, const double* steps,
                  int planeCount, double farthest)
{
    const __m128d bound = _mm_set1_pd(farthest);
    int x = first;
    for (; x + 3 <= last; x += 4)
    {
        const double k = x - first;
        const __m128d k0 = _mm_set_pd(k + 1, k), k1 = _mm_set_pd(k + 3, k + 2);
        __m128d d0 = bound, d1 = bound;
        for (int i = 0; i < planeCount; ++i)
        {
            const __m128d base = _mm_set1_pd(bases[i]), step = _mm_set1_pd(steps[i]);
            const __m128d v0 = _mm_add_pd(base, _mm_mul_pd(k0, step));
            const __m128d v1 = _mm_add_pd(base, _mm_mul_pd(k1, step));
            d0 = i == 0 ? v0 : _mm_max_pd(v0, d0);
            d1 = i == 0 ? v1 : _mm_max_pd(v1, d1);
        }
        const __m128 stored = fartherFloats(_mm_min_pd(bound, d0), _mm_min_pd(bound, d1));
        _mm_storeu_ps(row + x, _mm_min_ps(stored, _mm_loadu_ps(row + x)));
    }
    for (; x <= last; ++x)
        fillPixel(row[x], x - first, bases, steps, planeCount, farthest);
}

float tileMaximumSse2(const float* origin, int stride)
{
    __m128 most = _mm_loadu_ps(origin);
    for (int y = 0; y < DepthBuffer::kTileHeight; ++y)
    {
        const float* row = origin + y * stride;
        most = _mm_max_ps(most, _mm_max_ps(_mm_loadu_ps(row), _mm_loadu_ps(row + 4)));
    }
    most = _mm_max_ps(most, _mm_movehl_ps(most, most));
    most = _mm_max_ps(most, _mm_shuffle_ps(most, most, 1));
    return _mm_cvtss_f32(most);
}

QELT_AVX2 __m128 fartherFloats(__m256d depths)
{
    const __m128 f = _mm256_cvtpd_ps(depths);
    const __m128 magnitude = _mm_and_ps(f, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
    return _mm_add_ps(f, _mm_mul_ps(magnitude, _mm_set1_ps(1e-6f)));
}

QELT_AVX2 void fillSpanAvx2(float* row, int first, int last, const double* bases,
                            const double* steps, int planeCount, double farthest)
{
    const __m256d bound = _mm256_set1_pd(farthest);
    const __m256d lanes = _mm256_set_pd(3, 2, 1, 0);
    int x = first;
    for (; x + 7 <= last; x += 8)
    {
        const __m256d k0 = _mm256_add_pd(_mm256_set1_pd(x - first), lanes);
        const __m256d k1 = _mm256_add_pd(k0, _mm256_set1_pd(4));
        __m256d d0 = bound, d1 = bound;
        for (int i = 0; i < planeCount; ++i)
        {
            const __m256d base = _mm256_set1_pd(bases[i]), step = _mm256_set1_pd(steps[i]);
            const __m256d v0 = _mm256_add_pd(base, _mm256_mul_pd(k0, step));
            const __m256d v1 = _mm256_add_pd(base, _mm256_mul_pd(k1, step));
            d0 = i == 0 ? v0 : _mm256_max_pd(v0, d0);
            d1 = i == 0 ? v1 : _mm256_max_pd(v1, d1);
        }
        const __m256 stored = _mm256_set_m128(fartherFloats(_mm256_min_pd(bound, d1)),
                                              fartherFloats(_mm256_min_pd(bound, d0)));
        _mm256_storeu_ps(row + x, _mm256_min_ps(stored, _mm256_loadu_ps(row + x)));
    }
    for (; x <= last; ++x)
        fillPixel(row[x], x - first, bases, steps, planeCount, farthest);
}

QELT_AVX2 float tileMaximumAvx2(const float* origin, int stride)
{
    const __m256 top = _mm256_max_ps(_mm256_loadu_ps(origin), _mm256_loadu_ps(origin + stride));
    const __m256 bottom =
        _mm256_max_ps(_mm256_loadu_ps(origin + 2 * stride), _mm256_loadu_ps(origin + 3 * stride));
    const __m256 both = _mm256_max_ps(top, bottom);
    __m128 most = _mm_max_ps(_mm256_castps256_ps128(both), _mm256_extractf128_ps(both, 1));
    most = _mm_max_ps(most, _mm_movehl_ps(most, most));
    most = _mm_max_ps(most, _mm_shuffle_ps(most, most, 1));
    return _mm_cvtss_f32(most);
}

} // namespace

const DepthKernels kSse2DepthKernels = {fillSpanSse2, tileMaximumSse2};
const DepthKernels kAvx2DepthKernels = {fillSpanAvx2, tileMaximumAvx2};

} // namespace DPVS

#endif
