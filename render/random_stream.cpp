// The random stream: a generator whose sequence the C++ standard fixes, so pictures drawn with
// it are the same on every platform, unlike rand().
#include "render/random_stream.h"

#include <random>

namespace qelt
{

void fillRandomStream(float* values, std::size_t count, uint32_t seed)
{
    std::minstd_rand generator(seed == 0 ? 1 : seed);
    for (std::size_t i = 0; i < count; ++i)
        values[i] = float(generator() & 0x7FFF) / 32767.0f;
}

} // namespace qelt
