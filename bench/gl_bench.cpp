// The OpenGL renderer's CPU cost on a surfaceless EGL display: a frame of 1,000 one-triangle draws
// through the renderer against the same draws as plain GL calls (the difference is the renderer's
// own cost per draw), and an empty frame through the renderer against an empty frame of plain GL
// calls on the same framebuffer (the renderer's fixed cost per frame).
#include "plugins/gl/renderer_gl.h"
#include "render/render_material.h"
#include "render/renderer_callback.h"
#include "render/renderer_handle.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdarg>
#include <memory>

namespace
{

using namespace qelt;

class cSilentCallback : public cRendererCallback
{
  public:
    void onLoad(const cRendererParams*, cRendererTargetHandle*) override {}
    void onUnload() override {}
    void onInvalidate() override {}
    void onRestore() override {}
    void log(const char*, va_list) override {}
};

constexpr int kDraws = 1000;

// A renderer of 256 x 256 with one small triangle in a buffer, locked by the benchmark's thread.
struct cBench
{
    cSilentCallback callback;
    gl::cRendererGL* renderer = nullptr;
    cRendererTargetHandle* target = nullptr;
    cRef<cRendererVBHandle> triangle;
    cRenderMaterial material;
    std::vector<cPrimitiveBatch> batches{{cPrimitiveBatch::TriangleList, 0, 0, 1}};

    cBench()
    {
        renderer = new gl::cRendererGL(&callback);
        cRendererParams params;
        params.right = params.bottom = 256;
        if (!renderer->create(params, &target))
        {
            delete renderer;
            renderer = nullptr;
            return;
        }
        renderer->lock();
        triangle = renderer->createVertexBuffer(eVertexPosition | eVertexColour, 0, {{0, 2}}, false);
        auto* positions = static_cast<float*>(triangle->lock(eVertexPosition, 0, 0, 2, 0));
        const float corners[9] = {-0.01f, -0.01f, 0.5f, 0.01f, -0.01f, 0.5f, 0, 0.01f, 0.5f};
        std::copy(corners, corners + 9, positions);
        triangle->unlock(eVertexPosition, 0);
        auto* colours = static_cast<uint32_t*>(triangle->lock(eVertexColour, 0, 0, 2, 0));
        colours[0] = colours[1] = colours[2] = 0xFFFF0000;
        triangle->unlock(eVertexColour, 0);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        for (int kind = 0; kind < 3; ++kind)
            renderer->setTransform(kind, identity);
    }
    ~cBench()
    {
        if (!renderer)
            return;
        triangle = nullptr;
        renderer->unlock();
        renderer->destroy();
    }
};

void BM_RendererDrawCalls(benchmark::State& state)
{
    cBench bench;
    if (!bench.renderer)
    {
        state.SkipWithError("no EGL device");
        return;
    }
    for (auto _ : state)
    {
        bench.renderer->beginScene(bench.target);
        for (int i = 0; i < kDraws; ++i)
            bench.renderer->draw(nullptr, bench.triangle.get(), nullptr, bench.material,
                                 bench.batches);
        bench.renderer->present();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_RendererDrawCalls)->Unit(benchmark::kMillisecond);

// The GL calls a minimal draw needs, without the renderer: the driver's share of a draw.
void BM_PlainGLDrawCalls(benchmark::State& state)
{
    cBench bench;
    if (!bench.renderer)
    {
        state.SkipWithError("no EGL device");
        return;
    }
    // Draw once through the renderer so that the buffers exist and the arrays are set up.
    bench.renderer->beginScene(bench.target);
    bench.renderer->draw(nullptr, bench.triangle.get(), nullptr, bench.material, bench.batches);
    GLint buffer = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
    for (auto _ : state)
    {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (int i = 0; i < kDraws; ++i)
        {
            glBindBuffer(GL_ARRAY_BUFFER, GLuint(buffer));
            glVertexPointer(3, GL_FLOAT, 0, nullptr);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        glFlush();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_PlainGLDrawCalls)->Unit(benchmark::kMillisecond);

void BM_RendererEmptyFrame(benchmark::State& state)
{
    cBench bench;
    if (!bench.renderer)
    {
        state.SkipWithError("no EGL device");
        return;
    }
    for (auto _ : state)
    {
        bench.renderer->resetStatistics();
        bench.renderer->beginScene(bench.target);
        bench.renderer->present();
        glFinish();
    }
}
BENCHMARK(BM_RendererEmptyFrame)->Unit(benchmark::kMicrosecond);

void BM_PlainEGLEmptyFrame(benchmark::State& state)
{
    cBench bench;
    if (!bench.renderer)
    {
        state.SkipWithError("no EGL device");
        return;
    }
    bench.renderer->beginScene(bench.target); // binds the target's framebuffer
    for (auto _ : state)
    {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glFlush();
        glFinish();
    }
}
BENCHMARK(BM_PlainEGLEmptyFrame)->Unit(benchmark::kMicrosecond);

} // namespace
