// The Vulkan renderer's CPU cost on the CPU device: a frame of 1,000 one-triangle draws against an
// empty frame (the difference is the cost of the draws, recording and the device's work on them
// together), the recording alone of 1,000 draws (the renderer's own cost per draw, and the heap
// allocations it makes once warm, which should be none), the read-back of an 800 x 600 frame, the
// cost of a pass (its states worked out alone, and recorded with its draw) for the effects the
// OpenGL effect benchmark measures, and the pipelines the first frame of all the effects makes
// and what they cost, with and without the ones made ahead.
#include "bench/allocation_count.h"
#include "plugins/dx8/pass_key.h"
#include "plugins/dx8/pass_state.h"
#include "plugins/dx8/renderer_dx8.h"
#include "render/effect_table.h"
#include "render/render_material.h"
#include "render/renderer_callback.h"
#include "render/renderer_handle.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

using namespace qelt;
using namespace qelt::dx8;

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

    // warmed: the pipelines made ahead are all made first, so that thread does not share the
    // cores with what is timed.
    explicit cBench(int width = 256, int height = 256, bool warmed = true)
    {
        unsetenv("QELT_VK_VALIDATION");
        // lavapipe makes none ahead unless asked; the figures with and without them are wanted.
        setenv("QELT_VK_PIPELINES_AHEAD", "1", 1);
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
        if (warmed)
            renderer->pipelineWarmer().wait();
        triangle = makeTriangle(eVertexPosition | eVertexColour);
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

    // One small triangle; red when the format has colours (its other components read zeros).
    cRef<cRendererVBHandle> makeTriangle(uint32_t format)
    {
        cRef<cRendererVBHandle> made = renderer->createVertexBuffer(format, 0, {{0, 2}}, false);
        auto* positions = static_cast<float*>(made->lock(eVertexPosition, 0, 0, 2, 0));
        const float corners[9] = {-0.01f, -0.01f, 0.5f, 0, 0.01f, 0.5f, 0.01f, -0.01f, 0.5f};
        std::copy(corners, corners + 9, positions);
        made->unlock(eVertexPosition, 0);
        if (format & eVertexColour)
        {
            auto* colours = static_cast<uint32_t*>(made->lock(eVertexColour, 0, 0, 2, 0));
            colours[0] = colours[1] = colours[2] = 0xFFFF0000;
            made->unlock(eVertexColour, 0);
        }
        return made;
    }

    // The material the OpenGL effect benchmark draws with, for effect.
    static cRenderMaterial effectMaterial(int effect)
    {
        cRenderMaterial material;
        material.effect = uint32_t(effect);
        material.dwords["dOPC"] = 0x80808080u;
        material.dwords["dFIX"] = 0xFF202020u;
        material.vectors["vDAT"] = {0.02f, 0, 0, 1};
        return material;
    }

    // The passes the renderer draws for effect (0 when it draws nothing).
    int passCount(int effect) const
    {
        const cEffectDX8* found = renderer->effects().effect(effect);
        const cTechniqueDX8* technique = found ? found->technique() : nullptr;
        return technique ? int(technique->passes.size()) : 0;
    }
};

// Passes per iteration, and the time of one pass (the iteration's time over its passes).
void passCounters(benchmark::State& state, long passes)
{
    state.counters["passes"] =
        benchmark::Counter(double(passes), benchmark::Counter::kAvgIterations);
    state.counters["time/pass"] = benchmark::Counter(
        double(passes), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(passes);
}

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

// The recording of the draws alone: the frame around them is outside the timing. A first frame
// warms the pipelines and lists up before it.
void BM_DrawRecording(benchmark::State& state)
{
    cBench bench;
    if (!bench.renderer)
        return state.SkipWithError("no Vulkan device");
    auto draws = [&bench]
    {
        for (int i = 0; i < kDraws; ++i)
            bench.renderer->draw(nullptr, bench.triangle.get(), nullptr, bench.material,
                                 bench.batches);
    };
    bench.renderer->beginScene(bench.target);
    draws();
    bench.renderer->present();
    long allocations = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        bench.renderer->beginScene(bench.target);
        const long before = qelt::bench::allocations();
        state.ResumeTiming();
        draws();
        state.PauseTiming();
        allocations += qelt::bench::allocations() - before;
        bench.renderer->present();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
    state.counters["allocations/draw"] =
        double(allocations) / double(std::max<int64_t>(int64_t(state.iterations()), 1) * kDraws);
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

// A pass's states worked out as the draw does, without the device: the draw's shader choice, the
// pass's records over the defaults, its program and texture, and the pipeline looked up for the
// batch (made ahead, or on the first iteration) - the work the OpenGL interpreter does per pass.
void BM_PassApplied(benchmark::State& state)
{
    cBench bench(64, 64);
    if (!bench.renderer)
        return state.SkipWithError("no Vulkan device");
    const int effect = int(state.range(0));
    const cEffectDX8* found = bench.renderer->effects().effect(effect);
    const cTechniqueDX8* technique = found ? found->technique() : nullptr;
    if (!technique)
        return state.SkipWithError("the effect draws nothing on this device");
    const cRenderMaterial material = cBench::effectMaterial(effect);
    const cEffectInfo* info = effectInfo(effect);
    const uint32_t format = info->vertexFormat;
    const cDwordLookup dwords = [&material](const std::string& name, uint32_t& value)
    { return drawDword(material, false, name, value); };
    cPipelineCache& pipelines = bench.renderer->pipelines();
    std::string named;
    long passes = 0;
    for (auto _ : state)
    {
        for (const cPassDX8& pass : technique->passes)
        {
            cDrawState drawn = drawStateFor(material, format, false, false);
            applyPass(pass, dwords, drawn, named);
            finishPassState(pass, info, std::nullopt, named, true, drawn);
            const cPipelineKey key =
                batchKey(drawn.key, cPrimitiveBatch::TriangleList, (format & eVertexColour) != 0);
            benchmark::DoNotOptimize(pipelines.pipeline(key, &pass.program.streams));
        }
        passes += long(technique->passes.size());
    }
    passCounters(state, passes);
}

// The same effects drawn: 1,000 one-triangle draws recorded into a frame (the frame around them
// is outside the timing), so a pass costs its states, its pipeline, texture and constants and its
// draw command.
void BM_PassRecorded(benchmark::State& state)
{
    cBench bench(64, 64);
    if (!bench.renderer)
        return state.SkipWithError("no Vulkan device");
    const int effect = int(state.range(0));
    const int perDraw = bench.passCount(effect);
    if (perDraw == 0)
        return state.SkipWithError("the effect draws nothing on this device");
    cRenderMaterial material = cBench::effectMaterial(effect);
    long passes = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        bench.renderer->beginScene(bench.target);
        state.ResumeTiming();
        for (int i = 0; i < kDraws; ++i)
            bench.renderer->draw(nullptr, bench.triangle.get(), nullptr, material, bench.batches);
        state.PauseTiming();
        bench.renderer->present();
        state.ResumeTiming();
        passes += long(kDraws) * perDraw;
    }
    passCounters(state, passes);
}

// SolidColor, SolidTexture, MaxTransparencyEnv (four stages), Cartoon (vertex program): the
// effects the OpenGL effect benchmark measures.
BENCHMARK(BM_PassApplied)->Arg(0)->Arg(19)->Arg(29)->Arg(37);
BENCHMARK(BM_PassRecorded)->Arg(0)->Arg(19)->Arg(29)->Arg(37)->Unit(benchmark::kMicrosecond);

// One frame drawing a triangle with every effect from a coloured and from an uncoloured buffer.
void drawEveryEffect(cBench& bench, const std::vector<cRef<cRendererVBHandle>>& buffers)
{
    bench.renderer->beginScene(bench.target);
    for (int effect = 0; effect < kEffectCount; ++effect)
    {
        cRenderMaterial material = cBench::effectMaterial(effect);
        for (const cRef<cRendererVBHandle>& buffer : buffers)
            bench.renderer->draw(nullptr, buffer.get(), nullptr, material, bench.batches);
    }
    bench.renderer->present();
}

// The first frame of a new renderer drawing every effect (timed), then a second frame of the same
// draws, which should make no pipeline. The counters say how many pipelines each frame's draws
// made and what making them cost (from the renderer's pipeline cache), and how many had been made
// ahead by the renderer's warmer before the first frame.
// First argument: 1 turns the driver's on-disk shader cache off, so each renderer compiles its
// pipelines as on a first run; 0 leaves it as a user's run has it. Second argument: 1 waits for
// the warmer before the first frame (the scene took long enough to load), 0 draws at once (the
// draws and the warmer share the pipelines still to be made).
void BM_FirstFrameAllEffects(benchmark::State& state)
{
    const bool coldCache = state.range(0) != 0;
    const bool warmed = state.range(1) != 0;
    double ahead = 0, firstMade = 0, firstMs = 0, secondMade = 0, secondSeconds = 0;
    using clock = std::chrono::steady_clock;
    const auto ms = [](std::chrono::nanoseconds time)
    { return std::chrono::duration<double, std::milli>(time).count(); };
    for (auto _ : state)
    {
        state.PauseTiming();
        if (coldCache)
            setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        else
            unsetenv("MESA_SHADER_CACHE_DISABLE");
        cBench bench(256, 256, warmed);
        if (!bench.renderer)
            return state.SkipWithError("no Vulkan device");
        const std::vector<cRef<cRendererVBHandle>> buffers = {
            bench.triangle, bench.makeTriangle(eVertexPosition | eVertexTex0)};
        cPipelineCache& pipelines = bench.renderer->pipelines();
        const cPipelineCache::cCounters before = pipelines.counters();
        state.ResumeTiming();
        drawEveryEffect(bench, buffers);
        state.PauseTiming();
        const cPipelineCache::cCounters afterFirst = pipelines.counters();
        const clock::time_point secondStart = clock::now();
        drawEveryEffect(bench, buffers);
        secondSeconds += std::chrono::duration<double>(clock::now() - secondStart).count();
        const cPipelineCache::cCounters afterSecond = pipelines.counters();
        ahead += double(before.madeAhead);
        firstMade += double(afterFirst.madeWhenDrawn - before.madeWhenDrawn);
        firstMs += ms(afterFirst.drawnTime - before.drawnTime);
        secondMade += double(afterSecond.madeWhenDrawn - afterFirst.madeWhenDrawn);
        state.ResumeTiming();
    }
    unsetenv("MESA_SHADER_CACHE_DISABLE");
    const double iterations = double(state.iterations());
    state.counters["made ahead before"] = ahead / iterations;
    state.counters["pipelines first frame"] = firstMade / iterations;
    state.counters["their ms"] = firstMs / iterations;
    state.counters["pipelines second frame"] = secondMade / iterations;
    state.counters["second frame ms"] = secondSeconds * 1000.0 / iterations;
}
BENCHMARK(BM_FirstFrameAllEffects)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace
