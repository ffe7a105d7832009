// The loading picture, computed once.
#include "viewer/loading_picture.h"

#include <algorithm>
#include <cmath>

namespace qelt
{

const std::vector<uint8_t>& loadingPicture()
{
    // Built by the lambda on the first call only; the static is initialised once even with
    // concurrent first callers, and every call returns the same buffer.
    static const std::vector<uint8_t> pixels = []
    {
        std::vector<uint8_t> out(kLoadingPictureWidth * kLoadingPictureHeight * 4);
        for (int y = 0; y < kLoadingPictureHeight; ++y)
            for (int x = 0; x < kLoadingPictureWidth; ++x)
            {
                uint8_t* p = &out[(y * kLoadingPictureWidth + x) * 4];
                const float u = x / float(kLoadingPictureWidth - 1);
                const float v = y / float(kLoadingPictureHeight - 1);
                // The bar runs over clip y 0.627 .. 0.71, that is rows 87 .. 112 from the top.
                const bool band = y >= 80 && y <= 119 && x >= 320 && x <= 750;
                // Brightest at the centre column, where cos 0 = 1 gives shade 1.0 and colours
                // 180/205/225; the cosine term fades toward the sides and loses up to 30% toward
                // the bottom row.
                const float shade = 0.85f + 0.15f * std::cos((u - 0.5f) * 3.0f) * (1 - v * 0.3f);
                p[0] = uint8_t(std::clamp(180.0f * shade, 0.0f, 255.0f));
                p[1] = uint8_t(std::clamp(205.0f * shade, 0.0f, 255.0f));
                p[2] = uint8_t(std::clamp(225.0f * shade, 0.0f, 255.0f));
                if (band)
                    p[0] = 120, p[1] = 120, p[2] = 120;
                // Alpha is 0 on the border and reaches 255 once a pixel is 1/20 of the way in: u =
                // 0.025 gives 0.5, so alpha 127.
                const float edge = std::min({u, 1 - u, v, 1 - v}) * 20.0f;
                p[3] = uint8_t(std::clamp(edge, 0.0f, 1.0f) * 255.0f);
            }
        return out;
    }();
    return pixels;
}

} // namespace qelt
