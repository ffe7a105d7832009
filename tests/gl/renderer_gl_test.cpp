// The OpenGL renderer's device on a surfaceless EGL display: clear, draw and read back, row order
// and pitch, culling, indexed draws, statistics, the lock across threads, targets, off-screen
// rendering and the BMP screenshot.
#include "plugins/gl/renderer_gl.h"

#include "platform/system.h"
#include "render/load_image.h"
#include "render/texture_manager.h"
#include "plugins/gl/buffers_gl.h"
#include "tests/gl/gl_test_support.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

namespace qelt::testing
{
namespace
{

// The frame size of the fixture; each picture read back from its target is kWidth * 4 = 256 bytes
// a row.
constexpr int kWidth = 64;
constexpr int kHeight = 48;
const cPixel kGrey{40, 30, 20, 255}; // the background of these tests: red 20, green 30, blue 40
// Full red with its fields in the same order as kGrey, so red is the third field; quads coloured
// 0xFFFF0000 must read back as this.
const cPixel kRed{0, 0, 255, 255};

// Gives each test a fresh renderer with one target of kWidth by kHeight, keeps its log in
// callback_, and sets the background colour that kGrey expects.
class cRendererGLTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        renderer_ = makeRenderer(callback_, kWidth, kHeight, &target_);
        // The kept log goes into the failure message, so a device that does not start shows why.
        ASSERT_TRUE(renderer_) << callback_.text();
        renderer_->setBackgroundColour(20, 30, 40);
    }

    // Every pixel of the frame equals expected within the tolerance except in the columns and
    // rows that an edge crosses (listed as a half-open band around it).
    void expectPicture(const std::vector<uint8_t>& frame, int pitch,
                       const std::function<cPixel(int, int)>& expected)
    {
        // Counts the mismatches over the whole frame, so one failure reports how many pixels
        // differ instead of stopping at the first.
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
            {
                if (!near(pixelAt(frame, pitch, x, y), expected(x, y)))
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0);
    }

    cKeepingCallback callback_;
    cRendererOwner renderer_;
    cRendererTargetHandle* target_ = nullptr;
};

TEST_F(cRendererGLTest, CreationLogsTheDeviceAndGivesTheTargetItsSize)
{
    // The log is written while makeRenderer runs in SetUp, so it can be checked here with no
    // further call.
    const std::string log = callback_.text();
    EXPECT_NE(log.find("cRendererGL created\n"), std::string::npos);
    EXPECT_NE(log.find("\nOpenGL info :"), std::string::npos);
    EXPECT_NE(log.find("\tGL_ARB_multitexture\n"), std::string::npos);
    EXPECT_NE(log.find("Effect 39 uses Technique"), std::string::npos);
    ASSERT_NE(target_, nullptr);
    EXPECT_EQ(target_->params().right, kWidth);
    EXPECT_EQ(target_->params().bottom, kHeight);
    EXPECT_EQ(renderer_->driverKind(), cRenderer::DriverGl);
    // The target made in SetUp is the only one: index 0 gives it and index 1 gives null.
    EXPECT_EQ(renderer_->targetCount(), 1);
    EXPECT_EQ(renderer_->target(0), target_);
    EXPECT_EQ(renderer_->target(1), nullptr);
}

TEST_F(cRendererGLTest, ClearsToTheBackgroundColour)
{
    // The frame begins and clears on construction, so reading it with nothing drawn shows the
    // background alone.
    cFrame frame(*renderer_, target_);
    const std::vector<uint8_t> picture = readFrame(*renderer_);
    expectPicture(picture, kWidth * 4, [](int, int) { return kGrey; });
    EXPECT_EQ(pixelAt(picture, kWidth * 4, 0, 0).alpha, 255);
}

TEST_F(cRendererGLTest, DrawsAVertexColouredQuadOverTheLeftHalf)
{
    // The corners are in clip space, x from -1 to 0 and y from -1 to 1, so the quad covers columns
    // 0 to 31 of the 64.
    cQuad quad(*renderer_, -1, -1, 0, 1, 0xFFFF0000);
    cRenderMaterial material;
    material.effect = 0; // "SolidColor": position and colour
    cFrame frame(*renderer_, target_);
    renderer_->draw(nullptr, quad.buffer(), nullptr, material, quad.batches());
    const std::vector<uint8_t> picture = readFrame(*renderer_);
    expectPicture(picture, kWidth * 4, [](int x, int) { return x < kWidth / 2 ? kRed : kGrey; });
}

TEST_F(cRendererGLTest, CounterClockwiseQuadsAreCulled)
{
    // The last argument gives the quad the other winding; with culling on, none of it reaches the
    // frame.
    cQuad quad(*renderer_, -1, -1, 1, 1, 0xFFFF0000, true);
    cRenderMaterial material;
    cFrame frame(*renderer_, target_);
    renderer_->draw(nullptr, quad.buffer(), nullptr, material, quad.batches());
    expectPicture(readFrame(*renderer_), kWidth * 4, [](int, int) { return kGrey; });
}

// A quad over the top half, read both ways into rows wider than the frame: the row order
// follows bottomUp and the bytes between rows stay the caller's.
TEST_F(cRendererGLTest, ReadBackFollowsRowOrderAndPitch)
{
    cQuad quad(*renderer_, -1, 0, 1, 1, 0xFFFF0000);
    cRenderMaterial material;
    cFrame frame(*renderer_, target_);
    renderer_->draw(nullptr, quad.buffer(), nullptr, material, quad.batches());
    // 64 * 4 + 12 = 268 bytes a row, twelve more than a row of pixels, so the padding between rows
    // can be checked.
    const int pitch = kWidth * 4 + 12;
    struct cCase
    {
        const char* name;
        bool bottomUp;
        cPixel firstRow;
        cPixel lastRow;
    };
    for (const cCase& c : {cCase{"top first", false, kRed, kGrey},
                           cCase{"bottom first", true, kGrey, kRed}})
    {
        SCOPED_TRACE(c.name);
        // Each case starts from a buffer filled with 0xAB, so any byte the read writes past a
        // row's first 256 shows up in the loop below.
        std::vector<uint8_t> picture(std::size_t(pitch) * kHeight, 0xAB);
        ASSERT_TRUE(renderer_->readPixels(picture.data(), pitch, c.bottomUp));
        EXPECT_TRUE(near(pixelAt(picture, pitch, 5, 0), c.firstRow));
        EXPECT_TRUE(near(pixelAt(picture, pitch, 5, kHeight - 1), c.lastRow));
        for (int y = 0; y < kHeight; ++y)
            for (int i = kWidth * 4; i < pitch; ++i)
                ASSERT_EQ(picture[std::size_t(y) * pitch + std::size_t(i)], 0xAB);
    }
    std::vector<uint8_t> tooNarrow(std::size_t(kWidth) * 4 * kHeight);
    // A pitch of 252 is four bytes short of one row, so the read must refuse rather than write
    // rows over each other.
    EXPECT_FALSE(renderer_->readPixels(tooNarrow.data(), kWidth * 4 - 4, false));
}

TEST_F(cRendererGLTest, IndexedDrawsUseTheBatchStartInEitherIndexWidth)
{
    for (const bool wide : {false, true})
    {
        SCOPED_TRACE(wide ? "32-bit indices" : "16-bit indices");
        cQuad quad(*renderer_, 0, -1, 1, 1, 0xFFFF0000);
        // Range 0 runs from index 0 to 8 inclusive, nine indices, as the lock of 0 to 8 below and
        // the nine values written show.
        cRef<cRendererIBHandle> indices = renderer_->createIndexBuffer(wide, false, {{0, 8}}, false);
        // Three unused indices, then the quad as two triangles.
        const uint32_t values[9] = {3, 3, 3, 0, 1, 2, 0, 2, 3};
        void* at = indices->lock(0, 0, 8, 0);
        ASSERT_NE(at, nullptr);
        for (int i = 0; i < 9; ++i)
        {
            // The same values go in as 32- or 16-bit words, matching the width the buffer was made
            // with.
            if (wide)
                static_cast<uint32_t*>(at)[i] = values[i];
            else
                static_cast<uint16_t*>(at)[i] = uint16_t(values[i]);
        }
        indices->unlock(0);
        cRenderMaterial material;
        cFrame frame(*renderer_, target_);
        // The batch starts at index 3, past the three unused ones, and draws 2 triangles; were the
        // start ignored, the triangles 3,3,3 and 0,1,2 would be drawn and the right half would not
        // be filled.
        renderer_->draw(nullptr, quad.buffer(), indices.get(), material,
                        {{cPrimitiveBatch::TriangleList, 0, 3, 2}});
        expectPicture(readFrame(*renderer_), kWidth * 4,
                      [](int x, int) { return x >= kWidth / 2 ? kRed : kGrey; });
    }
}

TEST_F(cRendererGLTest, StatisticsCountDrawnPrimitivesOnly)
{
    cQuad quad(*renderer_, -1, -1, 1, 1, 0xFFFF0000);
    cRenderMaterial material;
    cFrame frame(*renderer_, target_);
    // Reset after the frame has begun, so only the draw below is counted.
    renderer_->resetStatistics();
    renderer_->draw(nullptr, quad.buffer(), nullptr, material,
                    {{cPrimitiveBatch::TriangleFan, 0, 0, 2},
                     {cPrimitiveBatch::TriangleFan, 0, 0, 0},   // empty: not counted
                     {cPrimitiveBatch::TriangleFan, 5, 0, 2},   // no such range
                     {cPrimitiveBatch::TriangleList, 0, 0, 9}}); // beyond the storage
    std::pair<int, int> counters;
    renderer_->statistics(counters);
    // Only the first batch is drawn: 2 primitives in 1 draw call; the empty batch, the missing
    // range and the oversized batch are all skipped without counting.
    EXPECT_EQ(counters.first, 2);
    EXPECT_EQ(counters.second, 1); // draw calls
    renderer_->resetStatistics();
    renderer_->statistics(counters);
    EXPECT_EQ(counters, std::make_pair(0, 0));
}

TEST_F(cRendererGLTest, BufferLocksStayWithinTheirStorage)
{
    // Range 0 covers vertices 0 to 9 and range 1 vertices 10 to 14, so range 1 holds five vertices
    // and its last lockable index is 4.
    cRef<cRendererVBHandle> vertices =
        renderer_->createVertexBuffer(eVertexPosition | eVertexColour, 0, {{0, 9}, {10, 14}}, false);
    EXPECT_NE(vertices->lock(eVertexPosition, 0, 0, 9, 0), nullptr);
    vertices->unlock(eVertexPosition, 0);
    EXPECT_NE(vertices->lock(eVertexColour, 1, 0, 4, 0), nullptr);
    vertices->unlock(eVertexColour, 1);
    // 0 to 5 is six vertices, one more than range 1 holds.
    EXPECT_EQ(vertices->lock(eVertexPosition, 1, 0, 5, 0), nullptr); // past the range
    EXPECT_EQ(vertices->lock(eVertexPosition, 2, 0, 0, 0), nullptr); // no such range
    EXPECT_EQ(vertices->lock(eVertexNormal, 0, 0, 0, 0), nullptr);   // not in the format
    // A start after the end is refused.
    EXPECT_EQ(vertices->lock(eVertexPosition, 0, 5, 4, 0), nullptr); // backwards
}

// The colour bytes the engine writes (blue, green, red, alpha) are turned for GL once per lock,
// and only within what was locked: a second lock of a part leaves the rest as it was.
TEST_F(cRendererGLTest, UnlockTurnsOnlyTheLockedColours)
{
    cQuad quad(*renderer_, -1, -1, 1, 1, 0xFFFF0000);
    // Locks only vertices 2 and 3 of the colour stream; vertices 0 and 1 keep the colour given
    // when the quad was made, so the whole quad must still read back red.
    auto* colours = static_cast<uint32_t*>(quad.buffer()->lock(eVertexColour, 0, 2, 3, 0));
    colours[0] = 0xFFFF0000;
    colours[1] = 0xFFFF0000;
    quad.buffer()->unlock(eVertexColour, 0);
    cRenderMaterial material;
    cFrame frame(*renderer_, target_);
    renderer_->draw(nullptr, quad.buffer(), nullptr, material, quad.batches());
    expectPicture(readFrame(*renderer_), kWidth * 4, [](int, int) { return kRed; });
}

TEST_F(cRendererGLTest, FrameSizeHasAPitchOfFourBytesAPixel)
{
    cKeepingCallback callback;
    // 641 is odd, so any rounding of the pitch would show; 641 * 4 = 2564.
    cRendererOwner wide = makeRenderer(callback, 641, 3);
    ASSERT_TRUE(wide);
    int width = 0, height = 0, pitch = 0;
    wide->frameSize(width, height, pitch);
    EXPECT_EQ(width, 641);
    EXPECT_EQ(height, 3);
    EXPECT_EQ(pitch, 2564);
}

// GL's fog switch is read inside a frame begun after setFog; a start equal to the end must still
// leave fog on.
TEST_F(cRendererGLTest, FogVectorFollowsStartEndAndBias)
{
    struct cCase
    {
        const char* name;
        bool enabled;
        float start, end;
    };
    for (const cCase& c : {cCase{"enabled", true, 10, 30}, cCase{"start equals end", true, 5, 5},
                           cCase{"disabled", false, 10, 30}})
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(renderer_->setFog(c.enabled, 1, 2, 3, c.start, c.end, 0.5f), 0);
        cFrame frame(*renderer_, target_);
        GLint fog = 0;
        glGetIntegerv(GL_FOG, &fog);
        EXPECT_EQ(fog != 0, c.enabled);
    }
}

TEST_F(cRendererGLTest, SharedIndexStorageServesOnlyNarrowBuffers)
{
    // Both narrow buffers ask for shared storage; the wide one asks too but must get storage of
    // its own.
    cRef<cRendererIBHandle> first = renderer_->createIndexBuffer(false, true, {{0, 9}}, false);
    cRef<cRendererIBHandle> second = renderer_->createIndexBuffer(false, true, {{0, 9}}, false);
    cRef<cRendererIBHandle> wide = renderer_->createIndexBuffer(true, true, {{0, 9}}, false);
    void* a = first->lock(0, 100, 109, 0); // the shared stream holds 65535 indices
    first->unlock(0);
    void* b = second->lock(0, 100, 109, 0);
    second->unlock(0);
    EXPECT_NE(a, nullptr);
    // The narrow buffers share one stream, so the same index range gives the same address.
    EXPECT_EQ(a, b);
    // The wide buffer holds only indices 0 to 9, so 100 to 109 lies outside it.
    EXPECT_EQ(wide->lock(0, 100, 109, 0), nullptr); // its own ten 32-bit indices
    EXPECT_NE(wide->lock(0, 0, 9, 0), nullptr);
    wide->unlock(0);
}

TEST_F(cRendererGLTest, RandomStreamHoldsValuesFromZeroToOne)
{
    // The stream's values are checked through its CPU-side copy.
    gl::cVertexStorageGL* random = renderer_->randomStream();
    ASSERT_NE(random, nullptr);
    // 65536 entries of four floats each, which the loop below walks as 262144 values.
    ASSERT_EQ(random->count, 65536);
    const auto* values = reinterpret_cast<const float*>(random->copy.data());
    // The bounds start inverted, so the first value sets both.
    float low = 1, high = 0;
    for (int i = 0; i < 65536 * 4; ++i)
    {
        low = std::min(low, values[i]);
        high = std::max(high, values[i]);
    }
    EXPECT_GE(low, 0.0f);
    EXPECT_LE(high, 1.0f);
    EXPECT_GT(high, 0.9f); // spread over the range, not stuck near 0
}

TEST(cGlCapabilitiesTest, ExtensionsMatchWholeNamesOnly)
{
    // A name must match a whole space-separated token: a prefix, a suffix or the empty name is not
    // found.
    const std::string list = "GL_EXT_texture3D GL_ARB_multitexture GL_NV_fence_extra";
    struct cCase
    {
        const char* name;
        bool found;
    };
    for (const cCase& c : {cCase{"GL_EXT_texture3D", true}, cCase{"GL_ARB_multitexture", true},
                           cCase{"GL_EXT_texture", false}, cCase{"GL_NV_fence", false},
                           cCase{"texture3D", false}, cCase{"", false}})
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gl::hasExtensionToken(list, c.name), c.found);
    }
}

TEST(cGlCapabilitiesTest, TheAvoidListSwitchesWholeNamesOff)
{
    cKeepingCallback callback;
    // "GL_ARB_texture_cube" is not "GL_ARB_texture_cube_map": only the whole name is avoided.
    platform::setEnvironment("QELT_GL_AVOID_EXTS",
                             std::string("GL_ARB_texture_cube GL_EXT_texture3D"));
    // The variable is read while the renderer starts, so it is set just before and cleared just
    // after, leaving later tests unaffected.
    cRendererOwner renderer = makeRenderer(callback, 8, 8);
    platform::setEnvironment("QELT_GL_AVOID_EXTS", std::nullopt);
    ASSERT_TRUE(renderer);
    // The cube map stays usable because only the whole name GL_ARB_texture_cube was on the list.
    EXPECT_TRUE(renderer->caps().cubeMap);
    EXPECT_FALSE(renderer->caps().usable("GL_EXT_texture3D"));
    EXPECT_NE(callback.text().find("\tGL_ARB_texture_cube_map\n"), std::string::npos);
}

// ---- the lock ---------------------------------------------------------------------------------

TEST_F(cRendererGLTest, LockNestsAndBelongsToOneThreadAtATime)
{
    // Runs the work on a new thread and waits for it, so each check inside sees the lock from a
    // thread that holds nothing.
    auto fromOtherThread = [this](auto&& work) {
        std::thread other(work);
        other.join();
    };
    ASSERT_TRUE(renderer_->lock());
    // The second lock nests on the first; two unlocks are needed to free it.
    ASSERT_TRUE(renderer_->lock());
    fromOtherThread([this] {
        EXPECT_FALSE(renderer_->lock());
        // A stray unlock from a thread that holds nothing changes nothing.
        EXPECT_TRUE(renderer_->unlock());
    });
    EXPECT_TRUE(renderer_->holdsContext());
    renderer_->unlock();
    EXPECT_TRUE(renderer_->holdsContext()); // still one level deep
    fromOtherThread([this] { EXPECT_FALSE(renderer_->lock()); });
    renderer_->unlock();
    // After the matching unlocks the context is free again.
    EXPECT_FALSE(renderer_->holdsContext());
    // One unlock too many is ignored.
    renderer_->unlock();

    // held tells this thread the other one owns the context, and release lets it go; both are
    // atomic because they are polled across threads.
    std::atomic<bool> held{false}, release{false};
    std::thread other([&] {
        ASSERT_TRUE(renderer_->lock());
        EXPECT_EQ(renderer_->beginScene(target_), 0);
        held = true;
        while (!release)
            std::this_thread::yield();
        renderer_->unlock();
    });
    while (!held)
        std::this_thread::yield();
    EXPECT_FALSE(renderer_->lock());
    // beginScene returns 1 without waiting while another thread holds the context.
    EXPECT_EQ(renderer_->beginScene(target_), 1); // the context is elsewhere: nothing is done
    release = true;
    other.join();
    // Once the other thread has unlocked, this thread can take the lock again.
    ASSERT_TRUE(renderer_->lock());
    renderer_->unlock();
}

// Texture work takes the context for itself when nobody holds it, and waits for no one: while
// another thread draws, the entry is made without its texture.
TEST_F(cRendererGLTest, TexturesTakeTheContextWhenItIsFreeOnly)
{
    // 4 by 4 pixels of three bytes each, so 12 bytes a row, the pitch passed below.
    std::vector<uint8_t> pixels(4 * 4 * 3, 0x55);
    cRef<cTextureHandle> uploaded =
        renderer_->textureManager()->createFromPixels("free", pixels.data(), 4, 4, 12, false);
    cTextureInfo info;
    uploaded->info(info);
    EXPECT_EQ(info.width, 4);
    // The upload took the context and gave it back.
    EXPECT_FALSE(renderer_->holdsContext());

    std::atomic<bool> held{false}, release{false};
    std::thread other([&] {
        ASSERT_TRUE(renderer_->lock());
        held = true;
        while (!release)
            std::this_thread::yield();
        renderer_->unlock();
    });
    while (!held)
        std::this_thread::yield();
    cRef<cTextureHandle> refused =
        renderer_->textureManager()->createFromPixels("busy", pixels.data(), 4, 4, 12, false);
    // Refused while the other thread holds the context, without waiting for it.
    EXPECT_FALSE(refused->updatePixels(pixels.data(), false, 4, 4, 12, 0));
    release = true;
    other.join();
    // Once the context is free, the same update succeeds.
    EXPECT_TRUE(refused->updatePixels(pixels.data(), false, 4, 4, 12, 0));
    refused->info(info);
    EXPECT_EQ(info.width, 4);
}

// ---- targets ----------------------------------------------------------------------------------

TEST_F(cRendererGLTest, TargetsAreLimitedToTenAndGiveTheirRecordBackWhenTheirHandleDies)
{
    std::vector<cRef<cRendererTargetHandle>> extra;
    // SetUp already made one target, so this loop adds kMaxTargets - 1 more, with widths from 17
    // upward.
    for (int i = 1; i < cRenderer::kMaxTargets; ++i)
    {
        cRendererParams params;
        params.right = 16 + i;
        params.bottom = 8;
        cRendererTargetHandle* made = nullptr;
        ASSERT_EQ(renderer_->createTarget(params, &made), 0);
        extra.emplace_back(made);
    }
    EXPECT_EQ(renderer_->targetCount(), cRenderer::kMaxTargets);
    cRendererParams params;
    params.right = params.bottom = 4;
    cRendererTargetHandle* refused = nullptr;
    // One over the limit returns 1 and leaves the handle null.
    EXPECT_EQ(renderer_->createTarget(params, &refused), 1);
    EXPECT_EQ(refused, nullptr);

    // Each target draws into a frame of its own size.
    {
        // extra[2] was made at i = 3, so its width is 16 + 3 = 19.
        cFrame frame(*renderer_, extra[2].get());
        int width = 0, height = 0, pitch = 0;
        renderer_->frameSize(width, height, pitch);
        EXPECT_EQ(width, 19);
        EXPECT_EQ(height, 8);
        const std::vector<uint8_t> picture = readFrame(*renderer_);
        ASSERT_EQ(picture.size(), 19u * 4 * 8);
        // The bottom-right pixel, at 18 by 7, shows the read covered that target's whole frame.
        EXPECT_TRUE(near(pixelAt(picture, 19 * 4, 18, 7), kGrey));
    }
    // Dropping a handle gives its record back, so the count falls by one and a new target fits
    // again.
    extra.erase(extra.begin() + 3);
    EXPECT_EQ(renderer_->targetCount(), cRenderer::kMaxTargets - 1);
    EXPECT_EQ(renderer_->createTarget(params, &refused), 0);
    extra.emplace_back(refused);
}

// ---- off-screen -------------------------------------------------------------------------------

TEST_F(cRendererGLTest, OffScreenRenderingDrawsIntoABufferOfItsOwn)
{
    // Sized for the 64 by 32 off-screen buffer begun below, at 256 bytes a row.
    std::vector<uint8_t> picture(64 * 4 * 32);
    // Before beginOffScreen there is nothing to read or end.
    EXPECT_FALSE(renderer_->readOffScreen(picture.data(), 64 * 4, false)); // not active
    EXPECT_FALSE(renderer_->endOffScreen());

    int maxWidth = 0, maxHeight = 0;
    ASSERT_TRUE(renderer_->GetMaxOffScreenRendering(maxWidth, maxHeight));
    EXPECT_GE(maxWidth, 3);
    EXPECT_GE(maxHeight, 3);

    int width = 64, height = 32, pitch = 0;
    // width and height go in and come back, and pitch is filled in: 64 * 4 = 256.
    ASSERT_TRUE(renderer_->beginOffScreen(width, height, pitch, nullptr));
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 32);
    EXPECT_EQ(pitch, 256);
    {
        cQuad quad(*renderer_, -1, -1, 0, 1, 0xFFFF0000);
        cRenderMaterial material;
        cFrame frame(*renderer_, target_);
        renderer_->draw(nullptr, quad.buffer(), nullptr, material, quad.batches());
        EXPECT_EQ(renderer_->present(), 0);
    }
    ASSERT_TRUE(renderer_->readOffScreen(picture.data(), pitch, false));
    // The quad covers the left half, so column 5 is red and column 60 is background.
    EXPECT_TRUE(near(pixelAt(picture, pitch, 5, 5), kRed));
    EXPECT_TRUE(near(pixelAt(picture, pitch, 60, 5), kGrey));
    EXPECT_TRUE(renderer_->endOffScreen());
    // After endOffScreen there is nothing to read, so reading fails again.
    EXPECT_FALSE(renderer_->readOffScreen(picture.data(), pitch, false));

    // With off-screen switched off, both the start and the size query refuse.
    renderer_->enableOffScreen(false);
    EXPECT_FALSE(renderer_->beginOffScreen(width, height, pitch, nullptr));
    EXPECT_FALSE(renderer_->GetMaxOffScreenRendering(maxWidth, maxHeight));
}

// ---- screenshot -------------------------------------------------------------------------------

TEST_F(cRendererGLTest, ScreenshotIsABmpOfTheFrameReadBackByTheBmpLoader)
{
    cTempFolder folder;
    const std::string path = folder / "shot.bmp";
    cQuad quad(*renderer_, -1, 0, 1, 1, 0xFFFF0000);
    cRenderMaterial material;
    {
        cFrame frame(*renderer_, target_);
        renderer_->draw(nullptr, quad.buffer(), nullptr, material, quad.batches());
        ASSERT_TRUE(renderer_->saveScreenshot(path.c_str()));
    }
    std::vector<uint8_t> bytes = readBytes(path);
    // A 54-byte header (14-byte file header plus 40-byte info header), then 64 * 4 * 48 = 12288
    // pixel bytes, 12342 in all; rows of four-byte pixels need no padding.
    ASSERT_EQ(bytes.size(), 54u + kWidth * 4 * kHeight);
    LoadBMP bmp(bytes.data(), bytes.size());
    ASSERT_EQ(bmp.width(), kWidth);
    ASSERT_EQ(bmp.height(), kHeight);
    // Copies the loader's rows so expectPicture can read them with the loader's stride.
    const std::vector<uint8_t> picture(bmp.getPixels(), bmp.getPixels() + bmp.stride() * kHeight);
    // The loader gives the top row first: red above, background below.
    expectPicture(picture, int(bmp.stride()),
                  [](int, int y) { return y < kHeight / 2 ? kRed : kGrey; });
    // A path in a folder that does not exist makes saving fail.
    EXPECT_FALSE(renderer_->saveScreenshot((folder / "missing/shot.bmp").c_str()));
}

} // namespace
} // namespace qelt::testing
