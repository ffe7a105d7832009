// Generated pictures of the builder and the TGA form they are stored in.
#include "tools/scene_builder/texture_synthesis.h"

#include <algorithm>
#include <cctype>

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
            const bool stroke = (x + y) % spacing == 0 || (level >= 2 && (x - y + 64) % spacing == 0);
            const uint8_t paper = 250, lead = 70;
            const uint8_t v = stroke ? lead : paper;
            rgba.insert(rgba.end(), {v, v, v, 255});
        }
    return tgaFile(64, 64, rgba);
}

bool isLoadableTexture(const std::string& path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* known : {"bmp", "dds", "jpg", "jpeg", "png", "tga"})
        if (extension == known)
            return true;
    return false;
}

} // namespace qelt::builder
