// The help panel: the key list drawn into a picture once, shown on a quad in screen space.
#include "viewer/help_overlay.h"

#include "core/matrix.h"
#include "platform/window/text_picture.h"
#include "render/renderer.h"
#include "render/renderer_handle.h"
#include "render/renderer_loader.h"
#include "render/texture_manager.h"
#include "viewer/key_help.h"
#include "viewer/screen_quad.h"

#include <algorithm>
#include <string>
#include <vector>

namespace qelt
{
namespace
{

constexpr int kFontPixels = 14;
constexpr int kMargin = 12; // between the panel and the view's edges, in pixels

std::vector<std::string> helpLines()
{
    std::vector<std::string> lines = {"Keys and mouse (H or F1 hides this)", ""};
    for (const cKeyHelp& key : viewKeyHelp())
    {
        std::string line = key.keys;
        line.resize(26, ' ');
        lines.push_back(line + key.action);
    }
    return lines;
}

} // namespace

cHelpOverlay::cHelpOverlay()
{
    picture_.effect = 17; // "UI": over everything, with the picture's alpha
}

cHelpOverlay::~cHelpOverlay()
{
    release();
}

bool cHelpOverlay::make()
{
    cRenderer* renderer = currentRenderer();
    cTextureManager* textures = renderer != nullptr ? renderer->textureManager() : nullptr;
    if (textures == nullptr)
        return false;
    const platform::cTextPicture text = platform::drawTextPicture(helpLines(), kFontPixels);
    if (text.pixels.empty())
        return false;
    picture_.resolveTextures(*renderer);
    picture_.dwords["dRef"] = 0;
    picture_.textures["tBAS"].handle = textures->createFromPixels(
        "help overlay", text.pixels.data(), text.width, text.height, text.width * 4, true);
    quad_ = makeScreenQuad(*renderer);
    if (!quad_ || !picture_.textures["tBAS"].handle)
    {
        release();
        return false;
    }
    width_ = text.width;
    height_ = text.height;
    return true;
}

void cHelpOverlay::release()
{
    picture_.releaseTextures();
    picture_.textures.clear();
    quad_.reset();
}

void cHelpOverlay::draw(int viewWidth, int viewHeight)
{
    cRenderer* renderer = currentRenderer();
    if (!visible_ || renderer == nullptr || viewWidth <= 2 * kMargin ||
        viewHeight <= 2 * kMargin || (!quad_ && !make()))
        return;
    // Pixel for pixel when it fits, else scaled down as a whole.
    const float scale = std::min({1.0f, float(viewWidth - 2 * kMargin) / float(width_),
                                  float(viewHeight - 2 * kMargin) / float(height_)});
    const float width = 2.0f * float(width_) * scale / float(viewWidth);
    const float height = 2.0f * float(height_) * scale / float(viewHeight);
    const float left = -1.0f + 2.0f * kMargin / float(viewWidth);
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
