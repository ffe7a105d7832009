// Switching the engine's renderer two hundred times in one run, between "gl" (plinth_gl.so) and
// "none", and through "gl", "dx8" (plinth_dx8.so, on Vulkan) and "none": memory stays flat. A
// program of its own, since each switch starts a whole device.
#include "render/render_material.h"
#include "render/renderer_handle.h"
#include "render/plugin_folders.h"
#include "render/renderer_loader.h"
#include "tests/gl/gl_test_support.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of live heap bytes.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#define QELT_HAVE_ALLOCATOR_STATS 1
#endif
#include <malloc.h>

#include <string>
#include <vector>

namespace qelt::testing
{
namespace
{

// Bytes the process holds in live allocations (freed blocks in a sanitizer's quarantine do not
// count).
std::size_t liveBytes()
{
#if defined(QELT_HAVE_ALLOCATOR_STATS)
    if (const std::size_t bytes = __sanitizer_get_current_allocated_bytes())
        return bytes;
#endif
    return mallinfo2().uordblks;
}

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

// The drivers switched through in turn, one switch to each per round.
class cRendererSwitchTest : public cLoaderGLTest,
                            public ::testing::WithParamInterface<std::vector<const char*>>
{
};

TEST_P(cRendererSwitchTest, AHundredSwitchesAfterAHundredKeepMemoryFlat)
{
    cRendererParams params;
    params.right = 16;
    params.bottom = 16;
    int switches = 0;
    // One switch to the next driver; a drawing renderer draws a frame before it goes.
    auto switchOnce = [&]
    {
        const char* driver = GetParam()[std::size_t(switches++) % GetParam().size()];
        ASSERT_TRUE(setRenderer(driver, &params)) << driver;
        cRenderer* renderer = currentRenderer();
        ASSERT_NE(renderer, nullptr);
        if (renderer->driverKind() == cRenderer::DriverNone)
            return;
        cFrame frame(*renderer, renderer->target(0));
        cQuad quad(*renderer, -1, -1, 1, 1, 0xFFFF0000);
        cRenderMaterial material;
        renderer->draw(nullptr, quad.buffer(), nullptr, material, quad.batches());
        renderer->present();
    };
    // The drivers' own caches fill during the first switches (with GL and Vulkan taking turns,
    // about 8 MB within the first hundred, not growing after): measured after them.
    while (switches < 100)
        ASSERT_NO_FATAL_FAILURE(switchOnce());
    const std::size_t before = liveBytes();
    while (switches < 200)
        ASSERT_NO_FATAL_FAILURE(switchOnce());
    const std::size_t after = liveBytes();
    // A leak of even one small object per switch would show as a hundred of them.
    EXPECT_LT(after, before + 512 * 1024) << "before " << before << " after " << after;
}

INSTANTIATE_TEST_SUITE_P(Drivers, cRendererSwitchTest,
                         ::testing::Values(std::vector<const char*>{"gl", "none"},
                                           std::vector<const char*>{"gl", "dx8", "none"}),
                         [](const ::testing::TestParamInfo<std::vector<const char*>>& info)
                         {
                             std::string name;
                             for (const char* driver : info.param)
                                 name += (name.empty() ? "" : "_") + std::string(driver);
                             return name;
                         });

} // namespace
} // namespace qelt::testing
