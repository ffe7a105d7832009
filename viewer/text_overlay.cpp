// A text panel over the view: the lines drawn into a picture when they change, shown on a quad.
#include "viewer/text_overlay.h"

#include "core/matrix.h"
#include "platform/window/text_picture.h"
#include "render/renderer.h"
#include "render/renderer_handle.h"
#include "render/renderer_loader.h"
#include "render/texture_manager.h"
#include "viewer/screen_quad.h"

#include <algorithm>
#include <utility>

namespace qelt
{
namespace
{

constexpr int kFontPixels = 14;
constexpr int kMargin = 12; // between the panel and the view's edges, in pixels

} // namespace

cTextOverlay::cTextOverlay(const char* textureName, Corner corner)
    : textureName_(textureName), corner_(corner)
{
    picture_.effect = 17; // "UI": over everything, with the picture's alpha
}

cTextOverlay::~cTextOverlay()
{
    release();
}

void cTextOverlay::setLines(std::vector<std::string> lines)
{
    if (lines == lines_)
        return;
    lines_ = std::move(lines);
    stale_ = true;
}

// The quad is kept; the picture is made again from the lines.
bool cTextOverlay::make()
{
    cRenderer* renderer = currentRenderer();
    cTextureManager* textures = renderer != nullptr ? renderer->textureManager() : nullptr;
    if (textures == nullptr)
        return false;
    const platform::cTextPicture text = platform::drawTextPicture(lines_, kFontPixels);
    if (text.pixels.empty())
        return false;
    picture_.releaseTextures();
    picture_.textures.clear();
    picture_.resolveTextures(*renderer);
    picture_.dwords["dRef"] = 0;
    picture_.textures["tBAS"].handle = textures->createFromPixels(
        textureName_, text.pixels.data(), text.width, text.height, text.width * 4, true);
    if (!quad_)
        quad_ = makeScreenQuad(*renderer);
    if (!quad_ || !picture_.textures["tBAS"].handle)
    {
        release();
        return false;
    }
    width_ = text.width;
    height_ = text.height;
    stale_ = false;
    return true;
}

void cTextOverlay::release()
{
    picture_.releaseTextures();
    picture_.textures.clear();
    quad_.reset();
    stale_ = true;
}

void cTextOverlay::draw(int viewWidth, int viewHeight)
{
    cRenderer* renderer = currentRenderer();
    if (renderer == nullptr || viewWidth <= 2 * kMargin || viewHeight <= 2 * kMargin ||
        ((stale_ || !quad_) && !make()))
        return;
    // Pixel for pixel when it fits, else scaled down as a whole.
    const float scale = std::min({1.0f, float(viewWidth - 2 * kMargin) / float(width_),
                                  float(viewHeight - 2 * kMargin) / float(height_)});
    const float width = 2.0f * float(width_) * scale / float(viewWidth);
    const float height = 2.0f * float(height_) * scale / float(viewHeight);
    const float marginX = 2.0f * kMargin / float(viewWidth);
    const float left = corner_ == Corner::UpperLeft ? -1.0f + marginX : 1.0f - marginX - width;
    const float top = 1.0f - 2.0f * kMargin / float(viewHeight);
    const cMatrix4f identity = cMatrix4f::identity();
    renderer->setTransform(cRenderer::TransformProjection, identity.m);
    renderer->setTransform(cRenderer::TransformView, identity.m);
    const cMatrix4f place =
        scalingMatrix({width, height, 1}) * translationMatrix({left, top - height, 0});
    renderer->setTransform(cRenderer::TransformWorld, place.m);
    renderer->draw(nullptr, quad_.get(), nullptr, picture_, kScreenQuadBatches);
}

} // namespace qelt
