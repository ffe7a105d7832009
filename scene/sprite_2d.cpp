// The 2D sprite pictures: stored form, textures, and the choice and draw of one picture.
#include "scene/sprite_2d.h"

#include "core/component_type.h"
#include "core/file_memory.h"
#include "core/stream.h"
#include "render/render_context.h"
#include "render/render_material.h"
#include "render/renderer.h"
#include "render/renderer_loader.h"
#include "render/texture_manager.h"
#include "scene/scene_events.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qelt
{
namespace
{
[[maybe_unused]] const cComponentType& registered = c2Dsprite::staticType();

// The quad and the two materials every sprite shares; kept to the end of the program.
class cSpriteResources
{
  public:
    // Each shared material gets its effect once. The sinks then follow the renderer so the quad
    // and textures are dropped and rebuilt with it.
    cSpriteResources()
    {
        single.effect = 15;  // "Billboard"
        blended.effect = 16; // "BlendBillboard"
        attachSink("Renderer.Invalidate", invalidate_);
        attachSink("Renderer.Restore", restore_);
    }
    // Every handle of the renderer that goes: the materials keep the last sprite's textures.
    void release()
    {
        quad.reset();
        single.releaseTextures();
        blended.releaseTextures();
    }
    void build()
    {
        // The old quad goes first, so a missing renderer or a failed buffer leaves quad null. Draw
        // takes a null quad as a reason to build again.
        quad.reset();
        cRenderer* renderer = currentRenderer();
        if (renderer == nullptr)
            return;
        cRef<cRendererVBHandle> made(
            renderer->createVertexBuffer(eVertexPosition | eVertexTex0, 0, {{0, 3}}, false));
        if (!made)
            return;
        // Four corners of a quad one unit wide, centred on x and standing from z 0 to z 1 in the y
        // 0 plane. The texture's v runs from 1 at the bottom edge to 0 at the top.
        static constexpr float kPositions[12] = {-0.5f, 0, 0, 0.5f, 0, 0, 0.5f, 0, 1, -0.5f, 0, 1};
        static constexpr float kCoords[8] = {0, 1, 1, 1, 1, 0, 0, 0};
        if (auto* p = static_cast<float*>(made->lock(eVertexPosition, 0, 0, 3, 0)))
        {
            std::memcpy(p, kPositions, sizeof kPositions);
            made->unlock(eVertexPosition, 0);
        }
        if (auto* t = static_cast<float*>(made->lock(eVertexTex0, 0, 0, 3, 0)))
        {
            std::memcpy(t, kCoords, sizeof kCoords);
            made->unlock(eVertexTex0, 0);
        }
        // The quad is published only after both streams are filled.
        quad = made;
    }

    cRef<cRendererVBHandle> quad;
    cRenderMaterial single;
    cRenderMaterial blended;
    // One triangle-fan batch over the quad, shared by every sprite draw.
    const std::vector<cPrimitiveBatch> batches{{cPrimitiveBatch::TriangleFan, 0, 0, 2}};

  private:
    cEventSinkMember<cSpriteResources> invalidate_{*this, &cSpriteResources::release};
    cEventSinkMember<cSpriteResources> restore_{*this, &cSpriteResources::build};
};

cSpriteResources& spriteResources()
{
    // This is built on the first call, and its sinks attach only then, so renderer events before
    // it are not seen. Draw builds the quad whenever it is missing.
    static cSpriteResources* resources = new cSpriteResources; // kept to the end of the program
    return *resources;
}

// An index from a float, clamped to [0, count - 1] before the conversion so it is always defined.
int clampedIndex(float value, int count)
{
    // NaN fails this test and gives 0, as do 0 and negatives. With count 5, 7.9 gives 4 and 2.7
    // gives 2. Callers pass a count above 0.
    if (!(value > 0))
        return 0;
    if (value >= float(count - 1))
        return count - 1;
    return static_cast<int>(value);
}

} // namespace

c2Dsprite::c2Dsprite(std::string name) : cComponent(std::move(name))
{
    attachSink("Renderer.Invalidate", invalidateSink_);
    attachSink("Renderer.Restore", restoreSink_);
}

c2Dsprite::~c2Dsprite()
{
    detachSink("Renderer.Invalidate", invalidateSink_);
    detachSink("Renderer.Restore", restoreSink_);
}

cComponentType& c2Dsprite::staticType()
{
    static cComponentType type("2Dsprite", &cComponent::staticType(),
                               &createComponentOf<c2Dsprite>);
    return type;
}

const cComponentType& c2Dsprite::getType() const
{
    return staticType();
}

// Counts are checked against the bytes left by the reader before anything is allocated.
void c2Dsprite::serialise(cStream& stream)
{
    cComponent::serialise(stream);
    const bool loading = stream.isLoading();
    // One path serves both directions: writing takes the counts from the lists, and reading takes
    // them from the stream.
    uint32_t frameCount = loading ? stream.readCount() : uint32_t(frames.size());
    if (!loading)
        stream.writeCount(frameCount);
    // A reader grows the lists as the data comes, so a hostile count costs only what is there.
    if (loading)
        frames.clear();
    for (uint32_t f = 0; f < frameCount; ++f)
    {
        if (loading)
            frames.emplace_back();
        std::vector<c2DspriteView>& frame = frames[f];
        uint32_t viewCount = loading ? stream.readCount() : uint32_t(frame.size());
        if (!loading)
            stream.writeCount(viewCount);
        for (uint32_t v = 0; v < viewCount; ++v)
        {
            if (loading)
                frame.emplace_back();
            c2DspriteView& view = frame[v];
            uint32_t bytes = loading ? stream.readCount() : uint32_t(view.file.size());
            if (!loading)
                stream.writeCount(bytes);
            if (loading)
                view.file.assign(bytes, 0);
            for (uint8_t& b : view.file)
                stream.io(b);
            // A failed read stops the views here and the frames below, but each list's end is
            // still passed.
            if (stream.failed())
                break;
        }
        stream.endList();
        if (stream.failed())
            break;
    }
    stream.endList();
    // The stored order is width, rate, stride, which differs from the order of the members.
    stream.io(width_).io(rate_).io(stride_);
    // A failed load leaves no frames, so choose and draw see an empty sprite.
    if (loading && stream.failed())
        frames.clear();
}

void c2Dsprite::makeTextures()
{
    cRenderer* renderer = currentRenderer();
    cTextureManager* textures = renderer != nullptr ? renderer->textureManager() : nullptr;
    for (auto& frame : frames)
        for (c2DspriteView& view : frame)
        {
            // Every old handle goes first. Views without file bytes, or without a texture manager,
            // stay null.
            view.texture.reset();
            if (textures == nullptr || view.file.empty())
                continue;
            cFileMemory file(view.file.data(), view.file.size());
            view.texture.reset(textures->createFromMemoryFile(nullptr, &file));
        }
}

void c2Dsprite::releaseTextures()
{
    for (auto& frame : frames)
        for (c2DspriteView& view : frame)
            view.texture.reset();
}

// The frame comes first so that the view count is that frame's own; non-finite angles and
// phases count as 0 and every index is clamped.
c2DspriteChoice c2Dsprite::choose(float angle, float phase, uint32_t tint, bool blendViews) const
{
    c2DspriteChoice choice;
    // With no frames, frame stays at -1, which draw takes as nothing to draw.
    if (frames.empty())
        return choice;
    if (!std::isfinite(angle))
        angle = 0;
    if (!std::isfinite(phase))
        phase = 0;
    const int frameCount = static_cast<int>(frames.size());
    // With 4 frames, phase 0.5 gives frame 2. Phase 1.0 would give 4 and is clamped to 3, and a
    // negative phase gives 0.
    const int frame = clampedIndex(std::trunc(phase * float(frameCount)), frameCount);
    const int n = static_cast<int>(frames[frame].size());
    // A frame with no views draws nothing, even if other frames have views.
    if (n == 0)
        return choice;
    const float a = angle * float(n) * 0.15915495f;
    // If a comes to 2.25, whole is 2 and picks view 2, while frac 0.25 is the blend towards the
    // next view. A negative a such as -0.5 floors to -1 and clamps to view 0.
    const float whole = std::floor(a);
    const float frac = a - whole;
    choice.frame = frame;
    choice.view = clampedIndex(whole, n);
    choice.tint = tint;
    if (blendViews && frac != 0)
    {
        // The last view blends with view 0, wrapping round.
        choice.nextView = choice.view + 1 < n ? choice.view + 1 : 0;
        // A frac of 0.25 gives 63.75, which is truncated to a weight of 63.
        const uint32_t weight = static_cast<uint32_t>(std::clamp(frac * 255.0f, 0.0f, 255.0f));
        choice.tint = (tint & 0x00FFFFFFu) | (((tint >> 24) & weight) << 24);
    }
    return choice;
}

void c2Dsprite::draw(cRenderContext& context, float angle, float phase, const cMatrix4f& matrix,
                     cPaletteHandle* palette, uint32_t tint, bool blendViews)
{
    const c2DspriteChoice choice = choose(angle, phase, tint, blendViews);
    if (choice.frame < 0)
        return;
    cRenderer* renderer = currentRenderer();
    if (renderer == nullptr)
        return;
    cSpriteResources& shared = spriteResources();
    // The quad is built on demand, and the draw is skipped when the renderer gives no buffer.
    if (!shared.quad)
        shared.build();
    if (!shared.quad)
        return;
    renderer->setTransform(cRenderer::TransformWorld, matrix.m);
    context.transform = matrix;
    const std::vector<c2DspriteView>& views = frames[choice.frame];
    // Both materials are shared by all sprites, so each draw writes its own textures, palette and
    // tint into them first. tBAS2 is set only on the blended material.
    cRenderMaterial& material = choice.nextView >= 0 ? shared.blended : shared.single;
    if (choice.nextView >= 0)
        material.textures["tBAS2"].handle = views[choice.nextView].texture;
    material.palette = palette;
    // Alpha from the source is switched off again without a palette, because the shared material
    // would otherwise keep the last draw's value.
    material.alphaFromSource = palette != nullptr ? 1 : 0;
    material.textures["tBAS"].handle = views[choice.view].texture;
    material.dwords["dFIX"] = choice.tint;
    renderer->draw(&context, shared.quad.get(), nullptr, material, shared.batches);
}

} // namespace qelt
