// plinth_gl.so loaded by the engine's renderer loader under the driver name "gl", drawing through
// the module.
#include "render/render_material.h"
#include "render/renderer_handle.h"
#include "render/plugin_folders.h"
#include "render/renderer_loader.h"
#include "tests/gl/gl_test_support.h"

#include <gtest/gtest.h>


namespace qelt::testing
{
namespace
{

class cLoaderGLTest : public ::testing::Test
{
  protected:
    void SetUp() override { addPluginFolder(QELT_BINARY_DIR); }
    void TearDown() override
    {
        setRenderer("none");
        removePluginFolder(QELT_BINARY_DIR);
    }
};

TEST_F(cLoaderGLTest, DriverGlLoadsThePlugInAndDraws)
{
    cRendererParams params;
    params.right = 32;
    params.bottom = 24;
    cRendererTargetHandle* target = nullptr;
    ASSERT_TRUE(setRenderer("gl", &params, &target));
    cRenderer* renderer = currentRenderer();
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->driverKind(), cRenderer::DriverGl);
    EXPECT_EQ(renderer->driverName(), "gl");
    EXPECT_NE(renderer->module(), nullptr);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(params.right, 32);
    EXPECT_EQ(params.bottom, 24);

    renderer->setBackgroundColour(0, 0, 255);
    {
        cQuad quad(*renderer, -1, -1, 1, 0, 0xFF00FF00);
        cRenderMaterial material;
        cFrame frame(*renderer, target);
        renderer->draw(nullptr, quad.buffer(), nullptr, material, quad.batches());
        const std::vector<uint8_t> picture = readFrame(*renderer);
        EXPECT_TRUE(near(pixelAt(picture, 32 * 4, 3, 3), cPixel{255, 0, 0, 255}));  // top: clear
        EXPECT_TRUE(near(pixelAt(picture, 32 * 4, 3, 20), cPixel{0, 255, 0, 255})); // bottom: quad
        EXPECT_EQ(renderer->present(), 0);
    }
}

// A device that cannot start gives no renderer: the loader reports it and nothing is installed.
TEST_F(cLoaderGLTest, ADeviceThatCannotStartGivesNoRenderer)
{
    cRendererParams params;
    params.right = 1 << 20; // no frame buffer is that wide
    params.bottom = 16;
    cRendererTargetHandle* target = nullptr;
    EXPECT_FALSE(setRenderer("gl", &params, &target));
    EXPECT_EQ(currentRenderer(), nullptr);
    EXPECT_EQ(target, nullptr);
}

} // namespace
} // namespace qelt::testing
