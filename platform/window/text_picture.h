// Lines of text drawn into a picture for the view's overlays: light text on a dark, partly
// transparent panel, in the system's monospace font.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qelt::platform
{

struct cTextPicture
{
    int width = 0;
    int height = 0;
    // Blue-green-red-alpha rows, top row first, 4 bytes a pixel, alpha not multiplied in.
    std::vector<uint8_t> pixels;
};

// The lines at pixelSize (the font's height in pixels) with a margin around them. An empty
// picture when nothing can be drawn (no lines, no font).
cTextPicture drawTextPicture(const std::vector<std::string>& lines, int pixelSize);

} // namespace qelt::platform
