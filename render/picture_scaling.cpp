// Picture sizes and scaling for textures, shared by the renderers: the power-of-two side rule,
// the box filter and the halving of one mipmap level into the next.
#include "render/picture_scaling.h"

#include <algorithm>
#include <cstddef>

namespace qelt
{

// Starts at maximum (at least 1) and halves until the side is no larger than picture or reaches 1.
// For picture 300 and maximum 1024 it goes 1024, 512, 256 and returns 256. The result is a power
// of two only when maximum is one, and a picture side of 0 or less gives 1.
int textureSide(int picture, int maximum)
{
    int side = maximum < 1 ? 1 : maximum;
    while (side > picture && side > 1)
        side /= 2;
    return side;
}

void scalePicture(const uint8_t* source, int sourceWidth, int sourceHeight, int sourcePitch,
                  int bytesPerPixel, uint8_t* destination, int width, int height)
{
    for (int y = 0; y < height; ++y)
    {
        // Destination row y takes the source rows [y0, y1) in proportion, with 64-bit products so
        // large sizes cannot overflow. For sourceHeight 10 and height 4 the spans are 0..2, 2..5,
        // 5..7 and 7..10.
        const int y0 = int(int64_t(y) * sourceHeight / height);
        int y1 = int(int64_t(y + 1) * sourceHeight / height);
        // When enlarging, a span can come out empty. Widening it to one row makes the pixel copy
        // the source row at or below its position: for sourceHeight 2 and height 4, row 0 gets
        // 0..0 and becomes 0..1.
        if (y1 <= y0)
            y1 = y0 + 1;
        for (int x = 0; x < width; ++x)
        {
            const int x0 = int(int64_t(x) * sourceWidth / width);
            int x1 = int(int64_t(x + 1) * sourceWidth / width);
            if (x1 <= x0)
                x1 = x0 + 1;
            // One running sum per channel, up to four channels.
            uint32_t sums[4] = {0, 0, 0, 0};
            for (int sy = y0; sy < y1; ++sy)
            {
                const uint8_t* row = source + std::size_t(sy) * std::size_t(sourcePitch);
                for (int sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < bytesPerPixel; ++c)
                        sums[c] += row[std::size_t(sx) * std::size_t(bytesPerPixel) + std::size_t(c)];
            }
            // The area is the number of source pixels summed. Adding half of it before dividing
            // rounds to the nearest value: a sum of 5 over 2 pixels gives (5 + 1) / 2 = 3.
            const uint32_t area = uint32_t((y1 - y0) * (x1 - x0));
            // Destination rows are packed (width * bytesPerPixel bytes each), while source rows
            // step by sourcePitch.
            uint8_t* out = destination + (std::size_t(y) * std::size_t(width) + std::size_t(x)) *
                                             std::size_t(bytesPerPixel);
            for (int c = 0; c < bytesPerPixel; ++c)
                out[c] = uint8_t((sums[c] + area / 2) / area);
        }
    }
}

void halvePicture(const uint8_t* source, int width, int height, int bytesPerPixel,
                  uint8_t* destination)
{
    const std::size_t bytes = std::size_t(bytesPerPixel);
    const std::size_t pitch = std::size_t(width) * bytes;
    // An odd side drops its last row or column: width 5 gives 2 pixels from columns 0..3. A side
    // of 1 stays 1.
    const int halfWidth = std::max(width / 2, 1);
    const int halfHeight = std::max(height / 2, 1);
    for (int y = 0; y < halfHeight; ++y)
    {
        // The clamp only changes anything when a side is 1 pixel. Then both rows (or columns) read
        // the same pixel, so a one-pixel-tall picture averages horizontal pairs.
        const uint8_t* top = source + std::size_t(std::min(2 * y, height - 1)) * pitch;
        const uint8_t* bottom = source + std::size_t(std::min(2 * y + 1, height - 1)) * pitch;
        for (int x = 0; x < halfWidth; ++x)
        {
            const std::size_t left = std::size_t(std::min(2 * x, width - 1)) * bytes;
            const std::size_t right = std::size_t(std::min(2 * x + 1, width - 1)) * bytes;
            for (std::size_t c = 0; c < bytes; ++c)
            {
                // Adding 2 rounds the mean of four to the nearest value: 1, 2, 2, 2 sum to 7, and
                // 9 / 4 gives 2. The destination is filled in order with no padding.
                const unsigned sum = unsigned(top[left + c]) + top[right + c] +
                                     bottom[left + c] + bottom[right + c];
                *destination++ = uint8_t((sum + 2) / 4);
            }
        }
    }
}

} // namespace qelt
