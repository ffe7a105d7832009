// The Vulkan renderer on the CPU device, headless, under the validation layers: device start,
// clears read back, targets, off-screen rendering, fog and the projection it keeps.
#include "tests/dx8/dx8_test_support.h"

#include "render/renderer_handle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

namespace qelt::testing
{
namespace
{

class cRendererDX8Test : public ::testing::Test
{
  protected:
    // The layers reported nothing over the renderer's whole life, its end included.
    void TearDown() override
    {
        renderer_.reset();
        EXPECT_EQ(validationLines(callback_.text()), "");
    }

    dx8::CD3DApplication& start(int width, int height)
    {
        renderer_ = makeRenderer(callback_, width, height, &target_);
        EXPECT_NE(renderer_, nullptr) << callback_.text();
        return *renderer_;
    }

    std::vector<uint8_t> read(cRenderer& renderer, int pitchPadding = 0, bool bottomUp = false)
    {
        int width = 0, height = 0, pitch = 0;
        renderer.frameSize(width, height, pitch);
        pitch += pitchPadding;
        std::vector<uint8_t> frame(std::size_t(pitch) * std::size_t(height), 0xAB);
        EXPECT_TRUE(renderer.readPixels(frame.data(), pitch, bottomUp));
        return frame;
    }

    cKeepingCallback callback_;
    cRendererOwner renderer_;
    cRendererTargetHandle* target_ = nullptr;
};

TEST_F(cRendererDX8Test, StartsOnADeviceAndSaysWhich)
{
    cRenderer& renderer = start(64, 48);
    EXPECT_EQ(renderer.driverKind(), cRenderer::DriverDx8);
    const std::string log = callback_.text();
    EXPECT_NE(log.find("DX8: Texture Manager Started\n"), std::string::npos);
    EXPECT_NE(log.find("DX8: Palette Manager Started\n"), std::string::npos);
    EXPECT_NE(log.find("DX8: using device"), std::string::npos) << log;
    EXPECT_NE(log.find("DX8: device created: "), std::string::npos) << log;
    int width = 0, height = 0, pitch = 0;
    renderer.frameSize(width, height, pitch);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    EXPECT_EQ(pitch, 256);
    EXPECT_EQ(renderer.targetCount(), 1);
    EXPECT_EQ(renderer.target(0), target_);
    // Stencil effects need a stencil: every target has 8 bits of it.
    VkFormat depth = static_cast<dx8::CD3DApplication&>(renderer).device().depthFormat();
    EXPECT_TRUE(depth == VK_FORMAT_D24_UNORM_S8_UINT || depth == VK_FORMAT_D32_SFLOAT_S8_UINT);
}

struct cClearCase
{
    const char* name;
    int width, height;
    uint8_t red, green, blue;
    int pitchPadding;
};

class cClearTest : public cRendererDX8Test, public ::testing::WithParamInterface<cClearCase>
{
};

// Every pixel takes the background colour, opaque; padding beyond a row stays untouched.
TEST_P(cClearTest, ClearsToTheBackgroundColour)
{
    const cClearCase& c = GetParam();
    cRenderer& renderer = start(c.width, c.height);
    renderer.setBackgroundColour(c.red, c.green, c.blue);
    ASSERT_EQ(renderer.beginScene(target_), 0);
    const std::vector<uint8_t> frame = read(renderer, c.pitchPadding);
    EXPECT_EQ(renderer.present(), 0);
    const int pitch = c.width * 4 + c.pitchPadding;
    EXPECT_EQ(pixelsOtherThan(frame, pitch, c.width, c.height, cPixel{c.blue, c.green, c.red, 255}),
              0);
    for (int y = 0; y < c.height; ++y)
        for (int i = c.width * 4; i < pitch; ++i)
            ASSERT_EQ(frame[std::size_t(y) * pitch + i], 0xAB) << "row " << y;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, cClearTest,
    ::testing::Values(cClearCase{"Grey", 32, 24, 128, 128, 128, 0},
                      cClearCase{"RedIsNotBlue", 17, 9, 255, 0, 0, 0},
                      cClearCase{"MixedChannels", 40, 30, 10, 200, 90, 0},
                      cClearCase{"OnePixel", 1, 1, 0, 0, 255, 0},
                      cClearCase{"PaddedRows", 13, 7, 255, 255, 0, 12},
                      cClearCase{"Wide", 801, 3, 0, 255, 255, 0}),
    [](const ::testing::TestParamInfo<cClearCase>& info) { return std::string(info.param.name); });

// Each frame clears again: the second frame's colour replaces the first everywhere.
TEST_F(cRendererDX8Test, EachFrameClearsAgain)
{
    cRenderer& renderer = start(20, 10);
    renderer.setBackgroundColour(255, 0, 0);
    ASSERT_EQ(renderer.beginScene(target_), 0);
    ASSERT_EQ(renderer.present(), 0);
    renderer.setBackgroundColour(0, 0, 255);
    ASSERT_EQ(renderer.beginScene(target_), 0);
    ASSERT_EQ(renderer.present(), 0);
    // Read after present: the frame stays readable until the next one.
    const std::vector<uint8_t> frame = read(renderer);
    EXPECT_EQ(pixelsOtherThan(frame, 80, 20, 10, cPixel{255, 0, 0, 255}), 0);
}

TEST_F(cRendererDX8Test, ScreenshotIsABmpOfTheFrame)
{
    cRenderer& renderer = start(8, 4);
    renderer.setBackgroundColour(1, 2, 3);
    ASSERT_EQ(renderer.beginScene(target_), 0);
    const std::string path = ::testing::TempDir() + "dx8_shot.bmp";
    ASSERT_TRUE(renderer.saveScreenshot(path.c_str()));
    renderer.present();
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 54u + 8 * 4 * 4);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    const uint32_t offset = bytes[10] | bytes[11] << 8 | bytes[12] << 16 | uint32_t(bytes[13]) << 24;
    ASSERT_LE(offset + 8 * 4 * 4, bytes.size());
    EXPECT_EQ(bytes[offset + 0], 3); // blue
    EXPECT_EQ(bytes[offset + 1], 2); // green
    EXPECT_EQ(bytes[offset + 2], 1); // red
    std::remove(path.c_str());
}

// Up to ten targets, each drawn and read at its own size; a released one frees its record.
TEST_F(cRendererDX8Test, TargetsUpToTenEachWithItsOwnImages)
{
    cRenderer& renderer = start(16, 16);
    std::vector<cRef<cRendererTargetHandle>> extra;
    for (int i = 1; i < cRenderer::kMaxTargets; ++i)
    {
        cRendererParams params;
        params.right = 8 + i;
        params.bottom = 4 + i;
        cRendererTargetHandle* handle = nullptr;
        ASSERT_EQ(renderer.createTarget(params, &handle), 0) << i;
        extra.emplace_back(handle);
    }
    EXPECT_EQ(renderer.targetCount(), cRenderer::kMaxTargets);
    cRendererParams more;
    more.right = more.bottom = 8;
    cRendererTargetHandle* refused = nullptr;
    EXPECT_EQ(renderer.createTarget(more, &refused), 1);

    cRendererTargetHandle* fifth = extra[4].get(); // 13 x 9
    renderer.setBackgroundColour(0, 255, 0);
    ASSERT_EQ(renderer.beginScene(fifth), 0);
    int width = 0, height = 0, pitch = 0;
    renderer.frameSize(width, height, pitch);
    EXPECT_EQ(width, 13);
    EXPECT_EQ(height, 9);
    EXPECT_EQ(pixelsOtherThan(read(renderer), pitch, 13, 9, cPixel{0, 255, 0, 255}), 0);
    ASSERT_EQ(renderer.present(), 0);

    extra.erase(extra.begin() + 4);
    EXPECT_EQ(renderer.targetCount(), cRenderer::kMaxTargets - 1);
    cRendererTargetHandle* again = nullptr;
    EXPECT_EQ(renderer.createTarget(more, &again), 0);
    extra.emplace_back(again);
}

TEST_F(cRendererDX8Test, ReconfigureResizesTheTargetAndRefusesImpossibleSizes)
{
    cRenderer& renderer = start(16, 16);
    cRendererParams params = target_->params();
    params.right = 30;
    params.bottom = 20;
    ASSERT_TRUE(target_->reconfigure(params));
    int width = 0, height = 0, pitch = 0;
    renderer.frameSize(width, height, pitch);
    EXPECT_EQ(width, 30);
    EXPECT_EQ(height, 20);
    params.right = 1 << 20;
    EXPECT_FALSE(target_->reconfigure(params));
    renderer.frameSize(width, height, pitch);
    EXPECT_EQ(width, 30);
    EXPECT_EQ(target_->params().right, 30);
}

TEST_F(cRendererDX8Test, ATargetTooLargeForTheDeviceStartsNothing)
{
    askForValidation();
    cKeepingCallback callback;
    EXPECT_EQ(makeRenderer(callback, 1 << 20, 16), nullptr);
    EXPECT_NE(callback.text().find("DX8: no target of"), std::string::npos) << callback.text();
    EXPECT_EQ(validationLines(callback.text()), "");
}

// The largest off-screen size comes from the device's limits without touching anything, and an
// off-screen buffer of a capture's size draws and reads back on its own.
TEST_F(cRendererDX8Test, OffScreenRendering)
{
    cRenderer& renderer = start(32, 32);
    int width = -1, height = -1;
    renderer.enableOffScreen(false);
    EXPECT_FALSE(renderer.GetMaxOffScreenRendering(width, height));
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    int pitch = 0;
    width = height = 64;
    EXPECT_FALSE(renderer.beginOffScreen(width, height, pitch, nullptr));

    renderer.enableOffScreen(true);
    ASSERT_TRUE(renderer.GetMaxOffScreenRendering(width, height));
    EXPECT_GE(width, 2048);
    EXPECT_LE(width, 16384);
    EXPECT_EQ(width, height);

    width = 300;
    height = 200;
    ASSERT_TRUE(renderer.beginOffScreen(width, height, pitch, nullptr));
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 200);
    EXPECT_EQ(pitch, 1200);
    renderer.setBackgroundColour(255, 0, 255);
    ASSERT_EQ(renderer.beginScene(target_), 0);
    std::vector<uint8_t> picture(std::size_t(pitch) * std::size_t(height));
    ASSERT_TRUE(renderer.readOffScreen(picture.data(), pitch, true));
    ASSERT_EQ(renderer.present(), 0);
    EXPECT_EQ(pixelsOtherThan(picture, pitch, 300, 200, cPixel{255, 0, 255, 255}), 0);
    ASSERT_TRUE(renderer.endOffScreen());
    EXPECT_FALSE(renderer.readOffScreen(picture.data(), pitch, true));

    // The target itself was never drawn by the off-screen frame.
    renderer.setBackgroundColour(0, 0, 0);
    ASSERT_EQ(renderer.beginScene(target_), 0);
    renderer.frameSize(width, height, pitch);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(pixelsOtherThan(read(renderer), pitch, 32, 32, cPixel{0, 0, 0, 255}), 0);
    renderer.present();
}

struct cFogCase
{
    const char* name;
    bool enabled;
    float start, end, bias;
    float expected[3];
};

class cFogTest : public cRendererDX8Test, public ::testing::WithParamInterface<cFogCase>
{
};

// Fog distances are kept as they are given (positive view distances), as the GL plug-in keeps
// them: no negated start and end.
TEST_P(cFogTest, FogVectorOverViewDistances)
{
    const cFogCase& c = GetParam();
    dx8::CD3DApplication& renderer = start(4, 4);
    renderer.setFog(c.enabled, 10, 20, 30, c.start, c.end, c.bias);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(renderer.fogVector()[i], c.expected[i], 1e-6f) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, cFogTest,
    ::testing::Values(cFogCase{"Linear", true, 10, 110, 0, {1, 0.01f, 0.1f}},
                      cFogCase{"WithBias", true, 0, 50, 0.25f, {1, 0.02f, 0.25f}},
                      cFogCase{"StartEqualsEnd", true, 10, 10, 0, {0, 0, 0}},
                      cFogCase{"Disabled", false, 10, 110, 0, {0, 0, 0}}),
    [](const ::testing::TestParamInfo<cFogCase>& info) { return std::string(info.param.name); });

// The projection is kept with depth mapped from -w .. w to 0 .. w.
TEST_F(cRendererDX8Test, ProjectionMapsDepthToTheDeviceRange)
{
    dx8::CD3DApplication& renderer = start(4, 4);
    // A perspective projection of row vectors: z' = a z + b, w' = z.
    const float a = 1.002f, b = -0.2002f;
    const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, a, 1, 0, 0, b, 0};
    ASSERT_EQ(renderer.setTransform(cRenderer::TransformProjection, projection), 0);
    const float* kept = renderer.projectionMatrix();
    // A point on the near plane (z = 0.1) maps to depth 0, one on the far plane (z = 100) to w.
    for (const float z : {0.1f, 100.0f})
    {
        const float depth = z * kept[10] + kept[14];
        const float w = z * kept[11] + kept[15];
        EXPECT_NEAR(depth / w, z < 1 ? 0.0f : 1.0f, 1e-3f) << z;
    }
    EXPECT_EQ(renderer.setTransform(7, projection), 1);
    EXPECT_EQ(renderer.setTransform(cRenderer::TransformWorld, nullptr), 1);
}

} // namespace
} // namespace qelt::testing
