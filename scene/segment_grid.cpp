// The grid segment: one shared line buffer and render material for every grid, drawn twice (the
// second time turned by a quarter) at a scale that grows by tens with the camera's distance.
#include "scene/segment_grid.h"

#include "core/component_type.h"
#include "core/event_sink.h"
#include "render/render_context.h"
#include "render/render_material.h"
#include "render/renderer.h"
#include "render/renderer_handle.h"
#include "render/renderer_loader.h"
#include "scene/index.h"
#include "scene/scene.h"
#include "scene/scene_events.h"
#include "scene/segment_camera.h"

#include <cmath>
#include <numbers>

namespace qelt
{
namespace
{
// Reading the type at static initialisation registers "Grid" before any scene asks for it by name.
[[maybe_unused]] const cComponentType& registered = cSegmentGrid::staticType();

constexpr int N = cSegmentGrid::kLines;

// What all grids share, from the first grid draw to the end of the program; the buffer follows
// the renderer's invalidate and restore events. View thread only.
class cGridResources
{
  public:
    // The sinks make "Renderer.Invalidate" drop the buffer and "Renderer.Restore" build it again.
    cGridResources()
    {
        material.effect = 2; // "WireFrameVertexColor"
        attachSink("Renderer.Invalidate", invalidate_);
        attachSink("Renderer.Restore", restore_);
    }

    void release() { buffer.reset(); }

    void build()
    {
        // The old buffer is dropped first, so an early return leaves none, and render tries to
        // build again on its next call.
        buffer.reset();
        cRenderer* renderer = currentRenderer();
        if (renderer == nullptr)
            return;
        const std::vector<cVertexRange> ranges{{0, 4 * N + 1}};
        cRef<cRendererVBHandle> made(
            renderer->createVertexBuffer(eVertexPosition | eVertexColour, 0, ranges, false));
        if (!made)
            return;
        // Positions take three floats per vertex and colours one word; lines are written only if
        // both streams locked, and each stream that did lock is unlocked.
        auto* positions = static_cast<float*>(made->lock(eVertexPosition, 0, 0, 4 * N + 1, 1));
        auto* colours = static_cast<uint32_t*>(made->lock(eVertexColour, 0, 0, 4 * N + 1, 1));
        if (positions != nullptr && colours != nullptr)
        {
            int v = 0;
            // Each call adds one line of two vertices at x, from y = N-1 to y = 1-N; with N = 50
            // that is 49 to -49.
            const auto line = [&](float x, uint32_t colour)
            {
                for (float y : {float(N - 1), float(1 - N)})
                {
                    positions[3 * v] = x;
                    positions[3 * v + 1] = y;
                    positions[3 * v + 2] = 0;
                    colours[v++] = colour;
                }
            };
            // The centre line comes first, then a pair at -i and i for each i; every
            // kMajorPeriod-th pair, such as i = 10 and 20, gets the brighter colour, which makes 1
            // + 2 × 49 = 99 lines.
            line(0, 0xFFFFFFFFu);
            for (int i = 1; i < N; ++i)
            {
                const uint32_t colour =
                    i % cSegmentGrid::kMajorPeriod == 0 ? 0xA0A0A0A0u : 0x80808080u;
                line(float(-i), colour);
                line(float(i), colour);
            }
            // Vertices past the last line are zeroed.
            for (; v < 4 * N + 2; ++v)
            {
                positions[3 * v] = positions[3 * v + 1] = positions[3 * v + 2] = 0;
                colours[v] = 0;
            }
        }
        if (positions != nullptr)
            made->unlock(eVertexPosition, 0);
        if (colours != nullptr)
            made->unlock(eVertexColour, 0);
        // The buffer is published only after both streams are unlocked.
        buffer = made;
    }

    cRenderMaterial material;
    cRef<cRendererVBHandle> buffer;
    // One line-list batch of 2N-1 lines, matching the lines written by build.
    const std::vector<cPrimitiveBatch> batches{{cPrimitiveBatch::LineList, 0, 0, 2 * N - 1}};

  private:
    cEventSinkMember<cGridResources> invalidate_{*this, &cGridResources::release};
    cEventSinkMember<cGridResources> restore_{*this, &cGridResources::build};
};

cGridResources& gridResources()
{
    // The shared object is never deleted, so it and its sinks outlive every grid; it is made on
    // the first draw.
    static cGridResources* resources = new cGridResources; // kept to the end of the program
    return *resources;
}

} // namespace

cSegmentGrid::cSegmentGrid(std::string name) : cSegment(std::move(name))
{
    cSegment::setEnabled(true);
    // The bounds are unbounded in x and z with zero height, so culling does not drop the grid; the
    // flag asks the next update to recompute world bounds.
    localBounds_ = {{-1e30f, 0, -1e30f}, {1e30f, 0, 1e30f}};
    flags_ |= eSegmentBoundsChanged;
}

cComponentType& cSegmentGrid::staticType()
{
    static cComponentType type("Grid", &cSegment::staticType(), &createComponentOf<cSegmentGrid>);
    return type;
}

const cComponentType& cSegmentGrid::getType() const
{
    return staticType();
}

void cSegmentGrid::serialise(cStream& stream)
{
    cSegment::serialise(stream);
    // Spacing, then subdivisions, which is also the order of loading.
    stream.io(spacing).io(subdivisions);
}

cIndex* cSegmentGrid::getIndex()
{
    return scene() ? scene()->visibilityIndex() : nullptr;
}

// A spacing that is not a positive finite number is taken as 1; the loop ends at float's range.
float cSegmentGrid::scaleFor(float distance) const
{
    // Example with spacing 1 and distance 600: 50.5 < 600 gives 10, 505 < 600 gives 100, and 5050
    // is not below 600, so the result is 100.
    float s = std::isfinite(spacing) && spacing > 0 ? spacing : 1.0f;
    // The cap of 64 steps and the finiteness check both end the loop for huge or infinite
    // distances.
    for (int step = 0; step < 64 && s * (4 * N + 2) * 0.25f < distance; ++step)
    {
        if (!std::isfinite(s * 10.0f))
            break;
        s *= 10.0f;
    }
    return s;
}

void cSegmentGrid::render(cRenderContext& context)
{
    // Only the first pass draws, and the scale needs a camera.
    if (context.pass != eRenderPassFirst || context.camera == nullptr)
        return;
    cRenderer* renderer = currentRenderer();
    if (renderer == nullptr)
        return;
    cGridResources& shared = gridResources();
    if (!shared.buffer)
        shared.build();
    if (!shared.buffer)
        return;
    // The distance is the length of the camera's translation, that is from the world origin.
    const float s = scaleFor(length(translationOf(context.camera->worldTransform())));
    const cMatrix4f scale = scalingMatrix({s, s, s});
    renderer->setTransform(cRenderer::TransformWorld, scale.m);
    renderer->draw(&context, shared.buffer.get(), nullptr, shared.material, shared.batches);
    // The turn is a quarter rotation in the x-y plane; the second draw of the same buffer makes
    // the lines along y into lines along x.
    cMatrix4f turn = cMatrix4f::identity();
    const float c = std::cos(std::numbers::pi_v<float> / 2),
                sn = std::sin(std::numbers::pi_v<float> / 2);
    turn(0, 0) = c;
    turn(0, 1) = sn;
    turn(1, 0) = -sn;
    turn(1, 1) = c;
    const cMatrix4f turned = scale * turn;
    renderer->setTransform(cRenderer::TransformWorld, turned.m);
    renderer->draw(&context, shared.buffer.get(), nullptr, shared.material, shared.batches);
}

} // namespace qelt
