// The Vulkan renderer against the OpenGL one: both plug-ins, loaded by driver name, get the same
// calls (the engine's perspective projection, materials as the engine hands them over) and must
// draw the same picture. Each case also names the colour the middle must have, so two renderers
// wrong in the same way do not pass.
#include "core/file_manager.h"
#include "render/renderer_loader.h"
#include "render/texture_manager.h"
#include "tests/dx8/dx8_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>
#include <ostream>

namespace qelt::testing
{
namespace
{

constexpr int kWidth = 32;
constexpr int kHeight = 24;
constexpr int kPitch = kWidth * 4;
const cPixel kGreen{0, 255, 0, 255};
const cPixel kRed{0, 0, 255, 255};
const cPixel kBackground{255, 0, 0, 255}; // blue

// The camera's projection for row vectors: 90 degrees across at 4:3, near 0.1 and far 100000
// as the demo's camera has them, looking along -z, depth -w .. w.
void setCamera(cRenderer& renderer)
{
    const float n = 0.1f, f = 100000.0f;
    const float c = 1.0f / std::tan(0.7853982f);
    const float projection[16] = {c * 0.75f, 0, 0, 0, 0, c, 0, 0, 0, 0, (n + f) / (n - f), -1,
                                  0, 0, 2 * n * f / (n - f), 0};
    renderer.setTransform(cRenderer::TransformProjection, projection);
}

struct cSameCase
{
    const char* name;
    // Draws into the frame begun (identity world and view, the camera set).
    std::function<void(cRenderer&)> draw;
    cPixel middle; // what both must show in the middle
};

void PrintTo(const cSameCase& c, std::ostream* out)
{
    *out << c.name;
}

cRenderMaterial engineMaterial(uint32_t effect)
{
    cRenderMaterial material;
    material.effect = effect;
    // What the engine sets on every material it draws without a silhouette.
    material.dwords["dZWriteEnable"] = 0;
    return material;
}

// A quad of the colour at view depth z (in front of the camera) drawn with the material,
// clockwise unless asked.
void drawQuad(cRenderer& renderer, float z, uint32_t argb, cRenderMaterial material,
              bool counterClockwise = false)
{
    const float side = -z * 0.5f; // the same part of the view at every depth
    cQuad quad(renderer, -side, -side, side, side, argb, counterClockwise, z);
    renderer.draw(nullptr, quad.buffer(), nullptr, material, quad.batches());
}

void drawQuad(cRenderer& renderer, float z, uint32_t argb, uint32_t effect,
              bool counterClockwise = false)
{
    drawQuad(renderer, z, argb, engineMaterial(effect), counterClockwise);
}

// "Billboard" (which culls nothing) with an opaque green picture tinted white.
cRenderMaterial greenBillboard(cRenderer& renderer)
{
    std::vector<uint8_t> green(4 * 4 * 4);
    for (std::size_t i = 0; i < green.size(); i += 4)
    {
        green[i + 1] = 255;
        green[i + 3] = 255;
    }
    cRenderMaterial material = engineMaterial(15);
    material.dwords["dFIX"] = 0xFFFFFFFF;
    material.textures["tBAS"].handle =
        renderer.textureManager()->createFromPixels("green", green.data(), 4, 4, 16, true);
    return material;
}

// A texture of one colour (BGRA bytes), 4 x 4.
cRef<cTextureHandle> plainTexture(cRenderer& renderer, const char* name, cPixel colour)
{
    std::vector<uint8_t> texels(4 * 4 * 4);
    for (std::size_t i = 0; i < texels.size(); i += 4)
    {
        texels[i] = colour.blue;
        texels[i + 1] = colour.green;
        texels[i + 2] = colour.red;
        texels[i + 3] = 255;
    }
    return renderer.textureManager()->createFromPixels(name, texels.data(), 4, 4, 16, true);
}

// A quad at view depth -3 that also carries the components of extra, its normals facing the
// viewer and every scalar component holding scalar, drawn with the material.
void drawLitQuad(cRenderer& renderer, uint32_t extra, float scalar, cRenderMaterial material,
                 bool counterClockwise = false)
{
    const float z = -3, side = 1.5f;
    cQuad quad(renderer, -side, -side, side, side, 0xFFFFFFFF, counterClockwise, z,
               extra | eVertexNormal);
    cRendererVBHandle* buffer = quad.buffer();
    for (uint32_t flag = 1; flag != 0; flag <<= 1)
    {
        if (!((extra | eVertexNormal) & flag))
            continue;
        auto* values = static_cast<float*>(buffer->lock(flag, 0, 0, 3, 0));
        const int count = vertexComponentSize(flag) / 4;
        for (int i = 0; i < 4 * count; ++i)
            values[i] = flag == eVertexNormal ? (i % 3 == 2 ? 1.0f : 0.0f) : scalar;
        buffer->unlock(flag, 0);
    }
    renderer.draw(nullptr, buffer, nullptr, material, quad.batches());
}

std::vector<uint8_t> drawWith(const char* driver, const cSameCase& c, cKeepingCallback& callback)
{
    cRendererParams params;
    params.right = kWidth;
    params.bottom = kHeight;
    cRendererTargetHandle* target = nullptr;
    if (!setRenderer(driver, &params, &target, &callback))
    {
        ADD_FAILURE() << driver << " does not start:\n" << callback.text();
        return {};
    }
    cRenderer& renderer = *currentRenderer();
    renderer.setBackgroundColour(0, 0, 255);
    beginFrame(renderer, target);
    setCamera(renderer);
    c.draw(renderer);
    std::vector<uint8_t> frame = readFrame(renderer);
    EXPECT_EQ(renderer.present(), 0);
    return frame;
}

class cSameAsGLTest : public cInstalledRendererTest<::testing::TestWithParam<cSameCase>>
{
};

TEST_P(cSameAsGLTest, DrawsWhatTheGLRendererDraws)
{
    const cSameCase& c = GetParam();
    const std::vector<uint8_t> gl = drawWith("gl", c, callback_);
    const std::vector<uint8_t> dx8 = drawWith("dx8", c, callback_);
    ASSERT_EQ(gl.size(), std::size_t(kPitch * kHeight));
    ASSERT_EQ(dx8.size(), gl.size());
    EXPECT_PRED2(nearColour, pixelAt(gl, kPitch, kWidth / 2, kHeight / 2), c.middle) << "gl";
    int differing = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (!near(pixelAt(gl, kPitch, x, y), pixelAt(dx8, kPitch, x, y), 6))
            {
                ADD_FAILURE() << "at " << x << ", " << y << ": gl "
                              << ::testing::PrintToString(pixelAt(gl, kPitch, x, y)) << ", dx8 "
                              << ::testing::PrintToString(pixelAt(dx8, kPitch, x, y));
                if (++differing == 4)
                    return;
            }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, cSameAsGLTest,
    ::testing::Values(
        // An opaque effect writes depth whatever "dZWriteEnable" says: the nearer quad, drawn
        // first, hides the farther one (a table top over the rug under it).
        cSameCase{"OpaqueEffectKeepsWritingDepth",
                  [](cRenderer& r)
                  {
                      drawQuad(r, -2, 0xFF00FF00, 0);
                      drawQuad(r, -4, 0xFFFF0000, 0);
                  },
                  kGreen},
        cSameCase{"OpaqueTexturedEffectKeepsWritingDepth",
                  [](cRenderer& r)
                  {
                      drawQuad(r, -2, 0xFF00FF00, 3);
                      drawQuad(r, -40, 0xFFFF0000, 3);
                  },
                  kGreen},
        // Depth is compared less-or-equal through the projection: the farther quad drawn
        // first is covered by the nearer one.
        cSameCase{"NearerDrawnLaterCovers",
                  [](cRenderer& r)
                  {
                      drawQuad(r, -3, 0xFFFF0000, 0);
                      drawQuad(r, -2.9f, 0xFF00FF00, 0);
                  },
                  kGreen},
        // A see-through effect takes the parameter: with writes off the farther quad drawn
        // after it shows.
        cSameCase{"SeeThroughEffectTakesTheParameter",
                  [](cRenderer& r)
                  {
                      drawQuad(r, -2, 0xFF00FF00, 9);
                      drawQuad(r, -4, 0xFFFF0000, 0);
                  },
                  kRed},
        // Faces the other way round are culled by the opaque effects.
        cSameCase{"CounterClockwiseFacesAreCulled",
                  [](cRenderer& r)
                  {
                      drawQuad(r, -4, 0xFFFF0000, 0);
                      drawQuad(r, -2, 0xFF00FF00, 0, true);
                  },
                  kRed},
        // "Billboard" culls nothing.
        cSameCase{"EffectWithoutCullingDrawsBothFaces",
                  [](cRenderer& r)
                  {
                      drawQuad(r, -4, 0xFFFF0000, 0);
                      drawQuad(r, -2, 0xFFFFFFFF, greenBillboard(r), true);
                  },
                  kGreen},
        // Vertex programs. Cartoon: the brightness of the white vertices picks a place on the
        // shade ramp, here all green, which multiplies the colour.
        cSameCase{"CartoonReadsTheShadeRampThroughItsProgram",
                  [](cRenderer& r)
                  {
                      cRenderMaterial material = engineMaterial(37);
                      material.textures["t3Shade"].handle =
                          plainTexture(r, "shade", cPixel{0, 255, 0, 255});
                      drawQuad(r, -3, 0xFFFFFFFF, material);
                  },
                  kGreen},
        // Silhouette draws the faces turned away, pushed out along their normals, in the
        // fixed colour; the face towards the viewer is culled.
        cSameCase{"SilhouetteDrawsTheBackFacesInTheFixedColour",
                  [](cRenderer& r)
                  {
                      cRenderMaterial material = engineMaterial(34);
                      material.dwords["dFIX"] = 0xFF00FF00;
                      material.vectors["vDAT"] = {0.005f, 0, 0, 1};
                      drawLitQuad(r, 0, 0, material, true);
                      material.dwords["dFIX"] = 0xFFFF0000;
                      drawLitQuad(r, 0, 0, material);
                  },
                  kGreen},
        // The test program lights by the view-space normal against "vDAT" (0.5 here) and adds
        // a quarter of its two scalar attributes (0.4 each): grey 0.7.
        cSameCase{"VertexProgramLightsByNormalAndAttributes",
                  [](cRenderer& r)
                  {
                      cRenderMaterial material = engineMaterial(10);
                      material.vectors["vDAT"] = {0, 0, 0.5f, 0};
                      drawLitQuad(r, eVertexAttribA1 | eVertexAttribB1, 0.4f, material);
                  },
                  cPixel{179, 179, 179, 255}}),
    [](const ::testing::TestParamInfo<cSameCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace qelt::testing
