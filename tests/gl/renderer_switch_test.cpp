// Switching the engine's renderer between "gl" (plinth_gl.so) and "none" a hundred times in one
// run: memory stays flat. A program of its own, since each switch starts a GL context.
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

TEST_F(cLoaderGLTest, SwitchingBetweenGlAndNoneKeepsMemoryFlat)
{
    cRendererParams params;
    params.right = 16;
    params.bottom = 16;
    auto switchOnce = [&] {
        ASSERT_TRUE(setRenderer("gl", &params));
        cRenderer* renderer = currentRenderer();
        ASSERT_NE(renderer, nullptr);
        {
            cFrame frame(*renderer, renderer->target(0));
            cQuad quad(*renderer, -1, -1, 1, 1, 0xFFFF0000);
            cRenderMaterial material;
            renderer->draw(nullptr, quad.buffer(), nullptr, material, quad.batches());
            renderer->present();
        }
        ASSERT_TRUE(setRenderer("none", &params));
    };
    for (int i = 0; i < 10; ++i)
        switchOnce();
    const std::size_t before = liveBytes();
    for (int i = 0; i < 90; ++i)
        switchOnce();
    const std::size_t after = liveBytes();
    // A leak of even one small object per switch would show as 90 of them.
    EXPECT_LT(after, before + 512 * 1024) << "before " << before << " after " << after;
}

} // namespace
} // namespace qelt::testing
