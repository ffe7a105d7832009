// Picture sizes and scaling for textures, shared by the renderers.
#pragma once

#include <cstdint>

namespace qelt
{

// The power-of-two size for a picture side: the largest not above it within maximum.
int textureSide(int picture, int maximum);

// Packs rows of blue-green-red(-alpha) pixels into width x height rows of the destination size,
// averaging the source pixels each destination pixel covers.
void scalePicture(const uint8_t* source, int sourceWidth, int sourceHeight, int sourcePitch,
                  int bytesPerPixel, uint8_t* destination, int width, int height);

// The next mipmap level of a packed width x height picture: max(width / 2, 1) x
// max(height / 2, 1) pixels, each the rounded mean of the 2 x 2 pixels it covers (a side of
// one pixel stays one pixel wide).
void halvePicture(const uint8_t* source, int width, int height, int bytesPerPixel,
                  uint8_t* destination);

} // namespace qelt
