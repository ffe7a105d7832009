// The Vulkan renderer's textures: the size rules, files found by name and shared, missing files,
// pictures drawn by the textured effects the right way round, and pictures without alpha shown
// opaque. Under the validation layers.
#include "plugins/dx8/texture_manager_dx8.h"

#include "core/file_manager.h"
#include "render/image_writer.h"
#include "render/load_image.h"
#include "render/render_context.h"
#include "tests/dx8/dx8_test_support.h"
#include "tests/support/bmp_file.h"
#include "tests/support/temp_folder.h"
#include "tests/support/video_clip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace qelt::testing
{
namespace
{

struct cColour
{
    uint8_t blue, green, red;
};

// A picture in the loaders' layout (rows padded to 4 bytes), each pixel from colourAt(x, y).
template <typename Colour>
std::vector<uint8_t> picture(int width, int height, Colour colourAt)
{
    const int stride = int(imageRowStride(width, false));
    std::vector<uint8_t> pixels(std::size_t(stride) * std::size_t(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const cColour colour = colourAt(x, y);
            uint8_t* at = pixels.data() + std::size_t(y) * stride + std::size_t(x) * 3;
            at[0] = colour.blue;
            at[1] = colour.green;
            at[2] = colour.red;
        }
    return pixels;
}

class cTextureDX8Test : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        renderer_ = makeRenderer(callback_, 32, 32, &target_);
        ASSERT_NE(renderer_, nullptr) << callback_.text();
        textures_ = static_cast<dx8::cTextureManagerDX8*>(renderer_->textureManager());
        fileManager()->addPath(folder_.path());
    }
    void TearDown() override
    {
        fileManager()->removePath(folder_.path());
        handles_.clear();
        renderer_.reset();
        EXPECT_EQ(validationLines(callback_.text()), "");
    }
    cTextureHandle* keep(cTextureHandle* handle)
    {
        handles_.emplace_back(handle);
        return handle;
    }

    cTempFolder folder_;
    cKeepingCallback callback_;
    cRendererOwner renderer_;
    cRendererTargetHandle* target_ = nullptr;
    dx8::cTextureManagerDX8* textures_ = nullptr;
    std::vector<cRef<cTextureHandle>> handles_;
};

TEST_F(cTextureDX8Test, PicturesBecomeTheLargestPowerOfTwoNotAboveThemDividedByTheReduction)
{
    struct cCase
    {
        const char* name;
        int width, height, reduction;
        int textureWidth, textureHeight;
    };
    const cCase cases[] = {
        {"300 x 200", 300, 200, 0, 256, 128},     {"reduced once", 300, 200, 1, 128, 64},
        {"already a power", 64, 32, 0, 64, 32},   {"one pixel", 1, 1, 0, 1, 1},
        {"reduction clamped to 15", 300, 200, 40, 1, 1}, {"odd and reduced", 33, 17, 2, 8, 4},
    };
    int n = 0;
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string name = "picture" + std::to_string(n++) + ".bmp";
        writeBmp(folder_ / name, c.width, c.height,
                 picture(c.width, c.height, [](int, int) { return cColour{10, 20, 30}; }));
        renderer_->setTextureReduction(c.reduction);
        cTextureHandle* handle = keep(textures_->loadTexture(name.c_str(), false, false));
        cTextureInfo info;
        handle->info(info);
        EXPECT_EQ(info.width, c.textureWidth);
        EXPECT_EQ(info.height, c.textureHeight);
        const dx8::cTextureEntryDX8* entry = textures_->entryOf(handle);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->image.width, c.textureWidth);
        EXPECT_EQ(entry->image.height, c.textureHeight);
        // Every level down to one texel.
        int levels = 1;
        for (int side = std::max(c.textureWidth, c.textureHeight); side > 1; side /= 2)
            ++levels;
        EXPECT_EQ(entry->image.levels, levels);
    }
    renderer_->setTextureReduction(40);
    EXPECT_EQ(renderer_->textureReduction(), 15);
    renderer_->setTextureReduction(-3);
    EXPECT_EQ(renderer_->textureReduction(), 0);
}

TEST_F(cTextureDX8Test, NamesShareEntriesAndAMissingFileIsReported)
{
    writeBmp(folder_ / "wall.bmp", 4, 4, picture(4, 4, [](int, int) { return cColour{1, 2, 3}; }));
    cTextureHandle* first = keep(textures_->loadTexture("wall", false, false));
    cTextureHandle* second = keep(textures_->loadTexture("WALL", false, false));
    EXPECT_EQ(first->entry(), second->entry());
    EXPECT_NE(callback_.text().find("Texture Loading: wall  from: "), std::string::npos)
        << callback_.text();
    EXPECT_NE(callback_.text().find("  ... OK\n"), std::string::npos);

    cTextureHandle* missing = keep(textures_->loadTexture("nowhere", false, false));
    EXPECT_NE(callback_.text().find("Texture Loading: nowhere  ... NOT FOUND\n"), std::string::npos);
    ASSERT_NE(textures_->entryOf(missing), nullptr);
    EXPECT_EQ(textures_->entryOf(missing)->image.image, VK_NULL_HANDLE);

    writeBmp(folder_ / "broken.bmp", 2, 2, picture(2, 2, [](int, int) { return cColour{}; }));
    {
        std::FILE* file = std::fopen((folder_ / "broken.bmp").c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        std::fputs("XX", file); // no longer a BMP
        std::fclose(file);
    }
    keep(textures_->loadTexture("broken", false, false));
    EXPECT_NE(callback_.text().find("  ... ERROR\n"), std::string::npos);
}

// A picture of four coloured quarters drawn by "SolidTexture" over the whole view shows its
// quarters where they are in the file; a missing texture draws untextured.
TEST_F(cTextureDX8Test, TexturedEffectShowsThePictureTheRightWayRound)
{
    const cColour red{0, 0, 255}, green{0, 255, 0}, blue{255, 0, 0}, white{255, 255, 255};
    writeBmp(folder_ / "quarters.bmp", 16, 16, picture(16, 16, [&](int x, int y) {
                 return y < 8 ? (x < 8 ? red : green) : (x < 8 ? blue : white);
             }));
    cQuad quad(*renderer_, -1, -1, 1, 1, 0xFFFFFFFF);
    cRenderMaterial material;
    material.textures["tBAS"].handle = textures_->loadTexture("quarters", false, false);
    renderer_->setBackgroundColour(0, 0, 0);
    // "SolidTexture" takes the texture alone, "SolidColorTexture" times the vertex colour (white).
    for (const uint32_t effect : {19u, 3u})
    {
        SCOPED_TRACE(effect);
        material.effect = effect;
        beginFrame(*renderer_, target_);
        renderer_->draw(nullptr, quad.buffer(), nullptr, material, quad.batches());
        const std::vector<uint8_t> frame = readFrame(*renderer_);
        renderer_->present();
        EXPECT_PRED2(nearColour, pixelAt(frame, 128, 4, 4), (cPixel{0, 0, 255, 255}));
        EXPECT_PRED2(nearColour, pixelAt(frame, 128, 28, 4), (cPixel{0, 255, 0, 255}));
        EXPECT_PRED2(nearColour, pixelAt(frame, 128, 4, 28), (cPixel{255, 0, 0, 255}));
        EXPECT_PRED2(nearColour, pixelAt(frame, 128, 28, 28), (cPixel{255, 255, 255, 255}));
    }

    material.textures["tBAS"].handle = textures_->loadTexture("absent", false, false);
    beginFrame(*renderer_, target_);
    renderer_->draw(nullptr, quad.buffer(), nullptr, material, quad.batches());
    const std::vector<uint8_t> plain = readFrame(*renderer_);
    renderer_->present();
    EXPECT_EQ(pixelsOtherThan(plain, 128, 32, 32, cPixel{255, 255, 255, 255}), 0);
}

// A picture without alpha is opaque through a blending effect, whatever its texels hold: the
// texture reads alpha as one. One with alpha blends by it.
TEST_F(cTextureDX8Test, PicturesWithoutAlphaAreOpaque)
{
    std::vector<uint8_t> halfAlpha(4 * 4 * 4);
    for (std::size_t i = 0; i < halfAlpha.size(); i += 4)
    {
        halfAlpha[i + 0] = 0;   // blue
        halfAlpha[i + 1] = 0;   // green
        halfAlpha[i + 2] = 255; // red
        halfAlpha[i + 3] = 128;
    }
    std::vector<uint8_t> opaque(4 * 4 * 3);
    for (std::size_t i = 0; i < opaque.size(); i += 3)
        opaque[i + 2] = 255;
    cRef<cTextureHandle> withAlpha(textures_->createFromPixels("a", halfAlpha.data(), 4, 4, 16, true));
    cRef<cTextureHandle> without(textures_->createFromPixels("x", opaque.data(), 4, 4, 12, false));
    cQuad quad(*renderer_, -1, -1, 1, 1, 0xFFFFFFFF);
    cRenderMaterial material;
    material.effect = 7; // "SolidTextureAlphaMap": the texture's alpha, its opaque texels first
    renderer_->setBackgroundColour(0, 0, 255);
    for (const bool alpha : {true, false})
    {
        material.textures["tBAS"].handle = alpha ? withAlpha : without;
        beginFrame(*renderer_, target_);
        renderer_->draw(nullptr, quad.buffer(), nullptr, material, quad.batches());
        const cPixel shown = pixelAt(readFrame(*renderer_), 128, 16, 16);
        renderer_->present();
        EXPECT_PRED2(nearColour, shown, alpha ? (cPixel{127, 0, 128, 255}) : (cPixel{0, 0, 255, 255}))
            << (alpha ? "with alpha" : "without alpha");
    }
}

// Asking for the largest off-screen size touches no texture: the loaded ones keep their images
// and their compression, so a capture does not change how the scene looks afterwards.
TEST_F(cTextureDX8Test, TheLargestOffScreenSizeLeavesTexturesAlone)
{
    writeBmp(folder_ / "kept.bmp", 8, 8, picture(8, 8, [](int, int) { return cColour{9, 8, 7}; }));
    renderer_->setTextureCompression(true);
    cTextureHandle* kept = keep(textures_->loadTexture("kept", true, false));
    const dx8::cTextureEntryDX8* entry = textures_->entryOf(kept);
    ASSERT_NE(entry, nullptr);
    const VkImage before = entry->image.image;
    ASSERT_NE(before, VK_NULL_HANDLE);
    const std::string logBefore = callback_.text();
    int width = 0, height = 0;
    ASSERT_TRUE(renderer_->GetMaxOffScreenRendering(width, height));
    EXPECT_EQ(textures_->entryOf(kept)->image.image, before);
    EXPECT_TRUE(renderer_->textureCompression());
    EXPECT_EQ(callback_.text(), logBefore); // nothing was loaded again
}

// A video texture (an AVI file found by name) shows the frame of each draw's time: the first
// frames red, the later ones blue, and a time past the end loops to the start.
TEST_F(cTextureDX8Test, AVideoTextureShowsTheFrameOfTheDrawsTime)
{
    const std::string ffmpeg = videoTool();
    if (ffmpeg.empty())
        GTEST_SKIP() << "the ffmpeg tool is not installed";
    // Half a second of red, then half a second of blue, at 10 frames a second.
    ASSERT_TRUE(writeRedThenBlueClip(ffmpeg, "32x16", folder_ / "screen.avi"));
    cRenderMaterial material;
    material.effect = 3; // "SolidColorTexture", times the white vertices
    material.textures["tBAS"].handle = textures_->loadTexture("screen", false, false);
    const dx8::cTextureEntryDX8* entry = textures_->entryOf(material.textures["tBAS"].handle.get());
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(entry->flags & cTextureEntry::FlagAviVideo, 0u);
    ASSERT_NE(entry->image.image, VK_NULL_HANDLE) << callback_.text();
    EXPECT_EQ(entry->image.width, 32);
    EXPECT_EQ(entry->image.height, 16);
    cQuad quad(*renderer_, -1, -1, 1, 1, 0xFFFFFFFF);
    renderer_->setBackgroundColour(0, 255, 0);
    struct cCase
    {
        int32_t time;
        cPixel colour;
    };
    const cPixel red{0, 0, 255, 255}, blue{255, 0, 0, 255};
    for (const cCase& c : {cCase{700, blue}, cCase{100, red}, cCase{1100, red}, cCase{1900, blue}})
    {
        SCOPED_TRACE(c.time);
        cRenderContext context;
        context.time = c.time;
        beginFrame(*renderer_, target_);
        renderer_->draw(&context, quad.buffer(), nullptr, material, quad.batches());
        const std::vector<uint8_t> frame = readFrame(*renderer_);
        renderer_->present();
        EXPECT_PRED2(nearColour, pixelAt(frame, 128, 16, 16), c.colour);
    }
}

} // namespace
} // namespace qelt::testing
