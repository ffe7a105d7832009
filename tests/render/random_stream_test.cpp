// The random stream: values within 0..1, spread over the whole range, the same for the same seed.
#include "render/random_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace qelt::testing
{
namespace
{

std::vector<float> stream(uint32_t seed, std::size_t count = std::size_t(kRandomStreamElements) * 4)
{
    std::vector<float> values(count, -1.0f);
    fillRandomStream(values.data(), values.size(), seed);
    return values;
}

TEST(cRandomStreamTest, ValuesLieInZeroToOneAndCoverIt)
{
    for (const uint32_t seed : {kRandomStreamSeed, 1u, 0u, 0xFFFFFFFFu})
    {
        const std::vector<float> values = stream(seed);
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        EXPECT_GE(*low, 0.0f) << seed;
        EXPECT_LE(*high, 1.0f) << seed;
        // 262144 values over 32768 steps: both ends are reached, and the mean sits in the middle.
        EXPECT_EQ(*low, 0.0f) << seed;
        EXPECT_EQ(*high, 1.0f) << seed;
        double sum = 0;
        for (const float value : values)
            sum += value;
        EXPECT_NEAR(sum / double(values.size()), 0.5, 0.01) << seed;
    }
}

TEST(cRandomStreamTest, SameSeedSameSequenceOtherSeedOtherSequence)
{
    EXPECT_EQ(stream(kRandomStreamSeed, 4096), stream(kRandomStreamSeed, 4096));
    EXPECT_NE(stream(kRandomStreamSeed, 4096), stream(kRandomStreamSeed + 1, 4096));
    // The generator's sequence is fixed by the language, not by the C library: the first value
    // of seed 1 is 48271 masked to 15 bits.
    EXPECT_EQ(stream(1, 1)[0], float(48271 & 0x7FFF) / 32767.0f);
}

} // namespace
} // namespace qelt::testing
