// The overlay segment: the shared fan quad drawn with the segment's material and transform.
#include "scene/segment_overlay.h"

#include "core/component_type.h"
#include "render/render_context.h"
#include "render/renderer.h"
#include "render/renderer_loader.h"
#include "scene/index.h"
#include "scene/scene.h"
#include "scene/scene_events.h"
#include "scene/screen_quads.h"
#include "scene/segment_camera.h"

namespace qelt
{
namespace
{
// Asking for the type during static initialisation builds the type object before any overlay is
// made.
[[maybe_unused]] const cComponentType& registered = cSegmentOverlay::staticType();
} // namespace

cSegmentOverlay::cSegmentOverlay(std::string name) : cSegment(std::move(name))
{
    renderMaterial.effect = 17; // "UI"
    cSegment::setEnabled(true);
    // These flat bounds reach over the whole x-z plane at height 0. They are marked as changed so
    // the new bounds are taken up.
    localBounds_ = {{-1e30f, 0, -1e30f}, {1e30f, 0, 1e30f}};
    flags_ |= eSegmentBoundsChanged;
    // The renderer events drop and re-resolve the material's textures. The destructor detaches
    // both sinks so that no event reaches a destroyed overlay.
    attachSink("Renderer.Invalidate", invalidateSink_);
    attachSink("Renderer.Restore", restoreSink_);
}

cSegmentOverlay::~cSegmentOverlay()
{
    detachSink("Renderer.Invalidate", invalidateSink_);
    detachSink("Renderer.Restore", restoreSink_);
}

cComponentType& cSegmentOverlay::staticType()
{
    static cComponentType type("Overlay", &cSegment::staticType(),
                               &createComponentOf<cSegmentOverlay>);
    return type;
}

const cComponentType& cSegmentOverlay::getType() const
{
    return staticType();
}

cIndex* cSegmentOverlay::getIndex()
{
    // Returns null when the segment is in no scene; otherwise overlays are filed in the scene's
    // visibility index.
    return scene() ? scene()->visibilityIndex() : nullptr;
}

void cSegmentOverlay::releaseTextures()
{
    renderMaterial.releaseTextures();
}

void cSegmentOverlay::loadTextures()
{
    // Nothing is resolved without a current renderer, but render resolves the textures again
    // before each draw.
    if (cRenderer* renderer = currentRenderer())
        renderMaterial.resolveTextures(*renderer);
}

void cSegmentOverlay::render(cRenderContext& context)
{
    if (context.pass != eRenderPassScreen)
        return;
    cRenderer* renderer = currentRenderer();
    cScreenQuads& quads = screenQuads();
    if (renderer == nullptr || quads.fanQuad() == nullptr)
        return;
    renderMaterial.resolveTextures(*renderer);
    const cMatrix4f identity = cMatrix4f::identity();
    // The projection is the screen matrix and the view is identity, so the local transform places
    // the quad directly in the space that screenMatrix maps.
    renderer->setTransform(cRenderer::TransformProjection, screenMatrix.m);
    renderer->setTransform(cRenderer::TransformView, identity.m);
    renderer->setTransform(cRenderer::TransformWorld, transform_.m);
    renderer->draw(nullptr, quads.fanQuad(), nullptr, renderMaterial, quads.fanBatch());
    // The camera's projection and view are put back for later draws. Without a camera, the screen
    // and identity matrices stay set.
    if (context.camera != nullptr)
    {
        renderer->setTransform(cRenderer::TransformProjection, context.camera->projection().m);
        renderer->setTransform(cRenderer::TransformView, context.camera->view().m);
    }
}

} // namespace qelt
