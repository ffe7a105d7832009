// The DDS loader: DXT1, DXT3 and DXT5 blocks and uncompressed pixels described by channel masks,
// plain pictures and volumes; the picture is decoded on the first request for its pixels.
#include "render/load_image.h"

#include "core/file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace qelt
{

namespace
{

constexpr std::size_t kMagicBytes = 4;
constexpr std::size_t kHeaderBytes = 124;
// Surface data starts right after the four-byte magic and the 124-byte header, at byte 128.
constexpr std::size_t kDataOffset = kMagicBytes + kHeaderBytes;
// The top level at the size limit and its mip levels, with room to spare.
constexpr int64_t kFileLimit = 2 * kImageMaxBytes;

// Surface description flags and capability bits.
constexpr uint32_t kFlagMipMapCount = 0x20000;
constexpr uint32_t kFlagDepth = 0x800000;
constexpr uint32_t kCaps2CubeMap = 0x200;
// Pixel-format flags.
constexpr uint32_t kPixelAlphaPixels = 0x1;
constexpr uint32_t kPixelFourCC = 0x4;
constexpr uint32_t kPixelRGB = 0x40;
constexpr uint32_t kPixelLuminance = 0x20000;

// Packs four characters with the first in the lowest byte, the order in which get32 reads the
// header's code field.
constexpr uint32_t fourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

uint32_t get32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// DXT1 blocks hold only colour; DXT3 and DXT5 put eight bytes of alpha before the same eight-byte
// colour block.
int64_t blockBytes(LoadDDS::Kind kind)
{
    return kind == LoadDDS::KindDXT1 ? 8 : 16;
}

// Bytes of one slice of one level.
int64_t sliceBytes(LoadDDS::Kind kind, int64_t width, int64_t height, int bitCount)
{
    // Uncompressed rows are rounded up to whole bytes with no further padding, so width 3 at 24
    // bits takes 9 bytes a row. Block formats count whole 4x4 blocks, at least one each way, so a
    // 5x3 DXT1 slice takes 2 x 1 x 8 = 16 bytes.
    if (kind == LoadDDS::KindUncompressed)
        return (width * bitCount + 7) / 8 * height;
    return std::max<int64_t>(1, (width + 3) / 4) * std::max<int64_t>(1, (height + 3) / 4) *
           blockBytes(kind);
}

// ---- block decoding (the S3TC rules) -----------------------------------------------------------

// A 5:6:5 colour widened to 8 bits a channel by repeating its high bits; blue, green, red.
void expand565(unsigned c, uint8_t* bgr)
{
    const unsigned r = (c >> 11) & 0x1F, g = (c >> 5) & 0x3F, b = c & 0x1F;
    // Repeating the high bits maps the extremes exactly: 5-bit 31 becomes 248 | 7 = 255, and 0
    // stays 0.
    bgr[0] = uint8_t((b << 3) | (b >> 2));
    bgr[1] = uint8_t((g << 2) | (g >> 4));
    bgr[2] = uint8_t((r << 3) | (r >> 2));
}

// The four colours of a colour block as blue-green-red-alpha. DXT1 blocks whose first colour is
// not above the second use three colours and transparent black; DXT3 and DXT5 always use four.
void colourTable(const uint8_t* block, bool allowTransparent, uint8_t table[4][4])
{
    const unsigned c0 = unsigned(block[0]) | (unsigned(block[1]) << 8);
    const unsigned c1 = unsigned(block[2]) | (unsigned(block[3]) << 8);
    expand565(c0, table[0]);
    expand565(c1, table[1]);
    table[0][3] = table[1][3] = table[2][3] = table[3][3] = 255;
    // The endpoints are compared as raw 16-bit numbers. With endpoint channels 200 and 50, the
    // four-colour case gives 150 and 100 for indices 2 and 3.
    if (c0 > c1 || !allowTransparent)
        for (int i = 0; i < 3; ++i)
        {
            table[2][i] = uint8_t((2 * table[0][i] + table[1][i]) / 3);
            table[3][i] = uint8_t((table[0][i] + 2 * table[1][i]) / 3);
        }
    else
        for (int i = 0; i < 3; ++i)
        {
            table[2][i] = uint8_t((table[0][i] + table[1][i]) / 2);
            table[3][i] = 0;
            // Index 3 becomes fully transparent black.
            table[3][3] = 0;
        }
}

// Decodes the blocks of one slice into 32-bit rows (stride bytes apart), cut at the edges.
void decodeBlocks(LoadDDS::Kind kind, const uint8_t* data, int width, int height, uint8_t* out,
                  int64_t stride)
{
    // Edge blocks still take full storage. Width 5 gives two blocks across, and only the first
    // column of the second block is copied out.
    const int blocksWide = std::max(1, (width + 3) / 4);
    const int blocksHigh = std::max(1, (height + 3) / 4);
    const int64_t size = blockBytes(kind);
    uint8_t block[4][4][4]; // y, x, blue-green-red-alpha
    for (int by = 0; by < blocksHigh; ++by)
        for (int bx = 0; bx < blocksWide; ++bx, data += size)
        {
            const uint8_t* colour = kind == LoadDDS::KindDXT1 ? data : data + 8;
            uint8_t table[4][4];
            colourTable(colour, kind == LoadDDS::KindDXT1, table);
            // Two bits per pixel pick a table entry, with pixel 0 (top left) in the lowest bits,
            // then row by row.
            const uint32_t indices = get32(colour + 4);
            for (int i = 0; i < 16; ++i)
                std::memcpy(block[i / 4][i % 4], table[(indices >> (2 * i)) & 3], 4);

            if (kind == LoadDDS::KindDXT3)
            {
                for (int i = 0; i < 16; ++i)
                {
                    // DXT3 keeps four explicit bits per pixel, low nibble first; multiplying by 17
                    // maps 15 to 255.
                    const unsigned a = (data[i / 2] >> ((i & 1) * 4)) & 0x0F;
                    block[i / 4][i % 4][3] = uint8_t(a * 17);
                }
            }
            else if (kind == LoadDDS::KindDXT5)
            {
                unsigned alpha[8];
                alpha[0] = data[0];
                alpha[1] = data[1];
                // When the first alpha is greater, six values lie between the two: with 255 and 0,
                // index 2 gets 6 x 255 / 7 = 218. Otherwise four lie between, and indices 6 and 7
                // are fixed at 0 and 255.
                if (alpha[0] > alpha[1])
                    for (int i = 1; i < 7; ++i)
                        alpha[i + 1] = ((7 - i) * alpha[0] + i * alpha[1]) / 7;
                else
                {
                    for (int i = 1; i < 5; ++i)
                        alpha[i + 1] = ((5 - i) * alpha[0] + i * alpha[1]) / 5;
                    alpha[6] = 0;
                    alpha[7] = 255;
                }
                // Six bytes hold sixteen 3-bit indices, with pixel 0 in the lowest bits.
                uint64_t bits = 0;
                for (int i = 0; i < 6; ++i)
                    bits |= uint64_t(data[2 + i]) << (8 * i);
                for (int i = 0; i < 16; ++i)
                    block[i / 4][i % 4][3] = uint8_t(alpha[(bits >> (3 * i)) & 7]);
            }

            // The output is four bytes a pixel, so block column bx starts at byte bx * 16. Rows
            // and columns past the picture's edge are not copied.
            const int columns = std::min(4, width - bx * 4);
            const int rows = std::min(4, height - by * 4);
            for (int y = 0; y < rows; ++y)
                std::memcpy(out + (by * 4 + y) * stride + bx * 16, block[y],
                            std::size_t(columns) * 4);
        }
}

// One channel of a packed pixel widened (or narrowed) to 8 bits.
struct cChannel
{
    uint32_t mask = 0;
    int shift = 0;
    uint64_t most = 0;

    explicit cChannel(uint32_t m) : mask(m)
    {
        if (mask)
        {
            // For the 6-bit green mask 0x7E0, shift is 5 and most is 63.
            shift = std::countr_zero(mask);
            most = mask >> shift;
        }
    }
    uint8_t get(uint32_t pixel, uint8_t missing) const
    {
        // A channel without a mask takes the caller's value: 0 for colours, 255 for alpha.
        if (!mask)
            return missing;
        const uint64_t v = (pixel & mask) >> shift;
        // Rounded scaling to 0..255: with most 63, v 63 gives 255 and v 32 gives (8160 + 31) / 63
        // = 130.
        return uint8_t((v * 255 + most / 2) / most);
    }
};

} // namespace

void LoadDDS::clear()
{
    cLoadImage::clear();
    file_.clear();
    // shrink_to_fit gives back the kept file's memory, which clear alone would keep.
    file_.shrink_to_fit();
    surface_ = nullptr;
    kind_ = KindNone;
    depth_ = 0;
    levelCount_ = 0;
    decoded_ = false;
    bitCount_ = 0;
    maskRed_ = maskGreen_ = maskBlue_ = maskAlpha_ = 0;
}

// Checks the header and keeps the whole file. Pixels are decoded only by getPixels, while
// levelData serves the stored bytes directly.
bool LoadDDS::load(cFile& file)
{
    clear();
    std::vector<uint8_t> bytes;
    if (!readWholeFile(file, bytes, kFileLimit) || bytes.size() < kDataOffset ||
        std::memcmp(bytes.data(), "DDS ", 4) != 0)
        return false;
    const uint8_t* header = bytes.data() + kMagicBytes;
    if (get32(header) != kHeaderBytes)
        return false;
    const uint32_t flags = get32(header + 4);
    // The header stores height before width.
    const int64_t height = get32(header + 8);
    const int64_t width = get32(header + 12);
    const int64_t storedDepth = get32(header + 20);
    const int64_t storedLevels = get32(header + 24);
    const uint32_t pixelFlags = get32(header + 76);
    const uint32_t code = get32(header + 80);
    const int bitCount = int(get32(header + 84));
    const uint32_t caps2 = get32(header + 108);

    // Cube maps come from six files; this loader does not take them apart.
    if (caps2 & kCaps2CubeMap)
        return false;

    Kind kind = KindNone;
    // Stays true for the DXT kinds, since decodeBlocks always writes four bytes a pixel.
    bool hasAlpha = true;
    if (pixelFlags & kPixelFourCC)
    {
        if (code == fourCC('D', 'X', 'T', '1'))
            kind = KindDXT1;
        else if (code == fourCC('D', 'X', 'T', '3'))
            kind = KindDXT3;
        else if (code == fourCC('D', 'X', 'T', '5'))
            kind = KindDXT5;
        else
            return false;
    }
    else if (pixelFlags & (kPixelRGB | kPixelLuminance))
    {
        if (bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
            return false;
        kind = KindUncompressed;
        maskRed_ = get32(header + 88);
        maskGreen_ = get32(header + 92);
        maskBlue_ = get32(header + 96);
        // Only a format that says it has alpha has an alpha channel: the fourth byte of
        // X8R8G8B8 is garbage.
        maskAlpha_ = (pixelFlags & kPixelAlphaPixels) ? get32(header + 100) : 0;
        // A luminance format has one mask, copied to all three colours so each pixel decodes as
        // grey.
        if (pixelFlags & kPixelLuminance)
            maskGreen_ = maskBlue_ = maskRed_;
        const uint64_t widest = bitCount == 32 ? 0xFFFFFFFFull : (1ull << bitCount) - 1;
        // Refused when any mask has bits beyond the pixel's width (a 16-bit pixel allows up to
        // 0xFFFF) or when red has no mask.
        if ((maskRed_ | maskGreen_ | maskBlue_ | maskAlpha_) > widest || !maskRed_)
            return false;
        // A 32-bit file stays a picture with alpha (opaque where the file has none).
        hasAlpha = bitCount == 32 || maskAlpha_ != 0;
        bitCount_ = bitCount;
    }
    else
        return false;

    // A volume only when the depth flag is set and the depth is above 1; otherwise one slice.
    const int64_t depth = (flags & kFlagDepth) && storedDepth > 1 ? storedDepth : 1;
    if (!sizeAllowed(width, height, hasAlpha, depth))
        return false;

    // Every slice of the top level must be there; mip levels count as far as they are complete.
    const int64_t available = int64_t(bytes.size()) - int64_t(kDataOffset);
    int64_t declared = (flags & kFlagMipMapCount) && storedLevels > 1 ? storedLevels : 1;
    // At most 32 levels: 32 halvings bring any 32-bit side down to 1.
    declared = std::min<int64_t>(declared, 32);
    int64_t used = 0;
    int levels = 0;
    // Levels are counted while the data holds them whole. Take an 8x8 DXT1 file declaring four
    // levels of 32, 8, 8 and 8 bytes but holding 50 bytes of data: three levels count.
    for (int64_t level = 0; level < declared; ++level)
    {
        const int64_t w = std::max<int64_t>(1, width >> level);
        const int64_t h = std::max<int64_t>(1, height >> level);
        const int64_t d = std::max<int64_t>(1, depth >> level);
        const int64_t bytesHere = sliceBytes(kind, w, h, bitCount) * d;
        if (available - used < bytesHere)
            break;
        used += bytesHere;
        ++levels;
    }
    if (levels == 0)
        return false;

    // surface_ points into file_, which is not resized until clear resets both.
    file_ = std::move(bytes);
    surface_ = file_.data() + kDataOffset;
    kind_ = kind;
    depth_ = int(depth);
    levelCount_ = levels;
    width_ = int32_t(width);
    height_ = int32_t(height);
    hasAlpha_ = hasAlpha;
    return true;
}

// Sums the sizes of the levels before the one asked for with the same formula load used, so the
// range returned lies within the bytes load counted. An out-of-range level gives null and size 0.
const uint8_t* LoadDDS::levelData(int level, std::size_t* size) const
{
    if (level < 0 || level >= levelCount_)
    {
        if (size)
            *size = 0;
        return nullptr;
    }
    int64_t offset = 0;
    int64_t bytesHere = 0;
    for (int i = 0; i <= level; ++i)
    {
        offset += bytesHere;
        const int64_t w = std::max<int64_t>(1, int64_t(width_) >> i);
        const int64_t h = std::max<int64_t>(1, int64_t(height_) >> i);
        const int64_t d = std::max<int64_t>(1, int64_t(depth_) >> i);
        bytesHere = sliceBytes(kind_, w, h, bitCount_) * d;
    }
    if (size)
        *size = std::size_t(bytesHere);
    return surface_ + offset;
}

uint8_t* LoadDDS::getPixels()
{
    // Decodes on the first call only. If decode fails, decoded_ stays false, null is returned, and
    // the next call tries again.
    if (!decoded_ && surface_)
        decoded_ = decode();
    return decoded_ ? pixels_.get() : nullptr;
}

bool LoadDDS::decode()
{
    const int64_t rowStride = stride();
    const int64_t slicePixels = rowStride * height_;
    // Value-initialized, so row padding is zero; depth slices are stored one after another.
    pixels_.reset(new (std::nothrow) uint8_t[std::size_t(slicePixels * depth_)]()); // padding zeroed
    if (!pixels_)
        return false;
    // Only the top level is decoded; its slices lie one after another from the start of the
    // surface data.
    const int64_t inSlice = sliceBytes(kind_, width_, height_, bitCount_);
    for (int z = 0; z < depth_; ++z)
    {
        const uint8_t* in = surface_ + z * inSlice;
        uint8_t* out = pixels_.get() + z * slicePixels;
        if (kind_ != KindUncompressed)
        {
            decodeBlocks(kind_, in, width_, height_, out, rowStride);
            continue;
        }
        const cChannel red(maskRed_), green(maskGreen_), blue(maskBlue_), alpha(maskAlpha_);
        const int inBytes = bitCount_ / 8;
        const int outBytes = hasAlpha_ ? 4 : 3;
        const int64_t inRow = (int64_t(width_) * bitCount_ + 7) / 8;
        for (int64_t y = 0; y < height_; ++y)
        {
            const uint8_t* src = in + y * inRow;
            uint8_t* dst = out + y * rowStride;
            for (int64_t x = 0; x < width_; ++x, src += inBytes, dst += outBytes)
            {
                uint32_t pixel = 0;
                // Pixels are little-endian, low byte first.
                for (int i = 0; i < inBytes; ++i)
                    pixel |= uint32_t(src[i]) << (8 * i);
                // Output order is blue, green, red, then alpha when the picture has one.
                dst[0] = blue.get(pixel, 0);
                dst[1] = green.get(pixel, 0);
                dst[2] = red.get(pixel, 0);
                // A 32-bit file without an alpha mask gets 255 here, so it is opaque.
                if (hasAlpha_)
                    dst[3] = alpha.get(pixel, 255);
            }
        }
    }
    return true;
}

} // namespace qelt
