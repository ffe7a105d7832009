// The check every image loader's fuzz target runs: load arbitrary bytes and, when that works,
// read every pixel byte of the picture in its layout.
#pragma once

#include "render/load_image.h"

#include <cstddef>
#include <cstdint>

namespace qelt
{

// Traps when a loaded picture breaks the layout's promises; a read outside the block shows under
// the sanitizer.
inline void fuzzImageLoader(cLoadImage& image, const uint8_t* data, std::size_t size, int depth = 1)
{
    if (!image.load(data, size))
    {
        if (image.width() != 0 || image.height() != 0 || image.getPixels() != nullptr)
            __builtin_trap();
        return;
    }
    if (image.width() <= 0 || image.height() <= 0 || image.width() > kImageMaxSide ||
        image.height() > kImageMaxSide)
        __builtin_trap();
    const uint8_t* pixels = image.getPixels();
    if (!pixels)
        __builtin_trap();
    const int64_t stride = image.stride();
    const int64_t rowBytes = int64_t(image.width()) * (image.hasAlpha() ? 4 : 3);
    if (stride < rowBytes || stride % 4 != 0 || stride * image.height() * depth > kImageMaxBytes)
        __builtin_trap();
    unsigned sum = 0;
    for (int64_t y = 0; y < int64_t(image.height()) * depth; ++y)
        for (int64_t x = 0; x < rowBytes; ++x)
            sum += pixels[y * stride + x];
    // Keeps the reads from being optimised away.
    asm volatile("" : : "r"(sum));
}

} // namespace qelt
