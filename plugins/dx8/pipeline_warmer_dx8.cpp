// The likely pipelines of the built-in effects, and the thread that makes them.
#include "plugins/dx8/pipeline_warmer_dx8.h"

#include "core/log_manager.h"
#include "plugins/dx8/pass_key.h"
#include "plugins/dx8/pass_state.h"
#include "render/effect_table.h"
#include "render/render_material.h"
#include "render/renderer.h"

#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <unordered_set>

namespace qelt::dx8
{

namespace
{
constexpr int kWarmerNice = 10; // a tenth of a core beside one busy thread of the usual 0
} // namespace

std::vector<cLikelyPipeline> likelyPipelines(const cEffectStoreDX8& effects,
                                             bool wireframeAllowed, bool fog)
{
    std::vector<cLikelyPipeline> likely;
    std::unordered_set<uint64_t> seen;
    std::string named;
    for (int id = 0; id < kEffectCount; ++id)
    {
        const cEffectDX8* effect = effects.effect(id);
        const cTechniqueDX8* technique = effect ? effect->technique() : nullptr;
        if (!technique)
            continue;
        const cEffectInfo* info = effectInfo(id);
        const uint32_t format = info ? info->vertexFormat : eVertexPosition | eVertexColour;
        cRenderMaterial material;
        material.effect = uint32_t(id);
        const cDwordLookup dwords = [&material](const std::string& name, uint32_t& value)
        { return drawDword(material, false, name, value); };
        for (const cPassDX8& pass : technique->passes)
        {
            cDrawState state = drawStateFor(material, format, false, fog);
            applyPass(pass, dwords, state, named);
            // The renderer binds its normalisation cube map to these itself; the textures
            // materials bind are most likely pictures.
            const eStageTexture likelyKind =
                named == "tCNM" || named == "tCN2" ? kStageTextureCube : kStageTexture2D;
            finishPassState(pass, info, likelyKind, named, wireframeAllowed, state);
            const cPipelineKey key = batchKey(state.key, cPrimitiveBatch::TriangleList,
                                              (format & eVertexColour) != 0);
            if (seen.insert(key.packed()).second)
                likely.push_back({key, &pass.program.streams});
        }
    }
    return likely;
}

void cPipelineWarmer::add(cPipelineCache& cache, std::vector<cLikelyPipeline> wanted)
{
    std::lock_guard<std::mutex> guard(lock_);
    wanted_.insert(wanted_.end(), wanted.begin(), wanted.end());
    if (running_)
        return;
    // The last thread has ended (or is ending) with nothing left to make.
    if (thread_.joinable())
        thread_.join();
    running_ = true;
    thread_ = std::thread([this, &cache] { makeAll(cache); });
}

void cPipelineWarmer::makeAll(cPipelineCache& cache)
{
    // Behind the scene's loading and drawing when they want the cores, yet not so far behind
    // that stop() waits long for the pipeline under way.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kWarmerNice);
    const cPipelineCache::cCounters before = cache.counters();
    for (;;)
    {
        cLikelyPipeline next;
        {
            // Ends in the same hold of the lock that finds nothing left, so that what add()
            // queues after it starts a new thread.
            std::lock_guard<std::mutex> guard(lock_);
            if (stopping_ || wanted_.empty())
            {
                running_ = false;
                break;
            }
            next = wanted_.front();
            wanted_.pop_front();
        }
        cache.prepare(next.key, next.streams);
    }
    const cPipelineCache::cCounters after = cache.counters();
    debugf("DX8: %llu pipelines made ahead of their draws (%.1f ms)\n",
           static_cast<unsigned long long>(after.madeAhead - before.madeAhead),
           std::chrono::duration<double, std::milli>(after.aheadTime - before.aheadTime).count());
}

void cPipelineWarmer::stop()
{
    stopping_ = true;
    wait();
    std::lock_guard<std::mutex> guard(lock_);
    wanted_.clear();
    stopping_ = false;
}

void cPipelineWarmer::wait()
{
    if (thread_.joinable())
        thread_.join();
}

} // namespace qelt::dx8
