// How alike two pictures of the same size are, for tests that compare what two renderers drew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace qelt::testing
{

// The share of pixels whose colour is within 16 of the reference's in every channel. A pixel is
// bytesPerPixel bytes, its first three the colour; pictures of different sizes share nothing.
inline double pictureLikeness(const std::vector<uint8_t>& pixels,
                              const std::vector<uint8_t>& reference, std::size_t bytesPerPixel)
{
    if (pixels.size() != reference.size() || pixels.empty())
        return 0;
    std::size_t alike = 0;
    for (std::size_t i = 0; i + bytesPerPixel <= pixels.size(); i += bytesPerPixel)
    {
        bool near = true;
        for (std::size_t c = 0; c < 3; ++c)
            near = near && std::abs(int(pixels[i + c]) - int(reference[i + c])) <= 16;
        alike += near ? 1 : 0;
    }
    return double(alike) / double(pixels.size() / bytesPerPixel);
}

} // namespace qelt::testing
