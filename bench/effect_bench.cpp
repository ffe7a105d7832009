// CPU cost of the OpenGL effect interpreter per pass applied (parameters handed over, states
// executed, effect ended) on a headless renderer, and the heap allocations it makes per pass.
#include "bench/allocation_count.h"
#include "plugins/gl/effect_pass.h"
#include "plugins/gl/renderer_gl.h"
#include "render/render_material.h"
#include "render/renderer_callback.h"

#include <benchmark/benchmark.h>

namespace
{

// Ignores every renderer notification and log message, so a run prints nothing but the benchmark's
// own results.
class cQuietCallback : public qelt::cRendererCallback
{
  public:
    void onLoad(const qelt::cRendererParams*, qelt::cRendererTargetHandle*) override {}
    void onUnload() override {}
    void onInvalidate() override {}
    void onRestore() override {}
    void log(const char*, va_list) override {}
};

void passApplied(benchmark::State& state)
{
    cQuietCallback callback;
    auto* renderer = new qelt::gl::cRendererGL(&callback);
    qelt::cRendererParams params;
    params.right = 64;
    params.bottom = 64;
    qelt::cRendererTargetHandle* target = nullptr;
    // Without a device the run is reported as skipped, not failed, and the renderer object is
    // deleted before returning.
    if (!renderer->create(params, &target))
    {
        state.SkipWithError("no OpenGL device");
        delete renderer;
        return;
    }
    // The renderer stays locked by this thread for the whole run and is unlocked only after the
    // timing loop.
    renderer->lock();
    qelt::cRenderMaterial material;
    // The benchmark argument selects the effect, and the named dwords and vector travel with the
    // material into beginEffect.
    material.effect = uint32_t(state.range(0));
    material.dwords["dOPC"] = 0x80808080u;
    material.dwords["dFIX"] = 0xFF202020u;
    material.vectors["vDAT"] = {0.02f, 0, 0, 1};
    qelt::gl::cEffectSet* effects = renderer->effectSet();
    long allocations = 0;
    long passes = 0;
    for (auto _ : state)
    {
        // Allocations are counted around a whole effect, so allocs/pass averages over its passes;
        // for example, 8 allocations over 4 passes gives 2.
        const long before = qelt::bench::allocations();
        const int count = qelt::gl::beginEffect(*renderer, effects, material, nullptr);
        for (int pass = 0; pass < count; ++pass)
        {
            // The arrays are made fresh for each pass, so their construction is part of the
            // measured cost.
            qelt::gl::cPassArrays arrays;
            qelt::gl::beginPass(*renderer, effects, pass, arrays);
        }
        qelt::gl::endEffect(*renderer, effects);
        allocations += qelt::bench::allocations() - before;
        passes += count;
    }
    // kIsRate divides the pass total by the elapsed time, giving passes per second.
    state.counters["passes"] = benchmark::Counter(double(passes), benchmark::Counter::kIsRate);
    // Avoids dividing by zero when no passes were counted.
    state.counters["allocs/pass"] = passes ? double(allocations) / double(passes) : 0.0;
    state.SetItemsProcessed(passes);
    renderer->unlock();
    renderer->destroy();
}

} // namespace

// SolidColor, SolidTexture, MaxTransparencyEnv (four stages), Cartoon (vertex program).
BENCHMARK(passApplied)->Arg(0)->Arg(19)->Arg(29)->Arg(37);
