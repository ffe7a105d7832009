// The Vulkan renderer's CPU cost on the CPU device: a frame of 1,000 one-triangle draws against an
// empty frame (the difference is the cost of the draws, recording and the device's work on them
// together), the recording alone of 1,000 draws (the renderer's own cost per draw), and the
// read-back of an 800 x 600 frame.
#include "plugins/dx8/renderer_dx8.h"
#include "render/render_material.h"
#include "render/renderer_callback.h"
#include "render/renderer_handle.h"

#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdlib>
#include <vector>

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

// A renderer of the size with one small triangle in a buffer; no validation layers.
struct cBench
{
    cSilentCallback callback;
    dx8::CD3DApplication* renderer = nullptr;
    cRendererTargetHandle* target = nullptr;
    cRef<cRendererVBHandle> triangle;
    cRenderMaterial material;
    std::vector<cPrimitiveBatch> batches{{cPrimitiveBatch::TriangleList, 0, 0, 1}};

    explicit cBench(int width = 256, int height = 256)
    {
        unsetenv("QELT_VK_VALIDATION");
        renderer = new dx8::CD3DApplication(&callback);
        cRendererParams params;
        params.right = width;
        params.bottom = height;
        if (!renderer->create(params, &target))
        {
            delete renderer;
            renderer = nullptr;
            return;
        }
        triangle = renderer->createVertexBuffer(eVertexPosition | eVertexColour, 0, {{0, 2}}, false);
        auto* positions = static_cast<float*>(triangle->lock(eVertexPosition, 0, 0, 2, 0));
        const float corners[9] = {-0.01f, -0.01f, 0.5f, 0, 0.01f, 0.5f, 0.01f, -0.01f, 0.5f};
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
        renderer->destroy();
    }
};

void BM_FrameOfDraws(benchmark::State& state)
{
    cBench bench;
    if (!bench.renderer)
        return state.SkipWithError("no Vulkan device");
    for (auto _ : state)
    {
        bench.renderer->beginScene(bench.target);
        for (int i = 0; i < kDraws; ++i)
            bench.renderer->draw(nullptr, bench.triangle.get(), nullptr, bench.material,
                                 bench.batches);
        bench.renderer->present();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_FrameOfDraws)->Unit(benchmark::kMillisecond);

// The recording of the draws alone: the frame around them is outside the timing.
void BM_DrawRecording(benchmark::State& state)
{
    cBench bench;
    if (!bench.renderer)
        return state.SkipWithError("no Vulkan device");
    for (auto _ : state)
    {
        state.PauseTiming();
        bench.renderer->beginScene(bench.target);
        state.ResumeTiming();
        for (int i = 0; i < kDraws; ++i)
            bench.renderer->draw(nullptr, bench.triangle.get(), nullptr, bench.material,
                                 bench.batches);
        state.PauseTiming();
        bench.renderer->present();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_DrawRecording)->Unit(benchmark::kMicrosecond);

void BM_EmptyFrame(benchmark::State& state)
{
    cBench bench;
    if (!bench.renderer)
        return state.SkipWithError("no Vulkan device");
    for (auto _ : state)
    {
        bench.renderer->beginScene(bench.target);
        bench.renderer->present();
    }
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

void BM_ReadBack800x600(benchmark::State& state)
{
    cBench bench(800, 600);
    if (!bench.renderer)
        return state.SkipWithError("no Vulkan device");
    std::vector<uint8_t> picture(800 * 600 * 4);
    bench.renderer->beginScene(bench.target);
    bench.renderer->present();
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.renderer->readPixels(picture.data(), 800 * 4, false));
}
BENCHMARK(BM_ReadBack800x600)->Unit(benchmark::kMillisecond);

} // namespace
