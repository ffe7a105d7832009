// The pop-up picture segment: its picture name, the shared list quad, and closing on a key.
#include "scene/popup_picture.h"

#include "platform/path.h"
#include "render/render_context.h"
#include "render/renderer.h"
#include "render/renderer_loader.h"
#include "scene/index.h"
#include "scene/scene.h"
#include "scene/scene_events.h"
#include "scene/screen_quads.h"

namespace qelt
{

// The picture is named through pictureName, so a given path that does not exist still resolves by
// its stem and extension. Textures resolve at once only when a renderer is current; otherwise
// "Renderer.Restore" loads them later through loadTextures.
cOverlaySegment::cOverlaySegment(const std::string& fileName, bool closeOnKey)
    : cSegment(fileName), closeOnKey(closeOnKey)
{
    renderMaterial.effect = 19; // "SolidTexture"
    renderMaterial.textures["tBAS"].textureName = pictureName(fileName);
    loadTextures();
    cSegment::setEnabled(true);
    // The bounds cover the whole x–z plane at zero height, and the changed flag makes the new
    // bounds be taken up.
    localBounds_ = {{-1e30f, 0, -1e30f}, {1e30f, 0, 1e30f}};
    flags_ |= eSegmentBoundsChanged;
    // Each sink attached here is detached in the destructor, since the sinks are members and must
    // stop receiving before the object is gone.
    attachSink("Key", keySink_);
    attachSink("Renderer.Invalidate", invalidateSink_);
    attachSink("Renderer.Restore", restoreSink_);
}

cOverlaySegment::~cOverlaySegment()
{
    detachSink("Key", keySink_);
    detachSink("Renderer.Invalidate", invalidateSink_);
    detachSink("Renderer.Restore", restoreSink_);
}

// Example: "C:\pics\photo.v2.png", not found as given, is cut after the last '\' to
// "photo.v2.png"; the stem runs to the first dot ("photo") and the extension from the last dot
// ("png"), giving "photo.png". The stem is capped at 259 characters and the extension at 32; a
// name with no dot keeps its whole stem and gets a lone trailing dot.
std::string cOverlaySegment::pictureName(const std::string& fileName)
{
    if (platform::pathExists(fileName))
        return fileName;
    const std::size_t slash = fileName.find_last_of("/:\\");
    const std::string part = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    const std::size_t firstDot = part.find('.');
    const std::size_t lastDot = part.rfind('.');
    const std::string stem = part.substr(0, std::min<std::size_t>(firstDot, 259));
    const std::string extension =
        lastDot == std::string::npos ? std::string() : part.substr(lastDot + 1, 32);
    return stem + "." + extension;
}

cIndex* cOverlaySegment::getIndex()
{
    // Null when the segment belongs to no scene.
    return scene() ? scene()->visibilityIndex() : nullptr;
}

// The scene's overlay reference may be the last one: this segment holds itself until the
// handler is done, so it is destroyed only after it stops touching its own members.
void cOverlaySegment::keyPressed()
{
    if (!closeOnKey)
        return;
    cScene* current = currentScene();
    if (current == nullptr)
        return;
    const cRef<cOverlaySegment> self(this);
    // An overlay that is not the scene's current overlay is just taken off its parent.
    if (current->overlay() == this)
        current->setOverlay(nullptr);
    else if (parent() != nullptr)
        parent()->removeChild(this);
}

void cOverlaySegment::releaseTextures()
{
    renderMaterial.releaseTextures();
}

void cOverlaySegment::loadTextures()
{
    if (cRenderer* renderer = currentRenderer())
        renderMaterial.resolveTextures(*renderer);
}

void cOverlaySegment::render(cRenderContext& context)
{
    if (context.pass != eRenderPassScreen)
        return;
    cRenderer* renderer = currentRenderer();
    cScreenQuads& quads = screenQuads();
    if (renderer == nullptr || quads.listQuad() == nullptr)
        return;
    // Identity world, view and projection transforms, so the shared list quad is drawn in its own
    // coordinates.
    const cMatrix4f identity = cMatrix4f::identity();
    renderer->setTransform(cRenderer::TransformWorld, identity.m);
    renderer->setTransform(cRenderer::TransformView, identity.m);
    renderer->setTransform(cRenderer::TransformProjection, identity.m);
    renderer->draw(&context, quads.listQuad(), nullptr, renderMaterial, quads.listBatch());
}

} // namespace qelt
