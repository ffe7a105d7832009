// The BMP loader: palette pictures of 1, 4 and 8 bits (plain or run-length coded), 16, 24 and
// 32-bit pictures, stored bottom-up or top-down.
#include "render/load_image.h"

#include "core/file.h"

#include <algorithm>
#include <cstring>

namespace qelt
{

namespace
{

constexpr int64_t kFileHeaderBytes = 14;
constexpr int64_t kInfoHeaderBytes = 40;
constexpr int64_t kFileLimit = kImageMaxBytes + (int64_t(1) << 20);

uint16_t get16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t get32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Decodes run-length coded palette indices (8-bit, or 4-bit with nibbles) into rows of one index
// per pixel, file row 0 first. Runs and deltas are cut at the picture's edges; pixels that no
// code reaches keep index 0. False when the data ends before the end-of-bitmap code.
bool decodeRunLength(const uint8_t* p, const uint8_t* end, bool fourBit, int64_t width,
                     int64_t height, uint8_t* indices)
{
    int64_t x = 0;
    int64_t y = 0;
    auto put = [&](uint8_t index)
    {
        if (x < width && y < height)
            indices[y * width + x] = index;
        ++x;
    };
    for (;;)
    {
        if (end - p < 2)
            return false;
        const uint8_t count = p[0];
        const uint8_t value = p[1];
        p += 2;
        if (count > 0)
        {
            const int64_t n = std::min<int64_t>(count, std::max<int64_t>(width - x, 0));
            for (int64_t i = 0; i < n; ++i)
                put(fourBit ? ((i & 1) ? (value & 0x0F) : (value >> 4)) : value);
            x += count - n;
            continue;
        }
        switch (value)
        {
        case 0: // end of line
            x = 0;
            ++y;
            break;
        case 1: // end of bitmap
            return true;
        case 2: // delta
            if (end - p < 2)
                return false;
            x += p[0];
            y += p[1];
            p += 2;
            break;
        default: // absolute run, padded to a 16-bit boundary
        {
            const int64_t bytes = fourBit ? (value + 1) / 2 : value;
            const int64_t padded = (bytes + 1) & ~int64_t(1);
            if (end - p < padded)
                return false;
            for (int64_t i = 0; i < value; ++i)
                put(fourBit ? ((i & 1) ? (p[i / 2] & 0x0F) : (p[i / 2] >> 4)) : p[i]);
            p += padded;
            break;
        }
        }
        // Far past the last row nothing more can land; the end code may still follow.
        if (y > height)
            y = height;
    }
}

} // namespace

bool LoadBMP::load(cFile& file)
{
    clear();
    std::vector<uint8_t> bytes;
    if (!readWholeFile(file, bytes, kFileLimit))
        return false;
    const int64_t fileSize = int64_t(bytes.size());
    if (fileSize <= kFileHeaderBytes + kInfoHeaderBytes)
        return false;
    const uint8_t* const data = bytes.data();
    if (get16(data) != 19778 || get32(data + 14) != kInfoHeaderBytes)
        return false;

    const int64_t dataOffset = get32(data + 10);
    const int64_t width = int32_t(get32(data + 18));
    const int64_t storedHeight = int32_t(get32(data + 22));
    const int bits = get16(data + 28);
    const uint32_t compression = get32(data + 30);
    const int64_t colourCount = get32(data + 46);
    const bool bottomUp = storedHeight > 0;
    const int64_t height = bottomUp ? storedHeight : -storedHeight;

    if (dataOffset < kFileHeaderBytes + kInfoHeaderBytes || dataOffset >= fileSize)
        return false;

    const bool paletted = bits == 1 || bits == 4 || bits == 8;
    bool accepted = false;
    switch (compression)
    {
    case 0:
        accepted = paletted || bits == 16 || bits == 24 || bits == 32;
        break;
    case 1:
        accepted = bits == 8;
        break;
    case 2:
        accepted = bits == 4;
        break;
    }
    if (!accepted)
        return false;

    const bool hasAlpha = bits == 32;
    if (!sizeAllowed(width, height, hasAlpha))
        return false;

    // The palette follows the information header, four bytes an entry.
    int64_t paletteSize = 0;
    const uint8_t* palette = data + kFileHeaderBytes + kInfoHeaderBytes;
    if (paletted)
    {
        const int64_t most = int64_t(1) << bits;
        paletteSize = colourCount == 0 ? most : colourCount;
        if (paletteSize > most ||
            kFileHeaderBytes + kInfoHeaderBytes + paletteSize * 4 > dataOffset)
            return false;
    }

    // Palette pictures go through one index per pixel, file row 0 first.
    const uint8_t* const pixelData = data + dataOffset;
    const int64_t available = fileSize - dataOffset;
    std::vector<uint8_t> indices;
    const int64_t fileRowBytes = (width * bits + 31) / 32 * 4;
    if (compression == 0)
    {
        if (available / height < fileRowBytes)
            return false;
        if (paletted)
        {
            indices.resize(std::size_t(width * height));
            for (int64_t y = 0; y < height; ++y)
            {
                const uint8_t* row = pixelData + y * fileRowBytes;
                uint8_t* out = &indices[std::size_t(y * width)];
                for (int64_t x = 0; x < width; ++x)
                {
                    const int64_t bit = x * bits;
                    out[x] = uint8_t((row[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1));
                }
            }
        }
    }
    else
    {
        // Deltas skip whole rows in four bytes, so only the end code is certain to be there.
        if (available < 2)
            return false;
        indices.assign(std::size_t(width * height), 0);
        if (!decodeRunLength(pixelData, pixelData + available, compression == 2, width, height,
                             indices.data()))
            return false;
    }

    if (!allocatePixels(int(width), int(height), hasAlpha))
        return false;
    const int64_t rowStride = stride();
    uint8_t* const pixels = pixels_.get();
    bool anyAlpha = false;
    for (int64_t y = 0; y < height; ++y)
    {
        uint8_t* out = pixels + (bottomUp ? height - 1 - y : y) * rowStride;
        if (paletted)
        {
            const uint8_t* in = &indices[std::size_t(y * width)];
            for (int64_t x = 0; x < width; ++x, out += 3)
            {
                if (in[x] >= paletteSize)
                    return clear(), false;
                std::memcpy(out, palette + in[x] * 4, 3);
            }
            continue;
        }
        const uint8_t* in = pixelData + y * fileRowBytes;
        if (bits == 16)
        {
            // 5 bits per channel, the top bit unused; scaled so that 31 becomes 255.
            for (int64_t x = 0; x < width; ++x, out += 3)
            {
                const unsigned v = get16(in + x * 2);
                out[0] = uint8_t((v & 0x1F) * 255 / 31);
                out[1] = uint8_t(((v >> 5) & 0x1F) * 255 / 31);
                out[2] = uint8_t(((v >> 10) & 0x1F) * 255 / 31);
            }
        }
        else if (bits == 24)
            std::memcpy(out, in, std::size_t(width * 3));
        else
        {
            std::memcpy(out, in, std::size_t(width * 4));
            for (int64_t x = 0; x < width && !anyAlpha; ++x)
                anyAlpha = in[x * 4 + 3] != 0;
        }
    }
    // The fourth byte of a 32-bit BMP is often left 0 by writers that mean no alpha; a picture
    // whose every alpha is 0 would be invisible, so it is made opaque instead.
    if (bits == 32 && !anyAlpha)
        for (int64_t y = 0; y < height; ++y)
            for (int64_t x = 0; x < width; ++x)
                pixels[y * rowStride + x * 4 + 3] = 255;
    return true;
}

} // namespace qelt
