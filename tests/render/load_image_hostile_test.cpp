// Tests of the image loaders' edge cases: the stride rule, palettes kept as indices, DDS levels,
// and damaged or hostile files (sizes, counts, offsets and indices that do not fit).
#include "render/load_image.h"

#include "core/file_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace qelt
{
namespace
{

std::vector<uint8_t> readReferenceFile(const std::string& name)
{
    std::ifstream in(std::string(QELT_IMAGE_REFERENCES) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void put16(std::vector<uint8_t>& bytes, std::size_t at, uint32_t v)
{
    // Stores the low 16 bits little-endian, the layout of the TGA and BMP fields patched below.
    bytes[at] = uint8_t(v);
    bytes[at + 1] = uint8_t(v >> 8);
}

void put32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t v)
{
    // The low half goes first, so the 32-bit value is little-endian too.
    put16(bytes, at, v & 0xFFFF);
    put16(bytes, at + 2, v >> 16);
}

// ---- the stride rule ---------------------------------------------------------------------------

TEST(ImageRowStride, RowsStartOnFourByteBoundaries)
{
    // In each case, the bytes are ceil(width * bits / 8), rounded up to a multiple of four. For
    // example, 13 pixels of 1 bit take 2 bytes, giving stride 4, and 16385 pixels of 24 bits take
    // 49155, giving 49156. Zero and negative widths give 0.
    struct
    {
        int64_t width;
        int bits;
        int64_t stride;
    } const cases[] = {
        {1, 24, 4},
        {1, 32, 4},
        {2, 24, 8},
        {3, 24, 12},
        {5, 24, 16},
        {5, 32, 20},
        {3, 8, 4},
        {5, 8, 8},
        {13, 1, 4},
        {33, 1, 8},
        {3, 16, 8},
        {0, 24, 0},
        {-4, 24, 0},
        {16384, 32, 65536},
        {16385, 24, 49156},
        // Computed in 64 bits: no overflow for widths no picture may have.
        {int64_t(1) << 40, 32, int64_t(1) << 42},
    };
    for (const auto& c : cases)
        EXPECT_EQ(imageRowStride(c.width, c.bits), c.stride) << c.width << " x " << c.bits;
    // The overload taking an alpha flag counts 3 bytes per pixel without alpha and 4 with it. So 1
    // pixel pads 3 bytes to 4, and 7 pixels with alpha give 28.
    EXPECT_EQ(imageRowStride(1, false), 4);
    EXPECT_EQ(imageRowStride(7, true), 28);
}

// ---- the ways to load --------------------------------------------------------------------------

TEST(LoadImage, FromAFileAMemoryBlockOrNothingAlike)
{
    const std::vector<uint8_t> bytes = readReferenceFile("tga_type2_24_bottom.tga");
    ASSERT_FALSE(bytes.empty());
    // Wraps the bytes as a file; loading from it moves its read position to the end.
    cFileMemory file(bytes.data(), bytes.size());
    LoadTGA fromFile(file);
    LoadTGA fromPointer(&file); // at its end now: nothing left to read
    LoadTGA fromMemory(bytes.data(), bytes.size());
    LoadTGA empty;
    EXPECT_EQ(fromFile.width(), 13);
    EXPECT_EQ(fromFile.height(), 7);
    EXPECT_EQ(fromPointer.width(), 0);
    EXPECT_EQ(fromPointer.getPixels(), nullptr);
    ASSERT_EQ(fromMemory.width(), 13);
    // 13 pixels of 24 bits pad 39 bytes to 40, so 7 rows make 280 bytes. The file load and the
    // memory load must agree on all of them.
    EXPECT_EQ(std::memcmp(fromFile.getPixels(), fromMemory.getPixels(), 7 * 40), 0);
    EXPECT_EQ(empty.width(), 0);
    EXPECT_EQ(empty.getPixels(), nullptr);
    // Both a null file and a null buffer make load return false.
    EXPECT_FALSE(empty.load(static_cast<cFile*>(nullptr)));
    EXPECT_FALSE(empty.load(nullptr, 10));

    // A failed load after a good one leaves nothing of the old picture.
    const uint8_t junk[20] = {};
    // Twenty zero bytes are not a TGA, so the load fails and must drop the picture loaded before.
    EXPECT_FALSE(fromMemory.load(junk, sizeof(junk)));
    EXPECT_EQ(fromMemory.width(), 0);
    EXPECT_EQ(fromMemory.getPixels(), nullptr);
}

// Rows are padded to four bytes; the decoders write only the pixels, so the padding must start
// out zero: those bytes go into textures and written files as they are.
TEST(LoadImage, RowPaddingIsZero)
{
    struct
    {
        const char* file;
        std::unique_ptr<cLoadImage> loader;
    } cases[] = {
        {"tga_type2_24_bottom.tga", std::make_unique<LoadTGA>()},
        {"bmp_24.bmp", std::make_unique<LoadBMP>()},
        {"bmp_8.bmp", std::make_unique<LoadBMP>()},
        {"jpeg_colour.jpg", std::make_unique<LoadJPEG>()},
        {"png_rgb.png", std::make_unique<LoadPNG>()},
    };
    for (auto& c : cases)
    {
        const std::vector<uint8_t> bytes = readReferenceFile(c.file);
        ASSERT_FALSE(bytes.empty()) << c.file;
        ASSERT_TRUE(c.loader->load(bytes.data(), bytes.size())) << c.file;
        const uint8_t* pixels = c.loader->getPixels();
        ASSERT_NE(pixels, nullptr) << c.file;
        ASSERT_FALSE(c.loader->hasAlpha()) << c.file << ": a picture with padding is wanted";
        // used is the number of bytes of real pixels in a row; the bytes from used up to the
        // stride are the padding checked below.
        const std::size_t used = std::size_t(c.loader->width()) * 3;
        const std::size_t stride = std::size_t(c.loader->stride());
        ASSERT_LT(used, stride) << c.file << ": a picture with padding is wanted";
        // Every padding byte of every row must be zero.
        for (int y = 0; y < c.loader->height(); ++y)
            for (std::size_t x = used; x < stride; ++x)
                EXPECT_EQ(pixels[std::size_t(y) * stride + x], 0) << c.file << " row " << y;
    }
}

// ---- palette pictures --------------------------------------------------------------------------

TEST(LoadPNG, PalettePictureKeepsItsIndicesUntilThePixelsAreAskedFor)
{
    const std::vector<uint8_t> bytes = readReferenceFile("png_palette_alpha.png");
    LoadPNG image(bytes.data(), bytes.size());
    ASSERT_EQ(image.width(), 13);
    EXPECT_TRUE(image.pendingPalette());
    EXPECT_TRUE(image.hasAlpha());
    // There are twelve palette entries. Each has an alpha in alphaTable and also in the fourth
    // byte of its four-byte entry in paletteWithAlpha. The first three bytes of that entry copy
    // the three-byte palette.
    EXPECT_EQ(image.paletteCount(), 12);
    // The transparency chunk gives four entries; the others are opaque.
    const uint8_t alphas[] = {0, 128, 255, 64, 255, 255, 255, 255, 255, 255, 255, 255};
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ(image.alphaTable()[i], alphas[i]) << i;
        EXPECT_EQ(image.paletteWithAlpha()[i * 4 + 3], alphas[i]) << i;
        EXPECT_EQ(std::memcmp(image.paletteWithAlpha() + i * 4, image.palette() + i * 3, 3), 0);
    }
    ASSERT_NE(image.indices(), nullptr);
    // The index is saved before getPixels, which expands the indices and releases them, leaving
    // indices() null.
    const uint8_t firstIndex = image.indices()[0];
    uint8_t* pixels = image.getPixels();
    ASSERT_NE(pixels, nullptr);
    EXPECT_FALSE(image.pendingPalette());
    EXPECT_EQ(image.indices(), nullptr);
    // The first pixel must be the four bytes of its palette entry.
    EXPECT_EQ(std::memcmp(pixels, image.paletteWithAlpha() + firstIndex * 4, 4), 0);
    EXPECT_EQ(image.getPixels(), pixels); // expanded once
}

TEST(LoadPNG, PalettePictureWithoutTransparencyHasNoAlpha)
{
    const std::vector<uint8_t> bytes = readReferenceFile("png_palette.png");
    LoadPNG image(bytes.data(), bytes.size());
    ASSERT_EQ(image.width(), 13);
    EXPECT_TRUE(image.pendingPalette());
    EXPECT_FALSE(image.hasAlpha());
    // The indices are not expanded yet, but the stride is already that of 3-byte pixels: 13 * 3 =
    // 39, padded to 40.
    EXPECT_EQ(image.stride(), 40);
}

// ---- DDS levels and kinds ----------------------------------------------------------------------

TEST(LoadDDS, DecodesOnFirstRequestAndReportsItsKind)
{
    const std::vector<uint8_t> bytes = readReferenceFile("dds_dxt5.dds");
    LoadDDS image(bytes.data(), bytes.size());
    ASSERT_EQ(image.width(), 16);
    EXPECT_EQ(image.kind(), LoadDDS::KindDXT5);
    EXPECT_TRUE(image.isCompressed());
    EXPECT_TRUE(image.hasAlpha());
    EXPECT_EQ(image.depth(), 1);
    // DXT5 blocks are decoded only when pixels are asked for; until then the compressed data is
    // reachable by level.
    EXPECT_FALSE(image.decoded());
    std::size_t size = 0;
    EXPECT_EQ(image.levelData(0, &size), image.surfaceData());
    // DXT5 stores 16 bytes per 4 x 4 block. A width of 16 pixels makes four blocks across, and the
    // size means two rows of blocks.
    EXPECT_EQ(size, 4u * 2u * 16u);
    ASSERT_NE(image.getPixels(), nullptr);
    EXPECT_TRUE(image.decoded());
}

TEST(LoadDDS, MipChainCutShortKeepsTheCompleteLevels)
{
    // 8 x 8 DXT1 declaring four levels (32, 8, 8 and 8 bytes) with 40 bytes of data.
    const std::vector<uint8_t> bytes = readReferenceFile("dds_mips_cut.dds");
    LoadDDS image(bytes.data(), bytes.size());
    ASSERT_EQ(image.width(), 8);
    // DXT1 uses 8 bytes per 4 x 4 block. The 8 x 8 level is four blocks (32 bytes), and each
    // smaller level is one block. The 40 bytes hold levels 0 and 1 in full, so only those two are
    // counted.
    EXPECT_EQ(image.levelCount(), 2);
    std::size_t size = 0;
    // Level 1 starts right after the 32 bytes of level 0.
    EXPECT_EQ(image.levelData(1, &size), image.surfaceData() + 32);
    EXPECT_EQ(size, 8u);
    // A level past the complete ones gives null and a size of zero.
    EXPECT_EQ(image.levelData(2, &size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST(LoadDDS, X8R8G8B8IsOpaque)
{
    const std::vector<uint8_t> bytes = readReferenceFile("dds_x8r8g8b8.dds");
    LoadDDS image(bytes.data(), bytes.size());
    ASSERT_EQ(image.width(), 5);
    const uint8_t* pixels = image.getPixels();
    ASSERT_NE(pixels, nullptr);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            EXPECT_EQ(pixels[y * image.stride() + x * 4 + 3], 255);
}

// ---- damaged and hostile files -----------------------------------------------------------------

// A file taken from a reference picture, changed in a few places.
struct cDamage
{
    const char* name;
    const char* file;
    // change edits the bytes in place before the load.
    void (*change)(std::vector<uint8_t>&);
};

class LoadImageDamaged : public ::testing::TestWithParam<cDamage>
{
};

TEST_P(LoadImageDamaged, FailsCleanly)
{
    std::vector<uint8_t> bytes = readReferenceFile(GetParam().file);
    ASSERT_FALSE(bytes.empty());
    GetParam().change(bytes);
    const std::string file = GetParam().file;
    std::unique_ptr<cLoadImage> image;
    // The loader is picked by extension; anything not TGA, BMP, JPEG or PNG goes to the DDS
    // loader.
    if (file.ends_with(".tga"))
        image = std::make_unique<LoadTGA>();
    else if (file.ends_with(".bmp"))
        image = std::make_unique<LoadBMP>();
    else if (file.ends_with(".jpg"))
        image = std::make_unique<LoadJPEG>();
    else if (file.ends_with(".png"))
        image = std::make_unique<LoadPNG>();
    else
        image = std::make_unique<LoadDDS>();
    // A refused file must leave the loader empty, with no size and no pixels.
    EXPECT_FALSE(image->load(bytes.data(), bytes.size()));
    EXPECT_EQ(image->width(), 0);
    EXPECT_EQ(image->height(), 0);
    EXPECT_EQ(image->getPixels(), nullptr);
}

// The files assembled by the reference script: TGA "id!" then the map; BMP headers of 54 bytes.
const cDamage kDamages[] = {
    {"TgaTooWide", "tga_type2_24_bottom.tga", [](auto& b) { put16(b, 12, 65535); }},
    // Within the size limit, but far more pixels than the bytes left can code.
    {"TgaRunLengthFarShortOfItsPixels", "tga_type10_24_bottom.tga",
     [](auto& b)
     {
         // The TGA width and height are 16-bit fields at bytes 12 and 14. At 8000 x 8000, that is
         // 64 million pixels to fill from a few run-length packets.
         put16(b, 12, 8000);
         put16(b, 14, 8000);
     }},
    {"TgaColourMappedWithoutMap", "tga_type1_32map_top.tga", [](auto& b) { b[1] = 0; }},
    {"TgaMapIndexBeyondTheMap", "tga_type1_32map_top.tga", [](auto& b) { b[b.size() - 1] = 15; }},
    {"TgaMapEntriesSkipped", "tga_type1_32map_top.tga", [](auto& b) { b[7] = 8; }},
    {"TgaUnknownType", "tga_type2_24_top.tga", [](auto& b) { b[2] = 4; }},
    {"TgaIdLongerThanTheFile", "tga_type2_24_top.tga",
     [](auto& b)
     {
         // Byte 0 gives the length of the id field. An id of 255 bytes does not fit into the 200
         // bytes left after the 18-byte header.
         b[0] = 255;
         b.resize(18 + 200);
     }},
    {"BmpDataOffsetBeyondTheFile", "bmp_24.bmp", [](auto& b) { put32(b, 10, 0x7FFFFFF0); }},
    {"BmpDataOffsetInTheHeader", "bmp_24.bmp", [](auto& b) { put32(b, 10, 20); }},
    {"BmpHugeWidth", "bmp_24.bmp", [](auto& b) { put32(b, 18, 0x7FFFFFFF); }},
    {"BmpMostNegativeHeight", "bmp_24.bmp", [](auto& b) { put32(b, 22, 0x80000000); }},
    {"BmpZeroWidth", "bmp_24.bmp", [](auto& b) { put32(b, 18, 0); }},
    {"BmpNotTheFortyByteHeader", "bmp_24.bmp", [](auto& b) { put32(b, 14, 124); }},
    {"BmpNotBM", "bmp_24.bmp", [](auto& b) { b[1] = 'A'; }},
    {"BmpMoreColoursThanTheDepthAllows", "bmp_4.bmp", [](auto& b) { put32(b, 46, 17); }},
    {"BmpIndexBeyondThePalette", "bmp_4.bmp", [](auto& b) { put32(b, 46, 2); }},
    {"BmpRunLengthIndexBeyondThePalette", "bmp_rle8.bmp", [](auto& b) { put32(b, 46, 12); }},
    {"BmpRunLengthWithoutEnd", "bmp_rle8.bmp", [](auto& b) { b.resize(b.size() - 2); }},
    {"BmpRunLengthWithSixteenBits", "bmp_16.bmp", [](auto& b) { put32(b, 30, 1); }},
    {"BmpBitFields", "bmp_32.bmp", [](auto& b) { put32(b, 30, 3); }},
    {"JpegHugeFrame", "jpeg_colour.jpg",
     [](auto& b)
     {
         // Searches for the FF C0 frame marker. After it come a 2-byte length and a precision
         // byte, so the high bytes of height and width sit at i + 5 and i + 7.
         for (std::size_t i = 2; i + 9 < b.size(); ++i)
             if (b[i] == 0xFF && b[i + 1] == 0xC0)
             {
                 b[i + 5] = b[i + 7] = 0xFF; // 65xxx x 65xxx
                 break;
             }
     }},
    {"JpegWithoutFourComponentConversion", "jpeg_cmyk.jpg", [](auto&) {}},
    {"JpegDamagedEntropyData", "jpeg_colour.jpg",
     [](auto& b)
     {
         // Every seventh byte from the middle is set to FF, stopping two bytes short of the end so
         // the closing marker remains.
         for (std::size_t i = b.size() / 2; i < b.size() - 2; i += 7)
             b[i] = 0xFF;
     }},
    {"PngIndexBeyondThePalette", "png_bad_index.png", [](auto&) {}},
    {"PngHugeHeader", "png_huge.png", [](auto&) {}},
    {"PngBadSignature", "png_rgb.png", [](auto& b) { b[1] = 'Q'; }},
    {"PngBadCrc", "png_rgb.png", [](auto& b) { b[b.size() - 20] ^= 0x55; }},
    {"DdsNotDds", "dds_dxt1.dds", [](auto& b) { b[3] = 'X'; }},
    {"DdsHeaderSizeNot124", "dds_dxt1.dds", [](auto& b) { put32(b, 4, 123); }},
    {"DdsHugeSize", "dds_dxt1.dds",
     [](auto& b)
     {
         // Offsets are 4, for the "DDS " magic, plus the place in the 124-byte header. Height is
         // at 8 and width at 12, each set here to 2^20. The cases below use depth at 20, the
         // four-character code at 80, the bit count at 84 and the red mask at 88.
         put32(b, 4 + 8, 1 << 20);
         put32(b, 4 + 12, 1 << 20);
     }},
    {"DdsDepthBeyondTheData", "dds_volume_dxt5.dds", [](auto& b) { put32(b, 4 + 20, 3); }},
    {"DdsCubeMap", "dds_cube.dds", [](auto&) {}},
    {"DdsUnknownFourCC", "dds_dxt1.dds", [](auto& b) { b[4 + 80 + 3] = '2'; }},
    {"DdsOddBitCount", "dds_r8g8b8.dds", [](auto& b) { put32(b, 4 + 84, 12); }},
    {"DdsMaskWiderThanThePixel", "dds_r5g6b5.dds", [](auto& b) { put32(b, 4 + 88, 0xF0000); }},
};

INSTANTIATE_TEST_SUITE_P(Files, LoadImageDamaged, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<cDamage>& info)
                         { return std::string(info.param.name); });

// ---- what damaged files may still give ---------------------------------------------------------

TEST(LoadTGA, RunLengthPacketPastTheLastPixelIsCut)
{
    // 2 x 2 run-length true colour, top origin: one run of 128 copies, then nothing.
    const uint8_t file[] = {0, 0, 10, 0, 0, 0,  0,    0,    0, 0, 0,
                            0, 2, 0,  2, 0, 24, 0x20, 0xFF, 1, 2, 3};
    // The header gives type 10 (run-length true colour), 2 x 2 pixels, 24 bits, and descriptor
    // 0x20 for top origin. Packet FF follows: its high bit marks a run, and its low seven bits,
    // 127, mean 128 copies of pixel 1, 2, 3. Only four of those copies fit.
    LoadTGA image(file, sizeof(file));
    ASSERT_EQ(image.width(), 2);
    const uint8_t* pixels = image.getPixels();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
        {
            // Rows are 8 bytes: 6 bytes of pixels padded to four. Bytes 0 and 2 of each pixel hold
            // 1 and 3 as stored.
            EXPECT_EQ(pixels[y * 8 + x * 3 + 0], 1);
            EXPECT_EQ(pixels[y * 8 + x * 3 + 2], 3);
        }
}

TEST(LoadTGA, BlackIsJustAColour)
{
    const uint8_t file[] = {0, 0, 2, 0,  0,    0, 0, 0, 0,   0, 0, 0, 2,
                            0, 1, 0, 32, 0x20, 0, 0, 0, 255, 0, 0, 0, 0};
    // The file is type 2, 2 x 1 pixels at 32 bits, top origin: an opaque black pixel, then one
    // whose four bytes are all zero.
    LoadTGA image(file, sizeof(file));
    ASSERT_TRUE(image.hasAlpha());
    const uint8_t* pixels = image.getPixels();
    // The first pixel keeps alpha 255 and the second alpha 0, so a black pixel gets no special
    // alpha.
    EXPECT_EQ(pixels[3], 255);
    EXPECT_EQ(pixels[7], 0);
}

TEST(LoadBMP, RunLengthDeltasAndRunsBeyondThePictureAreCut)
{
    // 4 x 2, 8-bit run-length: a run of 200 on row 0, a delta far past the top, the end.
    std::vector<uint8_t> file(54 + 2 * 4, 0);
    // The header holds 'BM', a pixel offset after the 54 header bytes and the 8 palette bytes, a
    // 40-byte info header, 4 x 2 pixels, one plane and 8 bits. It also sets compression 1 (8-bit
    // run-length) and two colours.
    file[0] = 'B';
    file[1] = 'M';
    put32(file, 10, uint32_t(file.size()));
    put32(file, 14, 40);
    put32(file, 18, 4);
    put32(file, 22, 2);
    put16(file, 26, 1);
    put16(file, 28, 8);
    put32(file, 30, 1);
    put32(file, 46, 2);
    put32(file, 54 + 4, 0x00FFFFFF); // entry 1 white
    // The codes are: a run of 200 of index 1, cut to the four pixels of the row; 0 2 255 255, a
    // delta of 255 right and 255 up, beyond the picture; a run of 3 that lands outside it; then 0
    // 0, ending a line, and 0 1, ending the picture.
    const uint8_t codes[] = {200, 1, 0, 2, 255, 255, 3, 1, 0, 0, 0, 1};
    file.insert(file.end(), std::begin(codes), std::end(codes));
    LoadBMP image(file.data(), file.size());
    ASSERT_EQ(image.width(), 4);
    const uint8_t* pixels = image.getPixels();
    // Row 0 of the file is the bottom row: white; the top row was skipped: entry 0, black.
    for (int x = 0; x < 4; ++x)
    {
        // Rows are 12 bytes, top first, so loader row 1 is the file's bottom row.
        EXPECT_EQ(pixels[1 * 12 + x * 3], 255);
        EXPECT_EQ(pixels[0 * 12 + x * 3], 0);
    }
}

TEST(LoadBMP, ThirtyTwoBitsWithEveryAlphaZeroIsOpaque)
{
    std::vector<uint8_t> bytes = readReferenceFile("bmp_32.bmp");
    ASSERT_FALSE(bytes.empty());
    // The pixel data offset is taken from bytes 10 and 11.
    const uint32_t offset = bytes[10] | (bytes[11] << 8);
    // Sets the fourth byte of every 4-byte pixel to zero, from the data offset to the end of the
    // file.
    for (std::size_t i = offset + 3; i < bytes.size(); i += 4)
        bytes[i] = 0;
    LoadBMP image(bytes.data(), bytes.size());
    // With every alpha zero, the loader still reports alpha but gives 255 in each pixel.
    ASSERT_TRUE(image.hasAlpha());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            EXPECT_EQ(image.getPixels()[y * image.stride() + x * 4 + 3], 255);
}

} // namespace
} // namespace qelt
