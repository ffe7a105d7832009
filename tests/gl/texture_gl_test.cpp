// The OpenGL renderer's textures read back from GL: the size rules (power-of-two reduction,
// padding, cube faces and their orientation, volume slices), the white placeholder, one level
// without mipmaps, sub-rectangle updates, caller pitches, palettes shown on indexed textures, and
// a video texture following an AVI made by the ffmpeg tool.
#include "plugins/gl/texture/palette_manager_gl.h"
#include "plugins/gl/texture/texture_manager_gl.h"

#include "core/file_manager.h"
#include "core/file_memory.h"
#include "platform/system.h"
#include "render/image_writer.h"
#include "render/render_context.h"
#include "render/load_image.h"
#include "tests/gl/gl_test_support.h"
#include "tests/support/bmp_file.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/video_clip.h"
#include "tools/pack_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qelt::testing
{
namespace
{

// One pixel's three bytes in the order the loaders store them, blue first. A brace initialiser
// such as {10, 20, 30} therefore means blue 10, green 20, red 30.
struct cColour
{
    uint8_t blue, green, red;
};

// A picture of one colour in the loaders' layout (rows padded to 4 bytes).
std::vector<uint8_t> solid(int width, int height, cColour colour)
{
    // The row length comes from the loaders' own rule rather than width * 3, so the rows line up
    // with what writeBmp and the texture manager expect. Under the padding to four bytes, 33
    // pixels take 99 bytes in a row of 100.
    const int stride = int(imageRowStride(width, false));
    // The pad bytes at the end of each row stay zero from this fill; only the first width * 3
    // bytes of a row are written below.
    std::vector<uint8_t> pixels(std::size_t(stride) * std::size_t(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // The offset uses the padded stride for rows and three bytes per pixel within a row.
            uint8_t* at = pixels.data() + std::size_t(y) * stride + std::size_t(x) * 3;
            at[0] = colour.blue;
            at[1] = colour.green;
            at[2] = colour.red;
        }
    return pixels;
}

// Each test gets a fresh 32 x 32 renderer that is locked for the test's GL calls. Files written
// into folder_ are found by their bare names because the folder is on the file manager's path.
// Handles passed through keep live until stop.
class cTextureGLTest : public ::testing::Test
{
  protected:
    void SetUp() override { start(); }
    void TearDown() override { stop(); }

    // Steps run in order: make the renderer, lock it, then take its texture manager. The lock is
    // held while tests call GL directly. Tests that draw through cFrame unlock first and lock
    // again before they end.
    void start()
    {
        // callback_ gathers the renderer's log, which tests search for messages. target_ receives
        // the render target that cFrame draws into.
        renderer_ = makeRenderer(callback_, 32, 32, &target_);
        ASSERT_TRUE(renderer_) << callback_.text();
        ASSERT_TRUE(renderer_->lock());
        textures_ = static_cast<gl::cTextureManagerGL*>(renderer_->textureManager());
        fileManager()->addPath(folder_.path());
    }
    // May run twice, once from a test that restarts the renderer and again from TearDown. The
    // renderer_ check makes the second run, or a run after a failed start, skip the renderer
    // steps.
    void stop()
    {
        fileManager()->removePath(folder_.path());
        if (renderer_)
        {
            // Kept handles are dropped first, while the renderer is still alive and locked, so
            // their references go back to the texture manager before it is destroyed.
            handles_.clear();
            renderer_->unlock();
            renderer_.reset();
        }
    }

    // The cRef in handles_ holds the handle until stop. The raw pointer is returned so a test can
    // wrap a load call inline.
    cTextureHandle* keep(cTextureHandle* handle)
    {
        handles_.emplace_back(handle);
        return handle;
    }
    // The GL-side record behind a handle: texture name, target, flags, sizes and reference count.
    gl::cTextureEntryGL& entryOf(cTextureHandle* handle)
    {
        gl::cTextureEntryGL* entry = textures_->entryOf(handle);
        EXPECT_NE(entry, nullptr);
        return *entry;
    }
    // Level 0 (or another level) of a texture target as blue-green-red-alpha rows, row 0 first.
    static std::vector<uint8_t> image(GLenum target, GLuint texture, GLenum face, int level = 0)
    {
        glBindTexture(target, texture);
        GLint width = 0, height = 0, depth = 1;
        glGetTexLevelParameteriv(face, level, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(face, level, GL_TEXTURE_HEIGHT, &height);
        if (target == GL_TEXTURE_3D)
            glGetTexLevelParameteriv(face, level, GL_TEXTURE_DEPTH, &depth);
        // Four bytes a texel, because of the GL_BGRA read below, whatever the texture's own
        // format.
        std::vector<uint8_t> pixels(std::size_t(width) * std::size_t(height) * std::size_t(depth) * 4);
        // With four bytes a texel, rows are already whole multiples of four. Setting alignment 1
        // keeps the buffer size exact whatever pack state was set before.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(face, level, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    // Queries the texture currently bound, so callers bind first. GL reports 0 for a level that
    // was never defined, which tests use to count mipmap levels.
    static GLint levelWidth(GLenum target, int level)
    {
        GLint width = 0;
        glGetTexLevelParameteriv(target, level, GL_TEXTURE_WIDTH, &width);
        return width;
    }

    cTempFolder folder_;
    cKeepingCallback callback_;
    cRendererOwner renderer_;
    cRendererTargetHandle* target_ = nullptr;
    gl::cTextureManagerGL* textures_ = nullptr;
    std::vector<cRef<cTextureHandle>> handles_;
};

// ---- size rules -------------------------------------------------------------------------------

TEST_F(cTextureGLTest, PicturesBecomeTheLargestPowerOfTwoNotAboveThemDividedByTheReduction)
{
    struct cCase
    {
        const char* name;
        int width, height, reduction;
        int textureWidth, textureHeight;
    };
    // Worked sizes: 300 x 200 goes down to the powers 256 x 128. One reduction halves that to 128
    // x 64. Reduction 40 is clamped to 15, which shifts 256 to 0, and the side is kept at 1. For
    // 33 x 17 the powers are 32 x 16, and two halvings give 8 x 4.
    const cCase cases[] = {
        {"300 x 200", 300, 200, 0, 256, 128},     {"reduced once", 300, 200, 1, 128, 64},
        {"already a power", 64, 32, 0, 64, 32},   {"one pixel", 1, 1, 0, 1, 1},
        {"reduction clamped to 15", 300, 200, 40, 1, 1}, {"odd and reduced", 33, 17, 2, 8, 4},
    };
    int n = 0;
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case uses its own file name because equal names share one entry, so reusing a name
        // would hand back an earlier case's texture.
        const std::string name = "picture" + std::to_string(n++) + ".bmp";
        writeBmp(folder_ / name, c.width, c.height, solid(c.width, c.height, {10, 20, 30}));
        // The reduction is set before the load, the point where it takes effect.
        renderer_->setTextureReduction(c.reduction);
        cTextureHandle* handle = keep(textures_->loadTexture(name.c_str(), false, false));
        cTextureInfo info;
        handle->info(info);
        EXPECT_EQ(info.width, c.textureWidth);
        EXPECT_EQ(info.height, c.textureHeight);
        const gl::cTextureEntryGL& entry = entryOf(handle);
        // levelWidth reads the bound texture, so the entry's texture is bound first.
        glBindTexture(GL_TEXTURE_2D, entry.texture);
        EXPECT_EQ(levelWidth(GL_TEXTURE_2D, 0), c.textureWidth);
        const std::vector<uint8_t> texels = image(GL_TEXTURE_2D, entry.texture, GL_TEXTURE_2D);
        ASSERT_GE(texels.size(), 4u);
        // Byte 0 is blue and byte 2 is red. A solid picture keeps its colour through any
        // reduction, so every case expects 10 and 30.
        EXPECT_EQ(texels[0], 10);
        EXPECT_EQ(texels[2], 30);
    }
    // The setter clamps to the range 0 to 15 at both ends.
    renderer_->setTextureReduction(40);
    EXPECT_EQ(renderer_->textureReduction(), 15);
    renderer_->setTextureReduction(-3);
    EXPECT_EQ(renderer_->textureReduction(), 0);
}

TEST_F(cTextureGLTest, PaddedPicturesSitInTheTopLeftOfAZeroedPowerOfTwo)
{
    // A 300 x 200 picture of three bytes a pixel, every byte 0x7F.
    std::vector<uint8_t> picture(300 * 200 * 3, 0x7F);
    float u = 0, v = 0;
    cTextureHandle* handle =
        keep(textures_->createPadded("pad", picture.data(), 300, 200, 3, u, v));
    // The padded texture is 512 x 256, the powers of two at or above the picture's sides. Its u
    // and v are the covered fractions: 300 / 512 = 0.5859375 and 200 / 256 = 0.78125.
    EXPECT_FLOAT_EQ(u, 0.5859375f);
    EXPECT_FLOAT_EQ(v, 0.78125f);
    const gl::cTextureEntryGL& entry = entryOf(handle);
    EXPECT_EQ(entry.flags & cTextureEntry::FlagPadded, uint32_t(cTextureEntry::FlagPadded));
    const std::vector<uint8_t> texels = image(GL_TEXTURE_2D, entry.texture, GL_TEXTURE_2D);
    ASSERT_EQ(texels.size(), 512u * 256 * 4);
    // Reads the blue byte of texel (x, y) in the 512-wide readback.
    auto at = [&](int x, int y) { return texels[(std::size_t(y) * 512 + std::size_t(x)) * 4]; };
    EXPECT_EQ(at(299, 199), 0x7F);
    // The texel just right of the picture and the texel just below it must both be zero padding.
    EXPECT_EQ(at(300, 0), 0);
    EXPECT_EQ(at(0, 200), 0);
    // A padded texture gets no mipmaps, so level 1 is undefined.
    EXPECT_EQ(levelWidth(GL_TEXTURE_2D, 1), 0); // one level
}

TEST_F(cTextureGLTest, CreateFromPixelsHonoursTheCallersPitch)
{
    // 4 x 2 pixels with alpha, rows 20 bytes apart; the 4 bytes between rows are not pixels.
    std::vector<uint8_t> pixels(40, 0xEE);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
        {
            uint8_t* at = pixels.data() + y * 20 + x * 4;
            at[0] = uint8_t(x * 10);
            at[1] = uint8_t(y * 10);
            at[2] = 1;
            at[3] = 255;
        }
    // The arguments are 4 x 2 pixels, a pitch of 20 and alpha. Readback rows come back tightly
    // packed at 16 bytes.
    cTextureHandle* handle = keep(textures_->createFromPixels("pitch", pixels.data(), 4, 2, 20, true));
    const std::vector<uint8_t> texels = image(GL_TEXTURE_2D, entryOf(handle).texture, GL_TEXTURE_2D);
    ASSERT_EQ(texels.size(), 32u);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
        {
            // Blue carries x * 10 and green carries y * 10, so a texel from the wrong row or
            // column shows in at least one of them.
            EXPECT_EQ(texels[std::size_t(y * 16 + x * 4)], x * 10);
            EXPECT_EQ(texels[std::size_t(y * 16 + x * 4 + 1)], y * 10);
        }
}

// Six solid faces land on their cube faces; a marked corner shows each face's turn.
TEST_F(cTextureGLTest, CubeFacesComeFromSixFilesInTheirOrientation)
{
    struct cFace
    {
        const char* ending;
        GLenum face;
        cColour colour;
        // Each face's mark lands at a different corner, which pins down how that face is turned or
        // flipped on upload.
        int markX, markY; // where the picture's top-left texel lands on an 8 x 8 face
    };
    const cFace faces[6] = {
        {"_UP", GL_TEXTURE_CUBE_MAP_POSITIVE_Z, {200, 0, 0}, 0, 0},
        {"_DN", GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, {0, 200, 0}, 7, 7},
        {"_RT", GL_TEXTURE_CUBE_MAP_POSITIVE_X, {0, 0, 200}, 0, 7},
        {"_LF", GL_TEXTURE_CUBE_MAP_NEGATIVE_X, {200, 200, 0}, 7, 0},
        {"_BK", GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, {0, 200, 200}, 0, 0},
        {"_FR", GL_TEXTURE_CUBE_MAP_POSITIVE_Y, {200, 0, 200}, 7, 7},
    };
    for (const cFace& face : faces)
    {
        // 8 wide, 12 high: a face is square, the smaller side decides.
        std::vector<uint8_t> picture = solid(8, 12, face.colour);
        // The first pixel in the buffer is made white; this is the mark whose landing corner each
        // face records.
        picture[0] = picture[1] = picture[2] = 255;
        writeBmp(folder_ / (std::string("sky") + face.ending + ".bmp"), 8, 12, picture);
    }
    // Loading the _UP file by name is enough: the loader finds the other five endings beside it
    // and builds one cube texture.
    cTextureHandle* handle = keep(textures_->loadTexture("sky_UP.bmp", false, false));
    const gl::cTextureEntryGL& entry = entryOf(handle);
    EXPECT_EQ(entry.target, GLenum(GL_TEXTURE_CUBE_MAP));
    EXPECT_NE(entry.flags & cTextureEntry::FlagCubeMap, 0u);
    for (const cFace& face : faces)
    {
        SCOPED_TRACE(face.ending);
        const std::vector<uint8_t> texels = image(GL_TEXTURE_CUBE_MAP, entry.texture, face.face);
        // 8 x 12 pictures become 8 x 8 faces, because the smaller side decides.
        ASSERT_EQ(texels.size(), 8u * 8 * 4);
        auto texel = [&](int x, int y) { return &texels[(std::size_t(y) * 8 + std::size_t(x)) * 4]; };
        // Texel (3, 4) lies away from every corner, so it shows the face's solid colour.
        const uint8_t* centre = texel(3, 4) ;
        EXPECT_EQ(centre[0], face.colour.blue);
        EXPECT_EQ(centre[1], face.colour.green);
        EXPECT_EQ(centre[2], face.colour.red);
        const uint8_t* mark = texel(face.markX, face.markY);
        EXPECT_EQ(mark[0], 255);
        EXPECT_EQ(mark[1], 255);
        EXPECT_EQ(mark[2], 255);
    }
    const std::string log = callback_.text();
    EXPECT_NE(log.find("\nLoading cube texture: "), std::string::npos);
}

TEST_F(cTextureGLTest, VolumesComeFromPowerOfTwoSliceSets)
{
    // Four slices, a power of two, each with its own blue value i * 50, so each slice's position
    // in the volume can be checked.
    for (int i = 0; i < 4; ++i)
        writeBmp(folder_ / ("fog_v" + std::to_string(i) + ".bmp"), 32, 32,
                 solid(32, 32, {uint8_t(i * 50), 0, 0}));
    // Three slices is not a power of two, so this set must be refused.
    for (int i = 0; i < 3; ++i)
        writeBmp(folder_ / ("smoke_v" + std::to_string(i) + ".bmp"), 32, 32,
                 solid(32, 32, {9, 9, 9}));
    // A slice that differs in size from the first is brought to the first one's size.
    for (int i = 0; i < 2; ++i)
        writeBmp(folder_ / ("mist_v" + std::to_string(i) + ".bmp"), i ? 16 : 8, i ? 16 : 8,
                 solid(i ? 16 : 8, i ? 16 : 8, {uint8_t(100 + i), 0, 0}));

    // Loading slice 0 by name gathers the whole _v set into one volume texture.
    cTextureHandle* fog = keep(textures_->loadTexture("fog_v0.bmp", false, false));
    cTextureInfo info;
    fog->info(info);
    EXPECT_EQ(info.depth, 4);
    EXPECT_NE(info.flags & gl::cTextureEntryGL::FlagVolume, 0u);
    const std::vector<uint8_t> texels = image(GL_TEXTURE_3D, entryOf(fog).texture, GL_TEXTURE_3D);
    ASSERT_EQ(texels.size(), 32u * 32 * 4 * 4);
    // Slice s starts at byte s * 32 * 32 * 4, and its blue byte must be s * 50, which shows the
    // slice order was kept.
    for (int slice = 0; slice < 4; ++slice)
        EXPECT_EQ(texels[std::size_t(slice) * 32 * 32 * 4], slice * 50);
    // The depth does not wrap: a coordinate near 1 shows the last slice, not a blend with the
    // first (effects set only the u and v wrap modes).
    glBindTexture(GL_TEXTURE_3D, entryOf(fog).texture);
    GLint wrapDepth = 0;
    glGetTexParameteriv(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, &wrapDepth);
    EXPECT_EQ(wrapDepth, GL_CLAMP_TO_EDGE);

    cTextureHandle* smoke = keep(textures_->loadTexture("smoke_v0.bmp", false, false));
    // The handle still exists, but with texture 0: the set was refused as a whole and nothing was
    // uploaded.
    EXPECT_EQ(entryOf(smoke).texture, 0u); // three slices: refused, nothing uploaded
    EXPECT_NE(callback_.text().find("Width, Height and Depth must be power of two"), std::string::npos);

    cTextureHandle* mist = keep(textures_->loadTexture("mist_v0.bmp", false, false));
    mist->info(info);
    // The 16 x 16 second slice was brought down to the first slice's 8 x 8.
    EXPECT_EQ(info.width, 8);
    EXPECT_EQ(info.depth, 2);
}

// A large first slice followed by many tiny ones: each tiny slice would be scaled to the first
// one's size, so the volume is measured before any slice is scaled and refused as a whole.
TEST_F(cTextureGLTest, AVolumeLargerThanThePictureLimitIsRefusedBeforeItsSlicesAreScaled)
{
    const int side = 2048;
    // 2048 * 2048 * 3 * 32 is 402,653,184 bytes. The assertion below checks that this really
    // exceeds kImageMaxBytes, so the test does not pass for the wrong reason.
    const int slices = 32; // 32 x 2048 x 2048 x 3 bytes is beyond the limit
    ASSERT_GT(int64_t(side) * side * 3 * slices, kImageMaxBytes);
    for (int i = 0; i < slices; ++i)
    {
        // Only slice 0 is large. The other 31 slices are one pixel each, so the files on disk stay
        // small, and the size check has to use the first slice's size times the slice count.
        const int sliceSide = i == 0 ? side : 1;
        const std::vector<uint8_t> rows = solid(sliceSide, sliceSide, {0, 0, uint8_t(i)});
        cPngWriter png;
        const std::string path = folder_ / ("haze_v" + std::to_string(i) + ".png");
        ASSERT_TRUE(png.open(path.c_str(), sliceSide, sliceSide, false, true));
        ASSERT_TRUE(png.writeRows(rows.data(), sliceSide));
        ASSERT_TRUE(png.close());
    }
    cTextureHandle* haze = keep(textures_->loadTexture("haze_v0.png", false, false));
    ASSERT_NE(haze, nullptr);
    EXPECT_EQ(entryOf(haze).texture, 0u);
    const std::string log = callback_.text();
    // The message names the depth of 32. The separate "ERROR" line confirms the load was reported
    // as failed and did not pass silently.
    EXPECT_NE(log.find(" x 32 is too large"), std::string::npos) << log;
    EXPECT_NE(log.find("  ... ERROR"), std::string::npos);
}

TEST_F(cTextureGLTest, AMissingFileGivesTheWhitePlaceholderAndNamesShareEntries)
{
    cTextureHandle* missing = keep(textures_->loadTexture("nowhere.jpg", false, false));
    const gl::cTextureEntryGL& entry = entryOf(missing);
    const std::vector<uint8_t> texels = image(GL_TEXTURE_2D, entry.texture, GL_TEXTURE_2D);
    ASSERT_EQ(texels.size(), 8u * 8 * 4);
    // Every byte is 255, alpha included, so the placeholder is opaque white across all 8 x 8
    // texels.
    for (uint8_t byte : texels)
        ASSERT_EQ(byte, 255);
    EXPECT_NE(callback_.text().find("  ... NOT FOUND\n"), std::string::npos);

    // Names compare without regard to case. NOWHERE.JPG reuses the placeholder entry, whose count
    // is 2 because both handles are kept.
    cTextureHandle* again = keep(textures_->loadTexture("NOWHERE.JPG", false, false));
    EXPECT_EQ(again->entry(), missing->entry());
    EXPECT_EQ(entry.refCount, 2);
    EXPECT_TRUE(textures_->contains("Nowhere.jpg"));
}

TEST_F(cTextureGLTest, NoMipmapEnvironmentGivesOneLevel)
{
    // 64 x 64 at three bytes, so the pitch below is 192.
    std::vector<uint8_t> picture(64 * 64 * 3, 0x40);
    {
        cTextureHandle* handle = keep(textures_->createFromPixels("m", picture.data(), 64, 64, 192, false));
        glBindTexture(GL_TEXTURE_2D, entryOf(handle).texture);
        // With mipmaps on, level 1 exists and is 32 texels wide.
        EXPECT_EQ(levelWidth(GL_TEXTURE_2D, 1), 32);
    }
    // The renderer is rebuilt because the environment variable is read when a renderer starts.
    // stop also drops the first handle.
    stop();
    platform::setEnvironment("QELT_GL_NOMIPMAP", std::string("true"));
    start();
    // Cleared right after start, so the setting reaches only this renderer and no later test.
    platform::setEnvironment("QELT_GL_NOMIPMAP", std::nullopt);
    ASSERT_TRUE(renderer_);
    EXPECT_FALSE(renderer_->caps().mipmapsAllowed);
    cTextureHandle* handle = keep(textures_->createFromPixels("m", picture.data(), 64, 64, 192, false));
    glBindTexture(GL_TEXTURE_2D, entryOf(handle).texture);
    EXPECT_EQ(levelWidth(GL_TEXTURE_2D, 1), 0);
    GLint filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    // With no mipmap levels, the minifying filter is plain linear.
    EXPECT_EQ(filter, GL_LINEAR);
}

// Every level below the top is the rounded mean of the 2 x 2 texels above it (a side of one
// texel stays one wide), down to one texel, with and without alpha; a rectangle update of the top
// level reaches the lowest level too.
TEST_F(cTextureGLTest, LowerLevelsAreTheRoundedMeansOfTheLevelAboveAndFollowUpdates)
{
    struct cCase
    {
        int width, height;
        bool alpha;
    };
    // The shapes cover a square, wide and tall ones, single-row and single-column ones, and the
    // smallest square, each with and without alpha.
    for (const cCase& shape : {cCase{8, 8, false}, cCase{16, 4, true}, cCase{4, 1, false},
                               cCase{1, 8, true}, cCase{2, 2, true}})
    {
        SCOPED_TRACE(std::to_string(shape.width) + " x " + std::to_string(shape.height) +
                     (shape.alpha ? " with alpha" : ""));
        const int bytes = shape.alpha ? 4 : 3;
        // Blue, green, red(, alpha) rows, every texel different so a wrong neighbour shows.
        const std::size_t stride = std::size_t(bytes);
        std::vector<uint8_t> top(std::size_t(shape.width) * std::size_t(shape.height) * stride);
        for (std::size_t i = 0; i < top.size(); ++i)
            top[i] = uint8_t((i * 37 + (i / std::size_t(bytes)) * 11 + 5) % 251);
        cTextureHandle* handle = keep(textures_->createFromPixels(
            "levels", top.data(), shape.width, shape.height, shape.width * bytes, shape.alpha));
        const GLuint texture = entryOf(handle).texture;

        std::vector<uint8_t> above = top;
        int width = shape.width, height = shape.height, level = 0;
        while (width > 1 || height > 1)
        {
            // A side of one texel stays one. 4 x 1 becomes 2 x 1, then 1 x 1.
            const int lowerWidth = std::max(width / 2, 1), lowerHeight = std::max(height / 2, 1);
            const std::size_t lowerTexels = std::size_t(lowerWidth) * std::size_t(lowerHeight);
            std::vector<uint8_t> expected(lowerTexels * stride);
            for (int y = 0; y < lowerHeight; ++y)
                for (int x = 0; x < lowerWidth; ++x)
                    for (int c = 0; c < bytes; ++c)
                    {
                        double sum = 0;
                        for (int dy = 0; dy < 2; ++dy)
                            for (int dx = 0; dx < 2; ++dx)
                            {
                                // Clamping to the last row or column makes a one-texel side count
                                // the same texel twice. For a 4 x 1 level, texel 0 below is the
                                // mean of (0,0), (1,0), (0,0) and (1,0).
                                const int sx = std::min(2 * x + dx, width - 1);
                                const int sy = std::min(2 * y + dy, height - 1);
                                const std::size_t texel =
                                    std::size_t(sy) * std::size_t(width) + std::size_t(sx);
                                sum += above[texel * stride + std::size_t(c)];
                            }
                        const std::size_t at =
                            (std::size_t(y) * std::size_t(lowerWidth) + std::size_t(x)) * stride;
                        // lround rounds halves away from zero: a sum of 6 gives 1.5, which becomes
                        // 2, and a sum of 5 gives 1.25, which becomes 1.
                        expected[at + std::size_t(c)] = uint8_t(std::lround(sum / 4));
                    }
            ++level;
            const std::vector<uint8_t> read = image(GL_TEXTURE_2D, texture, GL_TEXTURE_2D, level);
            ASSERT_EQ(read.size(), std::size_t(lowerWidth) * std::size_t(lowerHeight) * 4) << "level " << level;
            for (std::size_t texel = 0; texel < std::size_t(lowerWidth) * std::size_t(lowerHeight); ++texel)
                for (int c = 0; c < 4; ++c)
                {
                    // A texture without alpha reads back with alpha 255.
                    const int want = c < bytes ? expected[texel * std::size_t(bytes) + std::size_t(c)] : 255;
                    ASSERT_EQ(read[texel * 4 + std::size_t(c)], want)
                        << "level " << level << " texel " << texel << " channel " << c;
                }
            // The next level is built from the computed values, not the read ones, so an error at
            // one level also fails every level below it.
            above = expected;
            width = lowerWidth;
            height = lowerHeight;
        }
        glBindTexture(GL_TEXTURE_2D, texture);
        // The chain must stop at one texel, with no level past the lowest.
        EXPECT_EQ(levelWidth(GL_TEXTURE_2D, level + 1), 0) << "a level below one texel";

        // The top level painted one colour by a covering rectangle and by a part of it: the
        // lowest level follows both.
        const std::vector<uint8_t> flat(top.size(), 0x60);
        // After the whole top is painted 0x60, every mean is 0x60, so the lowest level must read
        // 0x60.
        ASSERT_TRUE(handle->updateRectPixels(flat.data(), shape.alpha,
                                             {0, 0, shape.width, shape.height}, shape.width * bytes));
        std::vector<uint8_t> lowest = image(GL_TEXTURE_2D, texture, GL_TEXTURE_2D, level);
        EXPECT_EQ(lowest[0], 0x60);
        const std::vector<uint8_t> light(std::size_t(bytes), 0xE0);
        // One top texel is raised to 0xE0. For 8 x 8, the means run 128, then 104, then 98 at the
        // one-texel level, which is above 0x60 only if the update was carried down.
        ASSERT_TRUE(handle->updateRectPixels(light.data(), shape.alpha, {0, 0, 1, 1}, bytes));
        lowest = image(GL_TEXTURE_2D, texture, GL_TEXTURE_2D, level);
        EXPECT_GT(lowest[0], 0x60) << "the lowest level kept the old top";
    }
}

// The engine's path for a textured material: effect 3 ("SolidColorTexture") with "tBAS" naming
// a TGA file that the material loads through the texture manager by its name, from the scene's
// mounted archive as the viewer has it. White vertices show the texture itself; the white
// placeholder of a picture not found would leave them white.
TEST_F(cTextureGLTest, AMaterialTextureInAMountedArchiveIsDrawnByTheTexturedEffect)
{
    // An uncompressed 32-bit TGA of 64 x 64 opaque red texels, top row first, as the scene
    // builder stores its pictures.
    std::vector<uint8_t> tga(18, 0);
    // Standard TGA header fields: image type 2 (uncompressed true colour), width and height 64 in
    // their low bytes, and 32 bits a pixel. Descriptor 0x28 gives eight alpha bits and a top-left
    // origin.
    tga[2] = 2;
    tga[12] = 64;
    tga[14] = 64;
    tga[16] = 32;
    tga[17] = 0x28;
    // Each texel is stored blue, green, red, alpha, so {0, 0, 255, 255} is opaque red.
    for (int i = 0; i < 64 * 64; ++i)
        tga.insert(tga.end(), {0, 0, 255, 255});
    // The manager is shared and keeps its archives: the bytes live as long as the program.
    static const std::vector<uint8_t> archive =
        tools::buildArchive({{"archived_redplaster.tga", tga}});
    ASSERT_TRUE(fileManager()->mountArchive(
        std::make_unique<cFileMemory>(archive.data(), archive.size())));

    // This draw runs through cFrame with the renderer unlocked. The lock is taken back at the end,
    // so stop finds the renderer as start left it.
    renderer_->unlock();
    constexpr int kSide = 32;
    cRenderMaterial material;
    material.effect = 3;
    material.textures["tBAS"].textureName = "archived_redplaster.tga";
    // The texture is looked up by name through the file manager, which finds it in the mounted
    // archive.
    material.resolveTextures(*renderer_);
    ASSERT_TRUE(material.textures["tBAS"].handle);
    ASSERT_NE(textures_->entryOf(material.textures["tBAS"].handle.get())->texture, 0u);
    {
        cQuad quad(*renderer_, -1, -1, 1, 1, 0xFFFFFFFF);
        renderer_->setBackgroundColour(0, 0, 255);
        cFrame frame(*renderer_, target_);
        renderer_->draw(nullptr, quad.buffer(), nullptr, material, quad.batches());
        const std::vector<uint8_t> picture = readFrame(*renderer_);
        const cPixel red{0, 0, 255, 255};
        // Every one of the 32 x 32 pixels must be near red. A placeholder texture would leave
        // white pixels, and each one counts as wrong.
        int wrong = 0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                if (!near(pixelAt(picture, kSide * 4, x, y), red))
                    ++wrong;
        const cPixel centre = pixelAt(picture, kSide * 4, kSide / 2, kSide / 2);
        EXPECT_EQ(wrong, 0) << "centre: " << int(centre.red) << "," << int(centre.green) << ","
                            << int(centre.blue);
    }
    // The material gives its handles back while the renderer still exists.
    material.releaseTextures();
    ASSERT_TRUE(renderer_->lock());
}

TEST_F(cTextureGLTest, RectangleUpdatesAreClippedToTheTexture)
{
    std::vector<uint8_t> picture(8 * 8 * 3, 0);
    cTextureHandle* handle = keep(textures_->createFromPixels("r", picture.data(), 8, 8, 24, false));
    std::vector<uint8_t> patch(4 * 4 * 3, 0xC8);
    // Rectangles are left, top, right and bottom. The 4 x 4 patch at 6..10 is clipped to the 2 x 2
    // corner that fits in 8 x 8, and the call still succeeds.
    EXPECT_TRUE(handle->updateRectPixels(patch.data(), false, {6, 6, 10, 10}, 12));
    // A rectangle wholly outside the texture fails.
    EXPECT_FALSE(handle->updateRectPixels(patch.data(), false, {20, 20, 24, 24}, 12));
    // A 4-wide patch needs 12 bytes a row, so a pitch of 6 fails.
    EXPECT_FALSE(handle->updateRectPixels(patch.data(), false, {0, 0, 4, 4}, 6)); // pitch too small
    const std::vector<uint8_t> texels = image(GL_TEXTURE_2D, entryOf(handle).texture, GL_TEXTURE_2D);
    auto at = [&](int x, int y) { return texels[(std::size_t(y) * 8 + std::size_t(x)) * 4]; };
    EXPECT_EQ(at(6, 6), 0xC8);
    EXPECT_EQ(at(7, 7), 0xC8);
    // The texels left of and above the clipped patch stay untouched.
    EXPECT_EQ(at(5, 6), 0);
    EXPECT_EQ(at(6, 5), 0);
}

// ---- palettes ---------------------------------------------------------------------------------

// An indexed 2 x 2 texture drawn over the whole frame with two palettes in turn.
TEST_F(cTextureGLTest, PalettisedTexturesShowThroughTheAppliedPalette)
{
    // Index 0 at the top left and index 1 at the top right, assuming row 0 is the top.
    const uint8_t indices[4] = {0, 1, 1, 0};
    cTextureHandle* texture = keep(textures_->createIndexed("indexed", indices, 2, 2, 2));
    cPaletteManager* palettes = renderer_->paletteManager();
    cRef<cPaletteHandle> warm = palettes->createPalette();
    cRef<cPaletteHandle> cold = palettes->createPalette();
    // Palette entries are red, green, blue, alpha, while cPixel is blue first. So warm's index 0,
    // {255, 0, 0}, reads back as {0, 0, 255}.
    cPaletteColour colours[kPaletteSize] = {};
    colours[0] = {255, 0, 0, 255};
    colours[1] = {0, 255, 0, 255};
    EXPECT_TRUE(warm->setEntries(colours));
    colours[0] = {0, 0, 255, 255};
    colours[1] = {255, 255, 255, 255};
    EXPECT_TRUE(cold->setEntries(colours));

    cQuad quad(*renderer_, -1, -1, 1, 1, 0xFFFFFFFF);
    cRenderMaterial material;
    material.effect = 19; // "SolidTexture": position and coordinates
    material.textures["tBAS"].handle = texture;
    // Each call sets the palette and draws one frame, so the palette applies per draw.
    auto drawWith = [&](cPaletteHandle* palette) {
        material.palette = palette;
        cFrame frame(*renderer_, target_);
        renderer_->draw(nullptr, quad.buffer(), nullptr, material, quad.batches());
        return readFrame(*renderer_);
    };
    struct cCase
    {
        const char* name;
        cPaletteHandle* palette;
        cPixel topLeft, topRight;
    };
    // Returning to warm after cold checks that each switch takes effect, not just the first or the
    // last palette applied.
    for (const cCase& c : {cCase{"warm", warm.get(), {0, 0, 255, 255}, {0, 255, 0, 255}},
                           cCase{"cold", cold.get(), {255, 0, 0, 255}, {255, 255, 255, 255}},
                           cCase{"warm again", warm.get(), {0, 0, 255, 255}, {0, 255, 0, 255}}})
    {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> picture = drawWith(c.palette);
        // On the 32-wide frame, (8, 8) falls inside the top-left texel's quarter and (24, 8)
        // inside the top-right one's. A tolerance of 20 allows for filtering.
        const cPixel topLeft = pixelAt(picture, 32 * 4, 8, 8);
        const cPixel topRight = pixelAt(picture, 32 * 4, 24, 8);
        EXPECT_TRUE(near(topLeft, c.topLeft, 20))
            << int(topLeft.blue) << "," << int(topLeft.green) << "," << int(topLeft.red);
        EXPECT_TRUE(near(topRight, c.topRight, 20))
            << int(topRight.blue) << "," << int(topRight.green) << "," << int(topRight.red);
    }
    material.palette = nullptr;
}

TEST_F(cTextureGLTest, PaletteFilesAreReadSharedAndSwapped)
{
    // A palette file gives a count, then red, green, blue and flags per line. broken.pal claims
    // 300 entries but holds one. list.pal lists indices for the swap, including index 1 twice and
    // 999.
    writeText(folder_ / "fire.pal", "3\n255 0 0 1\n0 128 0 2\n1 2 3 4\n");
    writeText(folder_ / "broken.pal", "300\n1 2 3 4\n");
    writeText(folder_ / "list.pal", "1 1 2\n999\n");
    cPaletteManager* palettes = renderer_->paletteManager();
    // The lookup ignores case and shares entries: "fire" below returns the same entries pointer.
    cRef<cPaletteHandle> fire = palettes->palette("FIRE");
    const cPaletteColour* entries = fire->entries();
    EXPECT_EQ(entries[0].red, 255);
    EXPECT_EQ(entries[1].green, 128);
    EXPECT_EQ(entries[2].flags, 4);
    cRef<cPaletteHandle> again = palettes->palette("fire");
    EXPECT_EQ(again->entries(), entries);

    // The swap changes the shared entries, so the earlier entries pointer sees it. The call still
    // succeeds with 999 in the list.
    EXPECT_TRUE(fire->swapRedGreen("list"));
    EXPECT_EQ(entries[1].red, 128); // listed twice, swapped once
    EXPECT_EQ(entries[1].green, 0);
    EXPECT_EQ(entries[2].red, 2);
    EXPECT_EQ(entries[2].green, 1);
    EXPECT_EQ(entries[0].red, 255); // not listed

    cRef<cPaletteHandle> broken = palettes->palette("broken");
    // A file that fails to read leaves the entries zeroed and logs an error.
    EXPECT_EQ(broken->entries()[0].red, 0);
    EXPECT_NE(callback_.text().find("  ... ERROR\n"), std::string::npos);
}

// ---- video ------------------------------------------------------------------------------------

TEST(cVideoFrameTest, FrameOfATimeLoopsAndRefusesStreamsWithoutTiming)
{
    struct cCase
    {
        const char* name;
        int64_t time, rate, scale, start, length;
        int frame;
    };
    // The frame is time * rate / scale / 1000, minus start, wrapped into the length: 600 ms at 10
    // a second gives frame 6, 1100 ms wraps to 1, and a start of 3 at time 0 gives -3, which wraps
    // to 7. A length or scale of 0 gives -1.
    const cCase cases[] = {
        {"first frame", 0, 10, 1, 0, 10, 0},
        {"six tenths", 600, 10, 1, 0, 10, 6},
        {"loops", 1100, 10, 1, 0, 10, 1},
        {"start offset", 0, 10, 1, 3, 10, 7},
        {"no length", 100, 10, 1, 0, 0, -1},
        {"no scale", 100, 10, 0, 0, 10, -1},
        {"days of milliseconds stay in range", int64_t(3) << 40, 30000, 1001, 0, 7, 0},
    };
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int frame =
            gl::cTextureManagerGL::videoFrameAt(c.time, c.rate, c.scale, c.start, c.length);
        // For times over a million milliseconds only the range is checked; the case's frame of 0
        // is not compared.
        if (c.length > 0 && c.scale > 0 && c.time > 1000000)
        {
            EXPECT_GE(frame, 0);
            EXPECT_LT(frame, c.length);
        }
        else
        {
            EXPECT_EQ(frame, c.frame);
        }
    }
}

// A draw shows the video frame of its context's time, not the first frame for ever.
TEST_F(cTextureGLTest, ADrawShowsTheVideoFrameOfTheContextsTime)
{
    const std::string ffmpeg = videoTool();
    if (ffmpeg.empty())
        GTEST_SKIP() << "the ffmpeg tool is not installed";
    // Half a second of red, then half a second of blue, at 10 frames a second.
    ASSERT_TRUE(writeRedThenBlueClip(ffmpeg, "32x32", folder_ / "screen.avi"));
    renderer_->unlock();
    cRenderMaterial material;
    material.effect = 3;
    material.textures["tBAS"].textureName = "screen.avi";
    material.resolveTextures(*renderer_);
    ASSERT_TRUE(material.textures["tBAS"].handle);
    struct cCase
    {
        int32_t time;
        cPixel colour;
    };
    // At 10 frames a second, 700 ms is frame 7 (blue) and 100 ms is frame 1 (red). Going backwards
    // in time shows the frame follows the time and does not just advance.
    for (const cCase& c : {cCase{700, {255, 0, 0, 255}}, cCase{100, {0, 0, 255, 255}}})
    {
        SCOPED_TRACE(c.time);
        // The context carries the time the texture uses to pick its frame.
        cRenderContext context;
        context.time = c.time;
        cQuad quad(*renderer_, -1, -1, 1, 1, 0xFFFFFFFF);
        // A green background, unlike either video colour, so an empty draw cannot pass.
        renderer_->setBackgroundColour(0, 255, 0);
        cFrame frame(*renderer_, target_);
        renderer_->draw(&context, quad.buffer(), nullptr, material, quad.batches());
        const std::vector<uint8_t> picture = readFrame(*renderer_);
        const cPixel centre = pixelAt(picture, 32 * 4, 16, 16);
        EXPECT_TRUE(near(centre, c.colour)) << int(centre.red) << "," << int(centre.green) << ","
                                            << int(centre.blue);
    }
    material.releaseTextures();
    ASSERT_TRUE(renderer_->lock());
}

TEST_F(cTextureGLTest, AVideoTextureFollowsItsAvi)
{
    const std::string ffmpeg = videoTool();
    if (ffmpeg.empty())
        GTEST_SKIP() << "the ffmpeg tool is not installed";
    // Half a second of red, then half a second of blue, at 10 frames a second.
    ASSERT_TRUE(writeRedThenBlueClip(ffmpeg, "32x16", folder_ / "clip.avi"));
    // Loaded by the bare name "clip"; the manager finds clip.avi.
    cTextureHandle* handle = keep(textures_->loadTexture("clip", false, false));
    gl::cTextureEntryGL& entry = entryOf(handle);
    EXPECT_NE(entry.flags & cTextureEntry::FlagAviVideo, 0u);
    // On failure, prints the log from the last "Texture Loading" on.
    ASSERT_EQ(entry.textureWidth, 32) << callback_.text().substr(callback_.text().rfind("Texture Loading"));
    EXPECT_EQ(entry.textureHeight, 16);
    struct cCase
    {
        int64_t time;
        cColour colour;
    };
    // 0 ms is frame 0 (red), 700 ms is frame 7 (blue), and 1100 ms wraps to frame 1 (red).
    for (const cCase& c : {cCase{0, {0, 0, 255}}, cCase{700, {255, 0, 0}}, cCase{1100, {0, 0, 255}}})
    {
        SCOPED_TRACE(c.time);
        ASSERT_TRUE(textures_->updateVideo(entry, c.time));
        const std::vector<uint8_t> texels = image(GL_TEXTURE_2D, entry.texture, GL_TEXTURE_2D);
        ASSERT_EQ(texels.size(), 32u * 16 * 4);
        // Colours are compared within 8 of the clip's pure red and blue.
        EXPECT_NEAR(texels[0], c.colour.blue, 8);
        EXPECT_NEAR(texels[2], c.colour.red, 8);
    }
}

} // namespace
} // namespace qelt::testing
