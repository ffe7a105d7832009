// Tests of the BMP and PNG writers: files read back by our loaders and by Pillow.
#include "render/image_writer.h"

#include "render/load_image.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qelt
{
namespace
{

using testing::cTempFolder;

std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t get32(const std::vector<uint8_t>& b, std::size_t at)
{
    // Reads a little-endian 32-bit value, the byte order of BMP header fields. The last byte is
    // widened to uint32_t before its shift, so a top byte of 128 or more does not shift into the
    // sign bit of an int.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

// Rows of distinct bytes in the layout of the given bit depth.
std::vector<uint8_t> patternRows(int width, int height, int bits)
{
    // Each row gets values only in its first ceil(width * bits / 8) bytes, so the padding stays
    // zero. At 7 pixels of 24 bits that is 21 bytes of a 24-byte row. Each byte is x * 29 + y * 53
    // + 3 cut to eight bits; for example, row 1, byte 2 gives 114.
    const int64_t stride = imageRowStride(width, bits);
    std::vector<uint8_t> rows(std::size_t(stride * height), 0);
    for (int y = 0; y < height; ++y)
        for (int64_t x = 0; x < (int64_t(width) * bits + 7) / 8; ++x)
            rows[std::size_t(y * stride + x)] = uint8_t(x * 29 + y * 53 + 3);
    return rows;
}

// Pillow's reading of a file as tightly packed blue-green-red(-alpha) rows, top first.
std::vector<uint8_t> pillowPixels(const std::string& file, const cTempFolder& folder,
                                  uint32_t& channels)
{
    // The script writes Pillow's decoding to a reference file. It starts with a 12-byte header of
    // 32-bit values, with the channel count at byte 8, and the pixels follow.
    const std::string ref = folder / "pillow.ref";
    const testing::cProcessResult run =
        testing::runProcess(QELT_SYSTEM_PYTHON, {QELT_IMAGE_SCRIPT, "--decode", file, ref});
    // The check is EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
    // returning void. If the reference file holds less than its header, the empty result makes the
    // caller's check fail instead.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<uint8_t> bytes = readBytes(ref);
    if (bytes.size() < 12)
        return {};
    std::memcpy(&channels, bytes.data() + 8, 4);
    return std::vector<uint8_t>(bytes.begin() + 12, bytes.end());
}

// The pixels of a picture in the layout without row padding.
std::vector<uint8_t> packed(const uint8_t* pixels, int width, int height, int channels)
{
    std::vector<uint8_t> out;
    // The stride is that of 8-bit channels, so for 9 pixels of 3 channels, 27 bytes are copied
    // from each 28-byte row.
    const int64_t stride = imageRowStride(width, channels * 8);
    for (int y = 0; y < height; ++y)
        out.insert(out.end(), pixels + y * stride, pixels + y * stride + width * channels);
    return out;
}

// ---- BMP ---------------------------------------------------------------------------------------

struct cBmpCase
{
    const char* name;
    // hasAlpha and narrow go to save as they stand. The four cases show that together they pick
    // the depth: neither gives 24 bits, alpha alone 32, both 16, and narrow alone 8.
    bool hasAlpha;
    bool narrow;
    int bits;
};

class BmpWriter : public ::testing::TestWithParam<cBmpCase>
{
};

// The rows are stored as given, bottom row first, so the loader turns them over.
TEST_P(BmpWriter, WritesWhatTheLoaderAndPillowRead)
{
    const cBmpCase& c = GetParam();
    cTempFolder folder;
    const std::string path = folder / "shot.bmp";
    const int width = 7, height = 3;
    const std::vector<uint8_t> rows = patternRows(width, height, c.bits);
    ASSERT_TRUE(LoadBMP::save(path.c_str(), rows.data(), width, height, c.hasAlpha, c.narrow));

    const std::vector<uint8_t> file = readBytes(path);
    // The 8-bit file carries a palette of 256 four-byte entries between the 54 header bytes and
    // the pixels.
    const uint32_t offset = c.bits == 8 ? 54 + 1024 : 54;
    const int64_t stride = imageRowStride(width, c.bits);
    // The file is headers plus padded rows. At 24 bits, 7 pixels take 21 bytes padded to 24, so
    // the file is 54 + 24 * 3 = 126 bytes.
    ASSERT_EQ(file.size(), offset + stride * height);
    // The header holds the file size at byte 2, the pixel offset at 10, the info header size at
    // 14, the height at 22 and the bit count at 28. The height is positive, so rows run bottom
    // first.
    EXPECT_EQ(get32(file, 2), file.size());
    EXPECT_EQ(get32(file, 10), offset);
    EXPECT_EQ(get32(file, 14), 40u);
    EXPECT_EQ(get32(file, 22), uint32_t(height));
    EXPECT_EQ(file[28], c.bits);
    // The rows are written unchanged, padding included.
    EXPECT_EQ(std::memcmp(file.data() + offset, rows.data(), rows.size()), 0);

    LoadBMP image(file.data(), file.size());
    ASSERT_EQ(image.width(), width);
    ASSERT_EQ(image.height(), height);
    // What our loader gives, row by row against the rows stored (bottom first).
    std::vector<uint8_t> ours;
    for (int y = 0; y < height; ++y)
    {
        const uint8_t* row = image.getPixels() + y * image.stride();
        // The loader gives the top row first, so its row y matches stored row height - 1 - y.
        const uint8_t* stored = rows.data() + (height - 1 - y) * stride;
        for (int x = 0; x < width; ++x)
        {
            // Each 8-bit index must expand to three equal bytes, so index i stands for grey level
            // i.
            if (c.bits == 8) // the grey palette
                for (int k = 0; k < 3; ++k)
                    EXPECT_EQ(row[x * 3 + k], stored[x]);
            else if (c.bits >= 24)
                EXPECT_EQ(std::memcmp(row + x * (c.bits / 8), stored + x * (c.bits / 8),
                                      std::size_t(c.bits / 8)),
                          0);
        }
        // Packs the loader's rows without padding, 3 or 4 bytes per pixel, for the comparison with
        // Pillow.
        ours.insert(ours.end(), row, row + width * (image.hasAlpha() ? 4 : 3));
    }

    uint32_t channels = 0;
    const std::vector<uint8_t> pillow = pillowPixels(path, folder, channels);
    ASSERT_FALSE(pillow.empty());
    // Pillow reads the fourth byte of a 32-bit file as padding: compare the colours.
    const int ourChannels = image.hasAlpha() ? 4 : 3;
    // Both sides must hold the same number of pixels; after that, only the first three channels of
    // each pixel are compared.
    ASSERT_EQ(pillow.size() / channels, ours.size() / ourChannels);
    for (std::size_t i = 0; i < pillow.size() / channels; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(pillow[i * channels + k], ours[i * ourChannels + k]) << i;
}

INSTANTIATE_TEST_SUITE_P(Depths, BmpWriter,
                         ::testing::Values(cBmpCase{"Bits24", false, false, 24},
                                           cBmpCase{"Bits32", true, false, 32},
                                           cBmpCase{"NarrowBits16", true, true, 16},
                                           cBmpCase{"NarrowBits8WithGreyPalette", false, true, 8}),
                         [](const ::testing::TestParamInfo<cBmpCase>& info)
                         { return std::string(info.param.name); });

TEST(BmpWriterFailure, RefusesWhatItCannotWrite)
{
    cTempFolder folder;
    const uint8_t pixels[64] = {};
    // The cases are, in order: a folder that does not exist, zero width, negative height, no
    // pixels, and /dev/full, whose writes fail for lack of space. The 64 bytes cover 2 x 2 pixels
    // at any depth.
    EXPECT_FALSE(LoadBMP::save((folder / "missing/shot.bmp").c_str(), pixels, 2, 2, false, false));
    EXPECT_FALSE(LoadBMP::save((folder / "a.bmp").c_str(), pixels, 0, 2, false, false));
    EXPECT_FALSE(LoadBMP::save((folder / "b.bmp").c_str(), pixels, 2, -2, false, false));
    EXPECT_FALSE(LoadBMP::save((folder / "c.bmp").c_str(), nullptr, 2, 2, false, false));
    EXPECT_FALSE(LoadBMP::save("/dev/full", pixels, 2, 2, false, false));
}

// ---- PNG ---------------------------------------------------------------------------------------

struct cPngCase
{
    const char* name;
    bool hasAlpha;
    bool blueGreenRed;
};

class PngWriter : public ::testing::TestWithParam<cPngCase>
{
};

TEST_P(PngWriter, WritesWhatTheLoaderAndPillowRead)
{
    const cPngCase& c = GetParam();
    cTempFolder folder;
    const std::string path = folder / "capture.png";
    const int width = 9, height = 5, channels = c.hasAlpha ? 4 : 3;
    // channels * 8 gives 24 or 32 bits per pixel.
    const std::vector<uint8_t> rows = patternRows(width, height, channels * 8);
    // This is the overload taking the alpha flag: 3 or 4 bytes per pixel padded to four, so 28 or
    // 36 bytes for 9 pixels.
    const int64_t stride = imageRowStride(width, c.hasAlpha);

    cPngWriter writer;
    ASSERT_TRUE(writer.open(path.c_str(), width, height, c.hasAlpha, c.blueGreenRed));
    // In two runs, as a capture writes its bands.
    EXPECT_TRUE(writer.writeRows(rows.data(), 2));
    // Rows 2 to 4 follow the first two, so the two writes add up to the full height of five.
    EXPECT_TRUE(writer.writeRows(rows.data() + 2 * stride, 3));
    EXPECT_TRUE(writer.close());
    // Closing ends the writer's open state.
    EXPECT_FALSE(writer.isOpen());

    // The loader's layout is blue-green-red: rows given red-green-blue come back swapped.
    std::vector<uint8_t> expected = packed(rows.data(), width, height, channels);
    // Swaps bytes 0 and 2 of each pixel.
    if (!c.blueGreenRed)
        for (std::size_t i = 0; i < expected.size(); i += channels)
            std::swap(expected[i], expected[i + 2]);

    const std::vector<uint8_t> file = readBytes(path);
    LoadPNG image(file.data(), file.size());
    ASSERT_EQ(image.width(), width);
    ASSERT_EQ(image.height(), height);
    EXPECT_EQ(image.hasAlpha(), c.hasAlpha);
    // Byte 25 comes after the 8 signature bytes, the 8 bytes of chunk length and type, the 8 bytes
    // of width and height, and 1 byte of bit depth. A value of 2 means truecolour and 6 means
    // truecolour with alpha.
    EXPECT_EQ(file[25], c.hasAlpha ? 6 : 2); // colour type in the header
    EXPECT_EQ(packed(image.getPixels(), width, height, channels), expected);

    uint32_t pillowChannels = 0;
    // Pillow must give the same packed blue-green-red bytes and the same channel count as the
    // loader.
    EXPECT_EQ(pillowPixels(path, folder, pillowChannels), expected);
    EXPECT_EQ(pillowChannels, uint32_t(channels));
}

INSTANTIATE_TEST_SUITE_P(Kinds, PngWriter,
                         ::testing::Values(cPngCase{"RgbFromBlueGreenRed", false, true},
                                           cPngCase{"RgbaFromBlueGreenRed", true, true},
                                           cPngCase{"RgbFromRedGreenBlue", false, false},
                                           cPngCase{"RgbaFromRedGreenBlue", true, false}),
                         [](const ::testing::TestParamInfo<cPngCase>& info)
                         { return std::string(info.param.name); });

TEST(PngWriterFailure, PathThatCannotBeOpenedIsReported)
{
    cTempFolder folder;
    const std::string path = folder / "missing/capture.png";
    cPngWriter writer;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(writer.open(path.c_str(), 4, 4, false, true));
    // The failed open prints exactly this line to standard error.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "can't open " + path + "\n");
    EXPECT_FALSE(writer.isOpen());
    const uint8_t row[16] = {};
    // With no file open, both writing rows and closing return false.
    EXPECT_FALSE(writer.writeRows(row, 1));
    EXPECT_FALSE(writer.close());
}

TEST(PngWriterFailure, MissingRowsAreZerosAndSurplusRowsAreRefused)
{
    cTempFolder folder;
    const std::string path = folder / "short.png";
    // Four rows, one more than any write below asks for, at a stride of 12 bytes.
    const std::vector<uint8_t> rows = patternRows(3, 4, 24);
    cPngWriter writer;
    ASSERT_TRUE(writer.open(path.c_str(), 3, 2, false, true));
    EXPECT_FALSE(writer.writeRows(rows.data(), 3)); // two fit
    EXPECT_TRUE(writer.close());                    // the picture itself is whole
    // The same writer is opened again on the same path after its close.
    ASSERT_TRUE(writer.open(path.c_str(), 3, 2, false, true));
    EXPECT_TRUE(writer.writeRows(rows.data(), 1));
    // Closing with one of two rows written returns false, yet the file below still decodes at full
    // height.
    EXPECT_FALSE(writer.close());
    const std::vector<uint8_t> file = readBytes(path);
    LoadPNG image(file.data(), file.size());
    ASSERT_EQ(image.height(), 2);
    // The nine bytes are the three pixels of the first row. The input was blue-green-red, the
    // loader's own layout, so no swap is needed.
    EXPECT_EQ(std::memcmp(image.getPixels(), rows.data(), 9), 0);
    const uint8_t zeros[9] = {};
    // The row never written comes back as zeros.
    EXPECT_EQ(std::memcmp(image.getPixels() + image.stride(), zeros, 9), 0);
}

TEST(PngWriterFailure, FullDiskFails)
{
    cPngWriter writer;
    const std::vector<uint8_t> rows = patternRows(64, 64, 24);
    // /dev/full takes the header into its buffer and refuses it on the flush at the latest.
    const bool opened = writer.open("/dev/full", 64, 64, false, true);
    // The result of writeRows is not checked; only open or close has to fail.
    if (opened)
        writer.writeRows(rows.data(), 64);
    // Passes if open fails, or if open succeeds and close then fails.
    EXPECT_FALSE(opened && writer.close());
}

} // namespace
} // namespace qelt
