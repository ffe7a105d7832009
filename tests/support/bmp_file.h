// Picture files for the texture tests: a BMP written from rows in the loaders' layout (three
// bytes a pixel, blue, green, red, rows padded to 4 bytes, top row first).
#pragma once

#include "render/load_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qelt::testing
{

// Writes a BMP file of the picture (stored bottom row first, as BMP files keep it).
inline void writeBmp(const std::string& path, int width, int height, const std::vector<uint8_t>& top)
{
    const std::size_t stride = std::size_t(imageRowStride(width, false));
    std::vector<uint8_t> bottomUp(top.size());
    for (int y = 0; y < height; ++y)
        std::memcpy(bottomUp.data() + std::size_t(y) * stride,
                    top.data() + std::size_t(height - 1 - y) * stride, stride);
    ASSERT_TRUE(LoadBMP::save(path.c_str(), bottomUp.data(), width, height, false, false));
}

} // namespace qelt::testing
