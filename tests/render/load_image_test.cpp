// Tests of the image loaders against pictures made and decoded by Pillow and ImageMagick, and of
// their handling of truncated, damaged and hostile files.
#include "render/load_image.h"

#include "core/file_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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

std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string referencePath(const std::string& name)
{
    return std::string(QELT_IMAGE_REFERENCES) + "/" + name;
}

// The loader for a file name's extension.
std::unique_ptr<cLoadImage> loaderFor(const std::string& file)
{
    // Takes the text after the last dot; any extension not listed falls to the TGA loader.
    const std::string ext = file.substr(file.rfind('.') + 1);
    if (ext == "bmp")
        return std::make_unique<LoadBMP>();
    if (ext == "dds")
        return std::make_unique<LoadDDS>();
    if (ext == "jpg")
        return std::make_unique<LoadJPEG>();
    if (ext == "png")
        return std::make_unique<LoadPNG>();
    return std::make_unique<LoadTGA>();
}

// A reference picture: width, height (all slices), channels and tightly packed pixels.
struct cReference
{
    // width, height and channels are as stored in the reference header; height counts the rows of
    // all slices.
    uint32_t width = 0, height = 0, channels = 0;
    std::vector<uint8_t> pixels;
};

cReference readReference(const std::string& path)
{
    cReference ref;
    const std::vector<uint8_t> bytes = readBytes(path);
    // A file shorter than the header gives a reference of all zeros, which fails the first checks
    // of expectMatches.
    if (bytes.size() < 12)
        return ref;
    // The header is three 32-bit values in host byte order, followed by the pixels.
    std::memcpy(&ref.width, bytes.data(), 4);
    std::memcpy(&ref.height, bytes.data() + 4, 4);
    std::memcpy(&ref.channels, bytes.data() + 8, 4);
    ref.pixels.assign(bytes.begin() + 12, bytes.end());
    return ref;
}

// Compares a loaded picture with a reference pixel for pixel, in the layout: rows top first at
// the stride, blue-green-red(-alpha). tolerance is per channel.
void expectMatches(cLoadImage& image, const cReference& ref, int tolerance = 0)
{
    // A volume's reference stacks its slices, so depth = reference height / loaded height. For
    // example, 3 slices of 4 rows give 12 and depth 3. max keeps an empty load from dividing by
    // zero.
    const int depth = ref.height / std::max(1, image.height());
    ASSERT_EQ(uint32_t(image.width()), ref.width);
    ASSERT_EQ(uint32_t(image.height() * depth), ref.height);
    // The reference must have 4 channels if the picture has alpha and 3 if it does not.
    ASSERT_EQ(image.hasAlpha() ? 4u : 3u, ref.channels);
    ASSERT_EQ(ref.pixels.size(), std::size_t(ref.width) * ref.height * ref.channels);
    const uint8_t* pixels = image.getPixels();
    ASSERT_NE(pixels, nullptr);
    // The rows of every slice follow one another at the stride, so y runs over all of them.
    const int64_t stride = image.stride();
    int mismatches = 0;
    for (uint32_t y = 0; y < ref.height; ++y)
        for (uint32_t x = 0; x < ref.width; ++x)
            for (uint32_t c = 0; c < ref.channels; ++c)
            {
                const int got = pixels[y * stride + x * ref.channels + c];
                const int want = ref.pixels[(std::size_t(y) * ref.width + x) * ref.channels + c];
                // Every mismatch is counted, but only the first five are reported.
                if (std::abs(got - want) > tolerance && ++mismatches <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": " << got
                                  << " instead of " << want;
            }
    EXPECT_EQ(mismatches, 0);
}

// ================================================================================================
// Every variant against its independent decoding
// ================================================================================================

struct cVariant
{
    const char* name;
    const char* extension;
    int tolerance;
};

class LoadImageVariant : public ::testing::TestWithParam<cVariant>
{
};

TEST_P(LoadImageVariant, MatchesTheIndependentDecoder)
{
    const cVariant& variant = GetParam();
    // The picture and its reference share a name and differ in extension; the .ref file holds the
    // independent decoding.
    const std::string file = referencePath(std::string(variant.name) + "." + variant.extension);
    const std::vector<uint8_t> bytes = readBytes(file);
    ASSERT_FALSE(bytes.empty()) << file;
    std::unique_ptr<cLoadImage> image = loaderFor(file);
    ASSERT_TRUE(image->load(bytes.data(), bytes.size())) << file;
    expectMatches(*image, readReference(referencePath(std::string(variant.name) + ".ref")),
                  variant.tolerance);
}

const cVariant kVariants[] = {
    // TGA: types 1, 2, 3, 9, 10, 11; 16, 24 and 32 bits; both origins.
    {"tga_type1_16map_bottom", "tga", 0},
    {"tga_type1_16map_top", "tga", 0},
    {"tga_type1_24map_bottom", "tga", 0},
    {"tga_type1_24map_top", "tga", 0},
    {"tga_type1_32map_bottom", "tga", 0},
    {"tga_type1_32map_top", "tga", 0},
    {"tga_type2_16_bottom", "tga", 0},
    {"tga_type2_16_top", "tga", 0},
    {"tga_type2_24_bottom", "tga", 0},
    {"tga_type2_24_top", "tga", 0},
    {"tga_type2_32_bottom", "tga", 0},
    {"tga_type2_32_top", "tga", 0},
    {"tga_type3_8_bottom", "tga", 0},
    {"tga_type3_8_top", "tga", 0},
    {"tga_type9_16map_bottom", "tga", 0},
    {"tga_type9_16map_top", "tga", 0},
    {"tga_type9_24map_bottom", "tga", 0},
    {"tga_type9_24map_top", "tga", 0},
    {"tga_type9_32map_bottom", "tga", 0},
    {"tga_type9_32map_top", "tga", 0},
    {"tga_type10_16_bottom", "tga", 0},
    {"tga_type10_16_top", "tga", 0},
    {"tga_type10_24_bottom", "tga", 0},
    {"tga_type10_24_top", "tga", 0},
    {"tga_type10_32_bottom", "tga", 0},
    {"tga_type10_32_top", "tga", 0},
    {"tga_type11_8_bottom", "tga", 0},
    {"tga_type11_8_top", "tga", 0},
    // BMP: 1, 4, 8, 16, 24, 32 bits both ways up; 4 and 8-bit run-length codes.
    {"bmp_1", "bmp", 0},
    {"bmp_1_top_down", "bmp", 0},
    {"bmp_4", "bmp", 0},
    {"bmp_4_top_down", "bmp", 0},
    {"bmp_8", "bmp", 0},
    {"bmp_8_top_down", "bmp", 0},
    {"bmp_16", "bmp", 0},
    {"bmp_16_top_down", "bmp", 0},
    {"bmp_24", "bmp", 0},
    {"bmp_24_top_down", "bmp", 0},
    {"bmp_32", "bmp", 0},
    {"bmp_32_top_down", "bmp", 0},
    {"bmp_rle4", "bmp", 0},
    {"bmp_rle8", "bmp", 0},
    {"bmp_rle8_magick", "bmp", 0},
    // JPEG: the same library decodes both sides, so the match is exact.
    {"jpeg_colour", "jpg", 0},
    {"jpeg_grey", "jpg", 0},
    {"jpeg_progressive", "jpg", 0},
    {"jpeg_420", "jpg", 0},
    // PNG: every colour type, 1 to 16 bits, interlaced, with gamma (rounding may differ by one).
    {"png_grey", "png", 0},
    {"png_grey_1bit", "png", 0},
    {"png_grey16", "png", 0},
    {"png_grey_alpha", "png", 0},
    {"png_rgb", "png", 0},
    {"png_rgba", "png", 0},
    {"png_rgb16", "png", 0},
    {"png_rgba16", "png", 0},
    {"png_palette", "png", 0},
    {"png_palette_4bit", "png", 0},
    {"png_palette_alpha", "png", 0},
    {"png_interlaced_rgb", "png", 0},
    {"png_interlaced_rgba", "png", 0},
    {"png_gamma", "png", 1},
    // DDS: the three block kinds, both modes of DXT1 and DXT5, uncompressed kinds, volumes.
    {"dds_dxt1", "dds", 0},
    {"dds_dxt1_modes", "dds", 0},
    {"dds_dxt3", "dds", 0},
    {"dds_dxt5", "dds", 0},
    {"dds_dxt5_modes", "dds", 0},
    {"dds_a8r8g8b8", "dds", 0},
    {"dds_x8r8g8b8", "dds", 0},
    {"dds_a8b8g8r8", "dds", 0},
    {"dds_r8g8b8", "dds", 0},
    {"dds_r5g6b5", "dds", 0},
    {"dds_a1r5g5b5", "dds", 0},
    {"dds_a4r4g4b4", "dds", 0},
    {"dds_l8", "dds", 0},
    {"dds_volume_r8g8b8", "dds", 0},
    {"dds_volume_dxt5", "dds", 0},
};

INSTANTIATE_TEST_SUITE_P(Formats, LoadImageVariant, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<cVariant>& info)
                         { return std::string(info.param.name); });

// ================================================================================================
// Truncated files
// ================================================================================================

class LoadImageTruncated : public ::testing::TestWithParam<const char*>
{
};

// Every cut of a complete file fails cleanly: false, an empty picture, no pixels.
TEST_P(LoadImageTruncated, EveryCutFailsCleanly)
{
    const std::string file = referencePath(GetParam());
    const std::vector<uint8_t> bytes = readBytes(file);
    ASSERT_FALSE(bytes.empty());
    std::unique_ptr<cLoadImage> image = loaderFor(file);
    // The whole file must load first, so each failure below comes from the cut alone. The same
    // loader is reused, so each failed load must also clear the picture before it.
    ASSERT_TRUE(image->load(bytes.data(), bytes.size()));
    // Cuts run from 0 bytes up to one byte short of the whole file.
    for (std::size_t size = 0; size < bytes.size(); ++size)
    {
        // A copy of exactly the kept bytes, so a read past them shows under the sanitizer.
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(size));
        EXPECT_FALSE(image->load(cut.data(), cut.size())) << "cut at " << size;
        EXPECT_EQ(image->width(), 0);
        EXPECT_EQ(image->height(), 0);
        EXPECT_EQ(image->getPixels(), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, LoadImageTruncated,
                         ::testing::Values("tga_type10_16_bottom.tga", "tga_type9_32map_top.tga",
                                           "bmp_24.bmp", "bmp_rle8.bmp", "bmp_4.bmp",
                                           "jpeg_colour.jpg", "jpeg_progressive.jpg", "png_rgb.png",
                                           "png_palette_alpha.png", "png_interlaced_rgba.png",
                                           "dds_dxt1.dds", "dds_a8r8g8b8.dds",
                                           "dds_volume_dxt5.dds"),
                         [](const ::testing::TestParamInfo<const char*>& info)
                         {
                             // gtest test names may hold only letters, digits and underscores, so
                             // the dot is replaced.
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

} // namespace
} // namespace qelt
