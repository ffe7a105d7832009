// The BMP writer of the loader family: rows copied as they are behind the two headers.
#include "render/load_image.h"

#include "core/file_stdio_writeable.h"

#include <memory>

namespace qelt
{

namespace
{

void put16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put32(uint8_t* p, uint32_t v)
{
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

} // namespace

bool LoadBMP::save(const char* path, const void* pixels, int width, int height, bool hasAlpha,
                   bool narrow)
{
    if (!path || !pixels || width <= 0 || height <= 0 || width > kImageMaxSide ||
        height > kImageMaxSide)
        return false;
    const int bits = narrow ? (hasAlpha ? 16 : 8) : (hasAlpha ? 32 : 24);
    const int64_t rowStride = imageRowStride(width, bits);
    // An 8-bit file needs its palette to be readable: a grey ramp, index i being grey i.
    const uint32_t paletteBytes = bits == 8 ? 256 * 4 : 0;
    const uint32_t dataOffset = 54 + paletteBytes;
    const int64_t fileSize = dataOffset + rowStride * height;

    uint8_t header[54] = {};
    header[0] = 'B';
    header[1] = 'M';
    put32(header + 2, uint32_t(fileSize));
    put32(header + 10, dataOffset);
    put32(header + 14, 40);
    put32(header + 18, uint32_t(width));
    put32(header + 22, uint32_t(height));
    put16(header + 26, 1);
    put16(header + 28, uint32_t(bits));

    std::unique_ptr<cFileStdioWriteable> file;
    try
    {
        file = std::make_unique<cFileStdioWriteable>(path);
    }
    catch (const cFileException&)
    {
        return false;
    }
    bool written = file->write(header, sizeof(header));
    if (paletteBytes)
    {
        uint8_t palette[256 * 4];
        for (int i = 0; i < 256; ++i)
        {
            palette[i * 4 + 0] = palette[i * 4 + 1] = palette[i * 4 + 2] = uint8_t(i);
            palette[i * 4 + 3] = 0;
        }
        written = written && file->write(palette, sizeof(palette));
    }
    written = written && file->write(pixels, std::size_t(rowStride * height));
    // A full disk shows itself on the flush: a file that was not written is no success.
    return file->flush() && written;
}

} // namespace qelt
