// A picture read from a PNG file for tests that look at what was drawn: three bytes a pixel,
// blue, green, red (the order the picture loaders hand out and the PNG writer takes), top row
// first, no padding.
#pragma once

#include "render/load_image.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qelt::testing
{

struct cPicture
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    const uint8_t* at(int x, int y) const { return &pixels[(std::size_t(y) * width + x) * 3]; }
};

// False when the file is missing or not a PNG the loader reads; alpha is dropped.
inline bool readPng(const std::string& path, cPicture& picture)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    LoadPNG png;
    if (bytes.empty() || !png.load(bytes.data(), bytes.size()) || png.getPixels() == nullptr)
        return false;
    picture.width = png.width();
    picture.height = png.height();
    const int bytesPerPixel = png.hasAlpha() ? 4 : 3;
    picture.pixels.clear();
    picture.pixels.reserve(std::size_t(png.width()) * png.height() * 3);
    for (int y = 0; y < png.height(); ++y)
    {
        const uint8_t* row = png.getPixels() + std::size_t(y) * png.stride();
        for (int x = 0; x < png.width(); ++x)
            picture.pixels.insert(picture.pixels.end(), row + x * bytesPerPixel,
                                  row + x * bytesPerPixel + 3);
    }
    return true;
}

} // namespace qelt::testing
