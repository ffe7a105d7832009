// The TGA loader: colour-mapped, true-colour and grey pictures, plain or run-length coded.
#include "render/load_image.h"

#include "core/file.h"

#include <algorithm>
#include <cstring>

namespace qelt
{

namespace
{

constexpr std::size_t kHeaderBytes = 18;
// The longest file read: a picture at the size limit with 4 bytes per pixel and a colour map.
constexpr int64_t kFileLimit = kImageMaxBytes + (int64_t(1) << 20);

// A 16-bit colour: 5 bits per channel shifted left by 3; alpha 127 when the top bit is set.
// Stored pictures rely on that alpha, odd as it is.
void expand16(const uint8_t* in, uint8_t* bgra)
{
    const unsigned v = unsigned(in[0]) | (unsigned(in[1]) << 8);
    bgra[0] = uint8_t((v & 0x1F) << 3);
    bgra[1] = uint8_t(((v >> 5) & 0x1F) << 3);
    bgra[2] = uint8_t(((v >> 10) & 0x1F) << 3);
    bgra[3] = (v & 0x8000) ? 127 : 255;
}

uint16_t get16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

} // namespace

bool LoadTGA::load(cFile& file)
{
    clear();
    std::vector<uint8_t> bytes;
    if (!readWholeFile(file, bytes, kFileLimit) || bytes.size() < kHeaderBytes)
        return false;
    const uint8_t* header = bytes.data();
    const uint8_t* const end = bytes.data() + bytes.size();

    const int idLength = header[0];
    const int mapType = header[1];
    const int imageType = header[2];
    const int mapFirst = get16(header + 3);
    const int mapLength = get16(header + 5);
    const int mapEntryBits = header[7];
    const int width = get16(header + 12);
    const int height = get16(header + 14);
    const int pixelBits = header[16];
    const bool topOrigin = (header[17] & 0x20) != 0;

    const uint8_t* p = header + kHeaderBytes;
    if (end - p < idLength)
        return false;
    p += idLength;

    // The colour map, expanded to blue-green-red-alpha entries.
    std::vector<uint8_t> map;
    bool mapHasAlpha = false;
    if (mapType == 1)
    {
        const int entryBytes = (mapEntryBits + 7) / 8;
        if (end - p < int64_t(mapLength) * entryBytes)
            return false;
        if (mapEntryBits == 15 || mapEntryBits == 16 || mapEntryBits == 24 || mapEntryBits == 32)
        {
            map.resize(std::size_t(mapLength) * 4);
            for (int i = 0; i < mapLength; ++i)
            {
                const uint8_t* in = p + i * entryBytes;
                uint8_t* out = &map[std::size_t(i) * 4];
                if (entryBytes == 2)
                    expand16(in, out);
                else
                {
                    out[0] = in[0];
                    out[1] = in[1];
                    out[2] = in[2];
                    out[3] = entryBytes == 4 ? in[3] : 255;
                }
            }
            mapHasAlpha = mapEntryBits != 24;
        }
        p += int64_t(mapLength) * entryBytes;
    }
    else if (mapType != 0)
        return false;

    const bool runLength = imageType >= 9;
    const int baseType = runLength ? imageType - 8 : imageType;
    bool hasAlpha = false;
    switch (baseType)
    {
    case 1:
        // An index into a map that is missing or was skipped cannot make a picture.
        if (map.empty() || (pixelBits != 8 && pixelBits != 16))
            return false;
        hasAlpha = mapHasAlpha;
        break;
    case 2:
        if (pixelBits != 15 && pixelBits != 16 && pixelBits != 24 && pixelBits != 32)
            return false;
        hasAlpha = pixelBits != 24;
        break;
    case 3:
        if (pixelBits != 8 && pixelBits != 16)
            return false;
        hasAlpha = pixelBits == 16; // grey with alpha
        break;
    default:
        return false;
    }
    if (imageType != baseType && imageType != baseType + 8)
        return false;

    const int pixelBytes = (pixelBits + 7) / 8;
    const int64_t pixelCount = int64_t(width) * height;
    if (!sizeAllowed(width, height, hasAlpha))
        return false;
    // Enough bytes must remain for the pixels before anything is allocated: a run-length packet
    // of one header byte and one pixel stands for at most 128 pixels.
    const int64_t needed =
        runLength ? (pixelCount + 127) / 128 * (1 + pixelBytes) : pixelCount * pixelBytes;
    if (end - p < needed)
        return false;
    if (!allocatePixels(width, height, hasAlpha))
        return false;

    const int outBytes = hasAlpha ? 4 : 3;
    const int64_t rowStride = stride();
    // One file pixel to blue-green-red-alpha; false for an index outside the map.
    auto convert = [&](const uint8_t* in, uint8_t* bgra) -> bool
    {
        switch (baseType)
        {
        case 1:
        {
            const int index = (pixelBytes == 2 ? get16(in) : in[0]) - mapFirst;
            if (index < 0 || index >= mapLength)
                return false;
            std::memcpy(bgra, &map[std::size_t(index) * 4], 4);
            return true;
        }
        case 2:
            if (pixelBytes == 2)
                expand16(in, bgra);
            else
            {
                bgra[0] = in[0];
                bgra[1] = in[1];
                bgra[2] = in[2];
                bgra[3] = pixelBytes == 4 ? in[3] : 255;
            }
            return true;
        default:
            bgra[0] = bgra[1] = bgra[2] = in[0];
            bgra[3] = pixelBytes == 2 ? in[1] : 255;
            return true;
        }
    };
    uint8_t* const pixels = pixels_.get();
    auto store = [&](int64_t index, const uint8_t* bgra)
    {
        const int64_t y = index / width;
        const int64_t x = index % width;
        const int64_t row = topOrigin ? y : height - 1 - y;
        std::memcpy(pixels + row * rowStride + x * outBytes, bgra, std::size_t(outBytes));
    };

    uint8_t bgra[4];
    int64_t done = 0;
    if (!runLength)
    {
        for (; done < pixelCount; ++done, p += pixelBytes)
        {
            if (!convert(p, bgra))
                return clear(), false;
            store(done, bgra);
        }
        return true;
    }
    while (done < pixelCount)
    {
        if (end - p < 1)
            return clear(), false;
        const uint8_t packet = *p++;
        // A packet that runs past the last pixel is cut there.
        const int64_t count = std::min<int64_t>((packet & 0x7F) + 1, pixelCount - done);
        if (packet & 0x80)
        {
            if (end - p < pixelBytes || !convert(p, bgra))
                return clear(), false;
            p += pixelBytes;
            for (int64_t i = 0; i < count; ++i)
                store(done++, bgra);
        }
        else
        {
            const int64_t literal = (packet & 0x7F) + 1;
            if (end - p < literal * pixelBytes)
                return clear(), false;
            for (int64_t i = 0; i < count; ++i)
            {
                if (!convert(p + i * pixelBytes, bgra))
                    return clear(), false;
                store(done++, bgra);
            }
            p += literal * pixelBytes;
        }
    }
    return true;
}

} // namespace qelt
