// 2D sprites drawn by the OpenGL plug-in (loaded by driver name, headless EGL on llvmpipe) inside
// a scene, against a reviewed reference picture: one sprite seen from several sides, one segment
// blending two views and one tinted.
#include "render/renderer.h"
#include "render/plugin_folders.h"
#include "render/renderer_loader.h"
#include "scene/scene.h"
#include "scene/segment_2dsprite.h"
#include "scene/segment_camera.h"
#include "scene/segment_dummy.h"
#include "scene/sprite_2d.h"
#include "tests/gl/gl_test_support.h"
#include "tests/gl/scene_on_gl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace qelt::testing
{
namespace
{

constexpr int kWidth = 96;
constexpr int kHeight = 72;

// ---- reference pictures ------------------------------------------------------------------------
std::string referencePath(const std::string& name)
{
    return std::string(QELT_SOURCE_DIR) + "/tests/gl/fixtures/screen/" + name + ".ppm";
}

// The frame against its reference picture (see expectReferencePicture).
void expectReference(const std::vector<uint8_t>& frame, int pitch, const std::string& name)
{
    expectReferencePicture(frame, pitch, kWidth, kHeight, referencePath(name));
}

// ---- pictures made by the test -----------------------------------------------------------------
// An uncompressed 32-bit DDS file (alpha, red, green, blue masks), pixels from colour(x, y) as
// 0xAARRGGBB.
template <typename Colour> std::vector<uint8_t> ddsFile(int w, int h, Colour colour)
{
    std::vector<uint8_t> bytes = {'D', 'D', 'S', ' '};
    auto put = [&bytes](uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    };
    put(124);
    put(0x1007 | 0x8); // caps, height, width, pixel format, pitch
    put(uint32_t(h));
    put(uint32_t(w));
    put(uint32_t(w * 4));
    put(0);
    put(0);
    for (int i = 0; i < 11; ++i)
        put(0);
    put(32);
    put(0x41); // RGB with alpha
    put(0);
    put(32);
    put(0x00FF0000);
    put(0x0000FF00);
    put(0x000000FF);
    put(0xFF000000);
    put(0x1000); // texture
    for (int i = 0; i < 4; ++i)
        put(0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            put(colour(x, y));
    return bytes;
}

// ---- the fixture: plinth_gl by driver name, a scene and a camera -------------------------------
class ScreenPicturesGL : public cSceneOnGlTest
{
  protected:
    void SetUp() override
    {
        startScene(kWidth, kHeight);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(camera_->isEnabled()) << "a camera made with a renderer enables itself";
        camera_->backgroundColour = cColouri::fromBytes(60, 70, 90, 0);
        // Back from the origin along -y, looking along +y; the screen segments' bounds (the
        // plane y = 0) lie in front of it.
        camera_->setTransform(translationMatrix({0, -4, 0.5f}));
    }

    // One frame of the scene; the picture read back from the renderer's frame.
    std::vector<uint8_t> frame(int& pitch)
    {
        EXPECT_TRUE(renderer_->lock());
        scene_->update(10);
        scene_->render(nullptr);
        int width = 0, height = 0;
        renderer_->frameSize(width, height, pitch);
        EXPECT_EQ(width, kWidth);
        EXPECT_EQ(height, kHeight);
        std::vector<uint8_t> picture(std::size_t(pitch) * std::size_t(height));
        EXPECT_TRUE(renderer_->readPixels(picture.data(), pitch, false));
        renderer_->unlock();
        return picture;
    }
};

// ---- sprites -----------------------------------------------------------------------------------
// A sprite of one frame with four views, each a 16 x 16 picture in its own colour with a white
// upright bar on its left side and transparent corners at the top, so the side the camera sees
// and the picture's orientation both show.
cRef<c2Dsprite> makeSprite()
{
    const uint32_t colours[4] = {0xFFD03030, 0xFF30C030, 0xFF3040E0, 0xFFE0C020};
    cRef<c2Dsprite> sprite(new c2Dsprite("tree"));
    auto& views = sprite->frames.emplace_back();
    for (uint32_t colour : colours)
        views.push_back({{},
                         ddsFile(16, 16,
                                 [colour](int x, int y) -> uint32_t
                                 {
                                     if (y < 4 && (x < 4 || x >= 12))
                                         return 0x00000000;
                                     return x < 3 ? 0xFFFFFFFF : colour;
                                 })});
    sprite->makeTextures();
    return sprite;
}

TEST_F(ScreenPicturesGL, SpritesFromSeveralSidesBlendedAndTintedMatchTheirReferencePicture)
{
    cRef<c2Dsprite> sprite = makeSprite();
    struct cPlacement
    {
        float x, y;
        float turn; // radians the segment is turned about the up axis
        bool blend;
        uint32_t tint;
    } placements[] = {
        {-1.6f, 1, 0, false, 0xFFFFFFFFu},
        {-0.55f, 1, std::numbers::pi_v<float> / 2, false, 0xFFFFFFFFu},
        {0.55f, 1, std::numbers::pi_v<float> / 4, true, 0xFFFFFFFFu},
        {1.6f, 1, 0, false, 0xFF8080FFu},
    };
    std::vector<cRef<cSegment2Dsprite>> segments;
    for (const cPlacement& p : placements)
    {
        cRef<cSegment2Dsprite> segment(new cSegment2Dsprite("sprite"));
        segment->sprite = sprite;
        segment->size = 1.0f;
        segment->blendViews = p.blend;
        segment->tint = p.tint;
        cMatrix4f m = cMatrix4f::identity();
        m(0, 0) = std::cos(p.turn);
        m(0, 1) = std::sin(p.turn);
        m(1, 0) = -std::sin(p.turn);
        m(1, 1) = std::cos(p.turn);
        setTranslation(m, {p.x, p.y, 0});
        segment->setTransform(m);
        segment->setEnabled(true);
        world_->addChild(segment.get());
        segments.push_back(segment);
    }
    int pitch = 0;
    // The first frame clears with the renderer's colour before the camera sets its own.
    frame(pitch);
    const std::vector<uint8_t> picture = frame(pitch);
    expectReference(picture, pitch, "sprites");
    sprite->releaseTextures();
}

} // namespace
} // namespace qelt::testing
