// The pipelines made ahead of their draws: the keys the warmer makes are the ones the effects'
// draws ask for, so a frame after it finds every pipeline made, those with fog once fog is on; a
// draw and the warmer asking for
// the same keys at once keep one pipeline per key; a warmer stopped early leaves the rest to the
// draws. Under the validation layers (and ThreadSanitizer in that tree).
#include "plugins/dx8/pipeline_warmer_dx8.h"
#include "render/texture_manager.h"
#include "tests/dx8/dx8_test_support.h"
#include "tests/support/environment_override.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace qelt::testing
{
namespace
{

constexpr int kSide = 16;

// lavapipe makes no pipelines ahead unless asked: asked before the renderer starts.
class cPipelinesAheadDX8Test : private cEnvironmentOverride, public cHeadlessDX8Test
{
  protected:
    cPipelinesAheadDX8Test()
        : cEnvironmentOverride("QELT_VK_PIPELINES_AHEAD", "1"),
          cHeadlessDX8Test(kSide, kSide, cPixel{0, 0, 0, 255})
    {
    }

    std::vector<dx8::cLikelyPipeline> likely(bool fog = false) const
    {
        return dx8::likelyPipelines(renderer_->effects(), renderer_->device().wireframe(), fog);
    }

    // A pipeline cache of its own on the renderer's device, for the renderer's target formats.
    struct cOwnCache
    {
        dx8::cPipelineCache cache;
        explicit cOwnCache(dx8::cVulkanDevice& device)
        {
            EXPECT_TRUE(cache.create(device, VK_FORMAT_B8G8R8A8_UNORM, device.depthFormat()));
        }
        ~cOwnCache() { cache.destroy(); }
    };
};

// Every effect drawn as a scene draws it (a material with a loaded base texture, a coloured and
// textured buffer, with and without fog) once the warmer is done: the draws make no pipeline.
// Those with fog are made only once fog is turned on.
TEST_F(cPipelinesAheadDX8Test, DrawsOfEveryEffectFindTheirPipelinesMadeAhead)
{
    renderer_->pipelineWarmer().wait();
    const std::size_t withoutFog = likely(false).size();
    // Several states and programs among the 40 effects, each one made.
    EXPECT_GT(withoutFog, 20u);
    EXPECT_EQ(renderer_->pipelines().counters().madeAhead, withoutFog);
    renderer_->setFog(true, 10, 20, 30, 0.1f, 10.0f, 0.0f);
    renderer_->pipelineWarmer().wait();
    const std::size_t wanted = withoutFog + likely(true).size();
    const dx8::cPipelineCache::cCounters ahead = renderer_->pipelines().counters();
    EXPECT_EQ(ahead.madeAhead, wanted);
    EXPECT_EQ(ahead.madeWhenDrawn, 0u);

    std::vector<uint8_t> texels(4 * 4 * 4, 200);
    const cRef<cTextureHandle> texture =
        renderer_->textureManager()->createFromPixels("grey", texels.data(), 4, 4, 16, true);
    cQuad quad(*renderer_, -1, -1, 1, 1, 0xFF80C040);
    for (const bool fog : {false, true})
    {
        renderer_->setFog(fog, 10, 20, 30, 0.1f, 10.0f, 0.0f);
        beginFrame(*renderer_, target_);
        int drawn = 0;
        for (int id = 0; id < kEffectCount; ++id)
        {
            if (!renderer_->isEffectValid(id))
                continue;
            cRenderMaterial material;
            material.effect = uint32_t(id);
            material.textures["tBAS"].handle = texture;
            renderer_->draw(nullptr, quad.buffer(), nullptr, material, quad.batches());
            ++drawn;
        }
        renderer_->present();
        EXPECT_GT(drawn, 30) << fog;
    }
    const dx8::cPipelineCache::cCounters after = renderer_->pipelines().counters();
    EXPECT_EQ(after.madeWhenDrawn, 0u);
    EXPECT_EQ(renderer_->pipelines().size(), wanted);
}

// The warmer and a drawing thread asking for the same keys at once (the drawing thread from the
// other end): one pipeline per key, the same handle for every later ask, none made twice.
TEST_F(cPipelinesAheadDX8Test, AWarmerAndADrawAskingAtOnceKeepOnePipelinePerKey)
{
    const std::vector<dx8::cLikelyPipeline> keys = likely();
    cOwnCache own(renderer_->device());
    dx8::cPipelineWarmer warmer;
    warmer.add(own.cache, keys);
    std::vector<VkPipeline> drawn(keys.size());
    for (std::size_t i = keys.size(); i-- > 0;)
        drawn[i] = own.cache.pipeline(keys[i].key, keys[i].streams);
    warmer.wait();
    for (std::size_t i = 0; i < keys.size(); ++i)
    {
        EXPECT_NE(drawn[i], VK_NULL_HANDLE) << i;
        EXPECT_EQ(own.cache.pipeline(keys[i].key, keys[i].streams), drawn[i]) << i;
    }
    const dx8::cPipelineCache::cCounters counters = own.cache.counters();
    EXPECT_EQ(own.cache.size(), keys.size());
    EXPECT_EQ(counters.madeAhead + counters.madeWhenDrawn, keys.size());
}

// A warmer stopped at once makes at most the pipeline it had begun; the draws make the rest. A
// program's key asked for ahead without its streams is not taken as refused.
TEST_F(cPipelinesAheadDX8Test, AWarmerStoppedEarlyLeavesTheRestToTheDraws)
{
    const std::vector<dx8::cLikelyPipeline> keys = likely();
    cOwnCache own(renderer_->device());
    dx8::cPipelineWarmer warmer;
    warmer.add(own.cache, keys);
    warmer.stop();
    const std::size_t madeAhead = own.cache.counters().madeAhead;
    EXPECT_LT(madeAhead, keys.size());

    // The last program's key: the warmer never came to it.
    const auto program = std::find_if(keys.rbegin(), keys.rend(),
                                      [](const dx8::cLikelyPipeline& p) { return p.key.program >= 0; });
    ASSERT_NE(program, keys.rend());
    const std::size_t before = own.cache.size();
    own.cache.prepare(program->key, nullptr);
    EXPECT_EQ(own.cache.size(), before);

    for (const dx8::cLikelyPipeline& pipeline : keys)
        EXPECT_NE(own.cache.pipeline(pipeline.key, pipeline.streams), VK_NULL_HANDLE);
    EXPECT_EQ(own.cache.size(), keys.size());
    EXPECT_EQ(own.cache.counters().madeWhenDrawn, keys.size() - madeAhead);
}

} // namespace
} // namespace qelt::testing
