// The progress receiver of a scene load and the progress screen.
#include "viewer/loading_progress.h"

#include "core/matrix.h"
#include "platform/window/window.h"
#include "render/renderer_handle.h"
#include "render/renderer_loader.h"
#include "render/texture_manager.h"
#include "scene/scene_events.h"
#include "viewer/loading_picture.h"
#include "viewer/screen_quad.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace qelt
{
namespace
{

// Where the bar lies on the screen, for a full bar.
cMatrix4f barPlacement()
{
    cMatrix4f m = cMatrix4f::identity();
    // The bit patterns fix exact floats; m(0,0) and m(1,1) scale the quad's x and y, and m(3,0)
    // and m(3,1) offset it.
    m(0, 0) = std::bit_cast<float>(0x3F83851Fu);
    m(1, 1) = std::bit_cast<float>(0xBDAAAAABu);
    m(3, 0) = std::bit_cast<float>(0xBE2B851Fu);
    m(3, 1) = std::bit_cast<float>(0x3F35C28Fu);
    return m;
}

} // namespace

cLoadingProgress::cLoadingProgress(std::function<platform::WindowHandle()> viewWindow)
    : viewWindow_(std::move(viewWindow))
{
    picture_.effect = 17; // "UI"
    bar_.effect = 5;      // "SolidFixedColor"
    // Both sinks refer to *this, so the destructor detaches them before the object goes.
    attachSink("Renderer.Restore", restoreSink_);
    attachSink("Renderer.Invalidate", invalidateSink_);
}

cLoadingProgress::~cLoadingProgress()
{
    detachSink("Renderer.Restore", restoreSink_);
    detachSink("Renderer.Invalidate", invalidateSink_);
}

void cLoadingProgress::setValue(float value)
{
    value_ = value;
    // A total of 0, below 0 or NaN fails this test: the value is kept, but no fraction or repaint
    // follows.
    if (!(total_ > 0))
        return;
    // An infinite or NaN ratio gives 0; any other ratio is clamped, so 1500 of 1000 shows as 1.
    fraction_ = std::isfinite(value / total_) ? std::clamp(value / total_, 0.0f, 1.0f) : 0.0f;
    // At most 256 repaints for a whole load: the view thread draws the picture.
    while (shown_ < value_ && repaints_ < 256)
    {
        // Example: with total 1000 and value 10, shown_ goes 0, 3.90625, 7.8125, 11.71875, which
        // makes three repaint requests.
        shown_ += total_ / 256;
        ++repaints_;
        platform::invalidateWindow(viewWindow_(), false);
    }
}

float cLoadingProgress::fraction() const
{
    return fraction_.load();
}

void cLoadingProgress::restore()
{
    cRenderer* renderer = currentRenderer();
    if (renderer == nullptr)
        return;
    picture_.resolveTextures(*renderer);
    picture_.dwords["dRef"] = 0;
    if (cTextureManager* textures = renderer->textureManager())
        picture_.textures["tBAS"].handle =
            textures->createFromPixels("loading", loadingPicture().data(), kLoadingPictureWidth,
                                       kLoadingPictureHeight, kLoadingPictureWidth * 4, true);
    bar_.resolveTextures(*renderer);
    bar_.dwords["dFIX"] = 0;
    // quad_ is set last, and draw returns while it is empty, so nothing is drawn before restore or
    // after invalidate.
    quad_ = makeScreenQuad(*renderer);
}

void cLoadingProgress::invalidate()
{
    picture_.releaseTextures();
    picture_.textures.clear();
    bar_.releaseTextures();
    quad_.reset();
}

void cLoadingProgress::draw()
{
    cRenderer* renderer = currentRenderer();
    if (renderer == nullptr || !quad_)
        return;
    renderer->beginScene(renderer->target(0));
    const cMatrix4f identity = cMatrix4f::identity();
    renderer->setTransform(cRenderer::TransformProjection, identity.m);
    renderer->setTransform(cRenderer::TransformView, identity.m);
    renderer->setBackgroundColour(231, 228, 207);
    // Scaling comes first, then the translation: 0 maps to -1 and 1 maps to 1, which stretches a
    // 0..1 quad over the whole target.
    const cMatrix4f screen = scalingMatrix({2, 2, 1}) * translationMatrix({-1, -1, 0});
    renderer->setTransform(cRenderer::TransformWorld, screen.m);
    renderer->draw(nullptr, quad_.get(), nullptr, picture_, kScreenQuadBatches);
    // The fraction scales x before the placement, so the bar grows from its left end. It is drawn
    // after the picture, so it lies on top.
    const cMatrix4f bar = scalingMatrix({fraction(), 1, 1}) * barPlacement();
    renderer->setTransform(cRenderer::TransformWorld, bar.m);
    renderer->draw(nullptr, quad_.get(), nullptr, bar_, kScreenQuadBatches);
    renderer->present();
}

} // namespace qelt
