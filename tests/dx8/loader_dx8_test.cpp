// plinth_dx8.so loaded by the engine's renderer loader under the driver name "dx8".
#include "core/file_manager.h"
#include "render/renderer_handle.h"
#include "render/renderer_loader.h"
#include "tests/dx8/dx8_test_support.h"

#include <gtest/gtest.h>

namespace qelt::testing
{
namespace
{

class cLoaderDX8Test : public cInstalledRendererTest<>
{
};

TEST_F(cLoaderDX8Test, DriverDx8LoadsThePlugInAndClears)
{
    cRendererParams params;
    params.right = 32;
    params.bottom = 24;
    // Stereo is asked for so that the check below can see the plug-in hand the request back turned
    // down in params.
    params.stereo = 1;
    cRendererTargetHandle* target = nullptr;
    ASSERT_TRUE(setRenderer("dx8", &params, &target, &callback_)) << callback_.text();
    cRenderer* renderer = currentRenderer();
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->driverKind(), cRenderer::DriverDx8);
    EXPECT_EQ(renderer->driverName(), "dx8");
    EXPECT_NE(renderer->module(), nullptr);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(params.stereo, 0); // one image per frame: given back cleared
    EXPECT_EQ(target->params().right, 32);

    // Colours are given as red, green, blue but read back as blue, green, red, alpha, so (0, 0,
    // 255) is expected as the bytes {255, 0, 0, 255}.
    renderer->setBackgroundColour(0, 0, 255);
    ASSERT_EQ(renderer->beginScene(target), 0);
    // Rows are packed: the pitch is 32 * 4 = 128 bytes, with no padding.
    std::vector<uint8_t> picture(32 * 24 * 4);
    // Read before present, so the clear done by beginScene is what comes back.
    ASSERT_TRUE(renderer->readPixels(picture.data(), 32 * 4, false));
    EXPECT_EQ(renderer->present(), 0);
    EXPECT_EQ(pixelsOtherThan(picture, 32 * 4, 32, 24, cPixel{255, 0, 0, 255}), 0);
}

// gl, dx8 and none in turn, many times in one run: each switch starts and ends a whole device,
// and each renderer still clears its frame.
TEST_F(cLoaderDX8Test, SwitchingBetweenRenderersKeepsWorking)
{
    cRendererParams params;
    params.right = 16;
    params.bottom = 16;
    // Ten rounds of three drivers give 30 whole device starts and ends in one run.
    for (int round = 0; round < 10; ++round)
    {
        for (const char* driver : {"dx8", "gl", "none"})
        {
            cRendererTargetHandle* target = nullptr;
            ASSERT_TRUE(setRenderer(driver, &params, &target, &callback_)) << driver << round;
            ASSERT_NE(currentRenderer(), nullptr);
            EXPECT_EQ(currentRenderer()->driverName(), driver);
            cRenderer& renderer = *currentRenderer();
            // Red changes each round (0, 20, … 180, within uint8_t), so a frame left over from an
            // earlier round would not match.
            renderer.setBackgroundColour(uint8_t(round * 20), 100, 200);
            EXPECT_EQ(renderer.beginScene(target), 0);
            // The "none" driver has no pixels to read, but it must still begin and present without
            // error.
            if (renderer.driverKind() != cRenderer::DriverNone)
            {
                std::vector<uint8_t> picture(16 * 16 * 4);
                ASSERT_TRUE(renderer.readPixels(picture.data(), 16 * 4, false));
                // For example, round 3 gives red 60, expected at the centre pixel (8, 8) as {200,
                // 100, 60, 255}.
                EXPECT_PRED2(nearColour, pixelAt(picture, 16 * 4, 8, 8),
                             (cPixel{200, 100, uint8_t(round * 20), 255}))
                    << driver << " round " << round;
            }
            EXPECT_EQ(renderer.present(), 0);
        }
    }
}

} // namespace
} // namespace qelt::testing
