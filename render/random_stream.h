// The random stream the sketch effects read: four values in 0..1 per vertex, the same in every
// renderer and on every platform, from one seeded generator.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qelt
{

// The elements of the stream (four floats each).
constexpr int kRandomStreamElements = 65536;
constexpr uint32_t kRandomStreamSeed = 20021;

// Fills count floats with values in [0, 1] (both ends reachable), the same sequence for the same
// seed wherever it runs.
void fillRandomStream(float* values, std::size_t count, uint32_t seed = kRandomStreamSeed);

} // namespace qelt
