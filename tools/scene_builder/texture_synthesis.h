// Pictures the builder makes itself: the shade ramp of the cartoon style, the pencil hatchings,
// and uncompressed TGA files to carry them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qelt::builder
{

// An uncompressed 32-bit TGA, top row first; rgba holds width x height x 4 bytes (red, green,
// blue, alpha).
std::vector<uint8_t> tgaFile(int width, int height, const std::vector<uint8_t>& rgba);

// A 64 x 1 ramp of three flat bands, dark to light, for the cartoon shading.
std::vector<uint8_t> shadeRampTga();

// A 64 x 64 hatching tile; level 0 light to 2 dark, 3 blank paper.
std::vector<uint8_t> pencilHatchTga(int level);

// The pencil style's hatching as one volume: an uncompressed 32-bit DDS of 64 x 64 x
// kPencilVolumeSlices, the first slice the densest cross-hatching, each next one sparser, the last
// blank paper. The pencil effect picks the slice by the surface's brightness, so lit faces get few
// strokes and dark faces many.
inline constexpr int kPencilVolumeSlices = 8;
std::vector<uint8_t> pencilHatchVolumeDds();

// True for the picture formats the engine reads (BMP, DDS, JPEG, PNG, TGA), by extension.
bool isLoadableTexture(const std::string& path);

} // namespace qelt::builder
