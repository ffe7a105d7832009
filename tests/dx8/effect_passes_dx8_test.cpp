// The effects' passes drawn on the Vulkan renderer: two-pass and stencil effects, pipelines made
// once per state and none on a warm frame, no state of one effect leaking into the next, and the
// same picture from two runs, the constant registers of every vertex-program pass its own. All
// under the validation layers.
#include "tests/dx8/dx8_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qelt::testing
{
namespace
{

constexpr int kWidth = 40;
constexpr int kHeight = 24;
constexpr int kPitch = kWidth * 4;
const cPixel kBlack{0, 0, 0, 255};

class cEffectPassesDX8Test : public cHeadlessDX8Test
{
  protected:
    cEffectPassesDX8Test() : cHeadlessDX8Test(kWidth, kHeight, kBlack) {}
};

cRenderMaterial materialOf(uint32_t effect)
{
    cRenderMaterial material;
    material.effect = effect;
    material.dwords["dFIX"] = 0xC0608040;
    material.dwords["dOPC"] = 0xC0000000; // three quarters opaque
    return material;
}

// The texel-alpha effect draws the nearly opaque texels in its first pass and blends the rest in
// its second, each pass by its own alpha test: an opaque quad covers, a half see-through one mixes.
TEST_F(cEffectPassesDX8Test, AlphaMapDrawsOpaqueAndSeeThroughInTwoPasses)
{
    cRenderMaterial material = materialOf(6);
    material.dwords["dZWriteEnable"] = 0;
    material.dwords["dOPC"] = 0xFF000000;
    cQuad opaque(*renderer_, -1, -1, 0, 1, 0xFFFF0000);
    cQuad seeThrough(*renderer_, 0, -1, 1, 1, 0x80FF0000);
    renderer_->setBackgroundColour(0, 0, 255); // blue
    beginFrame(*renderer_, target_);
    renderer_->draw(nullptr, opaque.buffer(), nullptr, material, opaque.batches());
    renderer_->draw(nullptr, seeThrough.buffer(), nullptr, material, seeThrough.batches());
    const std::vector<uint8_t> frame = readFrame(*renderer_);
    renderer_->present();
    EXPECT_PRED2(nearColour, at(frame, 10, 12), (cPixel{0, 0, 255, 255}));
    EXPECT_PRED2(nearColour, at(frame, 30, 12), (cPixel{127, 0, 128, 255}));
}

// The see-through effects take their opacity from the texture factor ("dOPC", its alpha byte),
// times the vertices' alpha: the engine's transparent style.
TEST_F(cEffectPassesDX8Test, OpacityComesFromTheTextureFactor)
{
    cQuad quad(*renderer_, -1, -1, 1, 1, 0xFFFF0000);
    for (const auto& [opacity, expected] :
         {std::pair{0xFF000000u, cPixel{0, 0, 255, 255}}, std::pair{0x7F000000u, cPixel{128, 0, 127, 255}},
          std::pair{0x00000000u, cPixel{255, 0, 0, 255}}})
    {
        cRenderMaterial material = materialOf(9); // "SolidColorAlpha"
        material.dwords["dOPC"] = opacity;
        renderer_->setBackgroundColour(0, 0, 255);
        beginFrame(*renderer_, target_);
        renderer_->draw(nullptr, quad.buffer(), nullptr, material, quad.batches());
        const cPixel drawn = at(readFrame(*renderer_), 20, 12);
        renderer_->present();
        EXPECT_PRED2(nearColour, drawn, expected) << std::hex << opacity;
    }
}

// The stencil flash counts each pixel it draws up and draws only where the count is 0: where two
// of its quads overlap the second adds nothing, while the flash without stencil adds twice.
TEST_F(cEffectPassesDX8Test, StencilFlashDrawsOverlapsOnce)
{
    cQuad left(*renderer_, -1, -1, 0.5f, 1, 0xFFFFFFFF);
    cQuad right(*renderer_, -0.5f, -1, 1, 1, 0xFFFFFFFF);
    auto draw = [&](uint32_t effect)
    {
        cRenderMaterial material = materialOf(effect);
        beginFrame(*renderer_, target_);
        renderer_->draw(nullptr, left.buffer(), nullptr, material, left.batches());
        renderer_->draw(nullptr, right.buffer(), nullptr, material, right.batches());
        std::vector<uint8_t> frame = readFrame(*renderer_);
        renderer_->present();
        return frame;
    };
    const std::vector<uint8_t> stencil = draw(31);
    const cPixel once = at(stencil, 5, 12);
    EXPECT_NE(once, kBlack);
    EXPECT_EQ(at(stencil, 20, 12), once);  // the overlap
    EXPECT_EQ(at(stencil, 35, 12), once);  // the second quad alone
    // The stencil is cleared with every frame: the next frame flashes again.
    EXPECT_EQ(at(draw(31), 20, 12), once);
    // The same flash without the stencil adds where the quads overlap.
    const std::vector<uint8_t> plain = draw(12);
    EXPECT_EQ(at(plain, 5, 12), once);
    EXPECT_NE(at(plain, 20, 12), once);
}

// A quad for the vertex-program test effect: normals towards the viewer, scalars zero.
std::unique_ptr<cQuad> litQuad(cRenderer& renderer, float x0, float x1)
{
    const uint32_t extra = eVertexNormal | eVertexAttribA1 | eVertexAttribB1;
    auto quad = std::make_unique<cQuad>(renderer, x0, -1, x1, 1, 0xFFFFFFFF, false, 0.5f, extra);
    for (uint32_t flag : {uint32_t(eVertexNormal), uint32_t(eVertexAttribA1),
                          uint32_t(eVertexAttribB1)})
    {
        auto* values = static_cast<float*>(quad->buffer()->lock(flag, 0, 0, 3, 0));
        const int count = vertexComponentSize(flag) / 4;
        for (int i = 0; i < 4 * count; ++i)
            values[i] = flag == eVertexNormal && i % 3 == 2 ? 1.0f : 0.0f;
        quad->buffer()->unlock(flag, 0);
    }
    return quad;
}

// Every pass with a vertex program gets constant registers of its own, kept until the device
// has drawn it: many passes in one frame (more than one chunk of room) each show their own
// light, and later frames use the same room again.
TEST_F(cEffectPassesDX8Test, EveryProgramPassKeepsItsOwnConstants)
{
    const std::unique_ptr<cQuad> left = litQuad(*renderer_, -1, 0);
    const std::unique_ptr<cQuad> right = litQuad(*renderer_, 0, 1);
    cRenderMaterial dim = materialOf(10), bright = materialOf(10);
    dim.vectors["vDAT"] = {0, 0, 0.25f, 0};
    bright.vectors["vDAT"] = {0, 0, 0.75f, 0};
    std::size_t chunks = 0;
    for (int frame = 0; frame < 5; ++frame)
    {
        beginFrame(*renderer_, target_);
        for (int i = 0; i < 200; ++i)
        {
            renderer_->draw(nullptr, left->buffer(), nullptr, dim, left->batches());
            renderer_->draw(nullptr, right->buffer(), nullptr, bright, right->batches());
        }
        const std::vector<uint8_t> drawn = readFrame(*renderer_);
        renderer_->present();
        EXPECT_PRED2(nearColour, at(drawn, 10, 12), (cPixel{64, 64, 64, 255})) << frame;
        EXPECT_PRED2(nearColour, at(drawn, 30, 12), (cPixel{191, 191, 191, 255})) << frame;
        // The first frame needs several chunks; the later ones use the room of finished
        // frames again, at most one chunk more (the one a frame shares with the next).
        if (frame == 0)
            chunks = renderer_->constantRing().chunkCount();
        EXPECT_GT(chunks, 1u);
        EXPECT_LE(renderer_->constantRing().chunkCount(), chunks + 1) << frame;
    }
}

// Small quads in a grid, one per effect id, each its own colour; a material as the engine hands
// it over.
class cEffectGrid
{
  public:
    explicit cEffectGrid(cRenderer& renderer)
    {
        for (int id = 0; id < kEffectCount; ++id)
        {
            const float x = -1.0f + 0.25f * float(id % 8);
            const float y = -1.0f + 0.4f * float(id / 8);
            const uint32_t colour = 0x80000000u | uint32_t(id * 6) << 16 |
                                    uint32_t(255 - id * 6) << 8 | uint32_t(id * 37 % 256);
            quads_.push_back(std::make_unique<cQuad>(renderer, x, y, x + 0.3f, y + 0.45f, colour));
        }
    }
    void draw(cRenderer& renderer) const
    {
        for (int id = 0; id < kEffectCount; ++id)
        {
            cRenderMaterial material = materialOf(uint32_t(id));
            material.dwords["dZWriteEnable"] = 0;
            renderer.draw(nullptr, quads_[std::size_t(id)]->buffer(), nullptr, material,
                          quads_[std::size_t(id)]->batches());
        }
    }

  private:
    std::vector<std::unique_ptr<cQuad>> quads_;
};

std::vector<uint8_t> drawGrid(dx8::CD3DApplication& renderer, cRendererTargetHandle* target,
                              const cEffectGrid& grid)
{
    beginFrame(renderer, target);
    grid.draw(renderer);
    std::vector<uint8_t> frame = readFrame(renderer);
    renderer.present();
    return frame;
}

// Every effect's passes are drawn with pipelines made on first use and kept: a warm frame makes
// none, and draws the same picture.
TEST_F(cEffectPassesDX8Test, AWarmFrameMakesNoPipeline)
{
    // The pipelines made ahead are all there first: the count changes with the draws alone.
    renderer_->pipelineWarmer().wait();
    const cEffectGrid grid(*renderer_);
    const std::vector<uint8_t> first = drawGrid(*renderer_, target_, grid);
    const std::size_t made = renderer_->pipelines().size();
    // Blending, alpha tests, wire frames: far more than one state among the 40 effects.
    EXPECT_GT(made, 5u);
    const std::vector<uint8_t> second = drawGrid(*renderer_, target_, grid);
    EXPECT_EQ(renderer_->pipelines().size(), made);
    EXPECT_EQ(second, first);
    EXPECT_GT(pixelsOtherThan(first, kPitch, kWidth, kHeight, kBlack), kWidth * kHeight / 2);
}

// Two renderers, one after the other, draw the same bytes.
TEST_F(cEffectPassesDX8Test, TwoRunsDrawTheSameBytes)
{
    std::vector<uint8_t> runs[2];
    for (std::vector<uint8_t>& run : runs)
    {
        cKeepingCallback callback;
        cRendererTargetHandle* target = nullptr;
        cRendererOwner renderer = makeRenderer(callback, kWidth, kHeight, &target);
        ASSERT_NE(renderer, nullptr) << callback.text();
        {
            const cEffectGrid grid(*renderer); // its buffers go before their renderer
            run = drawGrid(*renderer, target, grid);
        }
        renderer.reset();
        EXPECT_EQ(validationLines(callback.text()), "");
    }
    EXPECT_EQ(runs[0], runs[1]);
}

// An effect drawn after any other draws what it draws alone: depth, blend, cull, alpha-test and
// stencil states never carry over. The other effect draws on the left, the one looked at on
// the right.
TEST_F(cEffectPassesDX8Test, AnEffectAfterAnotherDrawsAsAlone)
{
    cQuad left(*renderer_, -1, -1, -0.1f, 1, 0xFF20C040);
    cQuad right(*renderer_, 0.1f, -1, 1, 1, 0xC0A04080);
    auto rightHalf = [](const std::vector<uint8_t>& frame)
    {
        std::vector<uint8_t> half;
        for (int y = 0; y < kHeight; ++y)
            half.insert(half.end(), frame.begin() + y * kPitch + kPitch / 2,
                        frame.begin() + (y + 1) * kPitch);
        return half;
    };
    // The plain opaque effect, a blended one, the alpha map's two passes and the stencil flash.
    for (uint32_t looked : {0u, 9u, 6u, 31u})
    {
        cRenderMaterial material = materialOf(looked);
        beginFrame(*renderer_, target_);
        renderer_->draw(nullptr, right.buffer(), nullptr, material, right.batches());
        const std::vector<uint8_t> alone = rightHalf(readFrame(*renderer_));
        renderer_->present();
        for (int before = 0; before < kEffectCount; ++before)
        {
            cRenderMaterial other = materialOf(uint32_t(before));
            beginFrame(*renderer_, target_);
            renderer_->draw(nullptr, left.buffer(), nullptr, other, left.batches());
            renderer_->draw(nullptr, right.buffer(), nullptr, material, right.batches());
            const std::vector<uint8_t> after = rightHalf(readFrame(*renderer_));
            renderer_->present();
            ASSERT_EQ(after, alone) << "effect " << looked << " after effect " << before;
        }
    }
}

// Ids outside the table draw nothing and are not valid.
TEST_F(cEffectPassesDX8Test, EffectsOutsideTheTableDrawNothing)
{
    cQuad quad(*renderer_, -1, -1, 1, 1, 0xFFFFFFFF);
    beginFrame(*renderer_, target_);
    for (uint32_t id : {uint32_t(kEffectCount), 77u, 0xFFFFFFFFu})
    {
        EXPECT_FALSE(renderer_->isEffectValid(int(id)));
        cRenderMaterial material = materialOf(id);
        renderer_->draw(nullptr, quad.buffer(), nullptr, material, quad.batches());
    }
    const std::vector<uint8_t> frame = readFrame(*renderer_);
    renderer_->present();
    EXPECT_EQ(pixelsOtherThan(frame, kPitch, kWidth, kHeight, kBlack), 0);
    EXPECT_TRUE(renderer_->isEffectValid(0));
    EXPECT_FALSE(renderer_->isEffectValid(-1));
}

} // namespace
} // namespace qelt::testing
