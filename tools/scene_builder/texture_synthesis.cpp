// Generated pictures of the builder and the TGA form they are stored in.
#include "tools/scene_builder/texture_synthesis.h"

#include "platform/text_compare.h"
#include <algorithm>

namespace qelt::builder
{

std::vector<uint8_t> tgaFile(int width, int height, const std::vector<uint8_t>& rgba)
{
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2; // uncompressed true colour
    bytes[12] = static_cast<uint8_t>(width);
    bytes[13] = static_cast<uint8_t>(width >> 8);
    bytes[14] = static_cast<uint8_t>(height);
    bytes[15] = static_cast<uint8_t>(height >> 8);
    bytes[16] = 32;
    bytes[17] = 0x28; // 8 alpha bits, top row first
    bytes.reserve(18 + rgba.size());
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        bytes.insert(bytes.end(), {rgba[i + 2], rgba[i + 1], rgba[i], rgba[i + 3]});
    return bytes;
}

std::vector<uint8_t> shadeRampTga()
{
    std::vector<uint8_t> rgba;
    for (int x = 0; x < 64; ++x)
    {
        const uint8_t level = x < 24 ? 110 : x < 48 ? 190 : 255;
        rgba.insert(rgba.end(), {level, level, level, 255});
    }
    return tgaFile(64, 1, rgba);
}

std::vector<uint8_t> pencilHatchTga(int level)
{
    // Diagonal strokes every `spacing` pixels; darker levels add the crossing direction.
    static constexpr int spacings[] = {8, 5, 3, 1000};
    const int spacing = spacings[std::clamp(level, 0, 3)];
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const bool stroke =
                (x + y) % spacing == 0 || (level >= 2 && (x - y + 64) % spacing == 0);
            const uint8_t paper = 250, lead = 70;
            const uint8_t v = stroke ? lead : paper;
            rgba.insert(rgba.end(), {v, v, v, 255});
        }
    return tgaFile(64, 64, rgba);
}

namespace
{

void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

std::vector<uint8_t> pencilHatchVolumeDds()
{
    constexpr int side = 64;
    constexpr int slices = kPencilVolumeSlices;
    // Per slice, darkest first: the spacing of the strokes along one diagonal and of those along
    // the other (0: none); spacings divide the side, so the tile repeats without seams. The ink
    // share falls from slice to slice; the last slice is blank paper.
    struct cHatch
    {
        int along;
        int across;
    };
    static constexpr cHatch hatches[slices] = {{2, 4},  {4, 4}, {4, 8},  {4, 0},
                                               {8, 16}, {8, 0}, {16, 0}, {0, 0}};
    std::vector<uint8_t> bytes(128, 0);
    bytes[0] = 'D', bytes[1] = 'D', bytes[2] = 'S', bytes[3] = ' ';
    put32(bytes, 4, 124); // header size
    // Caps, height, width, pitch, pixel format and depth are given.
    put32(bytes, 8, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000 | 0x800000);
    put32(bytes, 12, side);          // height
    put32(bytes, 16, side);          // width
    put32(bytes, 20, side * 4);      // row pitch
    put32(bytes, 24, slices);        // depth
    put32(bytes, 76, 32);            // pixel format size
    put32(bytes, 80, 0x40 | 0x1);    // RGB with alpha
    put32(bytes, 88, 32);            // bits per pixel
    put32(bytes, 92, 0x00FF0000);    // red
    put32(bytes, 96, 0x0000FF00);    // green
    put32(bytes, 100, 0x000000FF);   // blue
    put32(bytes, 104, 0xFF000000);   // alpha
    put32(bytes, 108, 0x1000 | 0x8); // texture, complex
    put32(bytes, 112, 0x200000);     // volume
    bytes.reserve(bytes.size() + size_t(side) * side * slices * 4);
    for (const cHatch& hatch : hatches)
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
            {
                const bool stroke = (hatch.along > 0 && (x + y) % hatch.along == 0) ||
                                    (hatch.across > 0 && (x - y + side) % hatch.across == 0);
                const uint8_t v = stroke ? 70 : 250;
                bytes.insert(bytes.end(), {v, v, v, 255}); // blue, green, red, alpha
            }
    return bytes;
}

bool isLoadableTexture(const std::string& path)
{
    const std::string extension = platform::lowerExtension(path);
    for (const char* known : {"bmp", "dds", "jpg", "jpeg", "png", "tga"})
        if (extension == known)
            return true;
    return false;
}

} // namespace qelt::builder
