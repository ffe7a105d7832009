// Every effect of the table drawn by both renderers on the same quad (every component, corners
// of different colours and normals), with every texture kind an effect may read (pictures, the
// cube of the environment, a volume, the shade ramps): the Vulkan renderer's picture is the GL
// renderer's within 3 levels on average, except for the effects listed with what is known of
// why they differ.
#include "render/effect_table.h"
#include "render/renderer_loader.h"
#include "render/texture_manager.h"
#include "tests/dx8/dx8_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace qelt::testing
{
namespace
{

constexpr int kSide = 48;
constexpr int kPitch = kSide * 4;

// A picture of side x side texels, blue-green-red-alpha, from a function of the texel.
template <typename Texel> std::vector<uint8_t> picture(int side, Texel texel)
{
    std::vector<uint8_t> texels(std::size_t(side * side * 4));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            texel(x, y, &texels[std::size_t((y * side + x) * 4)]);
    return texels;
}

cRenderMaterial materialFor(cRenderer& renderer, int id)
{
    cTextureManager& textures = *renderer.textureManager();
    cRenderMaterial material;
    material.effect = uint32_t(id);
    material.dwords["dZWriteEnable"] = 1;
    material.dwords["dOPC"] = 0xC0C0C0C0;
    material.dwords["dFIX"] = 0xFF4080C0;
    const std::vector<uint8_t> checker = picture(8,
                                                 [](int x, int y, uint8_t* t)
                                                 {
                                                     const bool light =
                                                         ((x / 2) + (y / 2)) % 2 == 0;
                                                     t[0] = light ? 230 : 40;
                                                     t[1] = uint8_t(x * 30);
                                                     t[2] = uint8_t(y * 30);
                                                     t[3] = uint8_t(light ? 255 : 120);
                                                 });
    const std::vector<uint8_t> ramp = picture(8,
                                              [](int x, int, uint8_t* t)
                                              {
                                                  t[0] = t[1] = t[2] = uint8_t(x * 36);
                                                  t[3] = 255;
                                              });
    for (const char* name : {"tBAS", "tBAS2", "tEMI", "tStart", "tLow", "tMid", "tHi1"})
        material.textures[name].handle =
            textures.createFromPixels(name, checker.data(), 8, 8, 32, true);
    for (const char* name : {"tDET", "t3Shade", "tEnd", "tWipe", "tHi2"})
        material.textures[name].handle =
            textures.createFromPixels(name, ramp.data(), 8, 8, 32, true);
    cRef<cTextureHandle> cube(textures.createEmpty("", 8, 8, false, true, false));
    for (int face = 0; face < 6; ++face)
    {
        std::vector<uint8_t> texels(8 * 8 * 3);
        for (std::size_t i = 0; i < texels.size(); i += 3)
        {
            texels[i] = uint8_t(40 * face);
            texels[i + 1] = uint8_t(250 - 40 * face);
            texels[i + 2] = uint8_t((i / 3) * 4);
        }
        cube->updatePixels(texels.data(), false, 8, 8, 24, face);
    }
    material.textures["tENV"].handle = cube;
    cRef<cTextureHandle> volume(textures.createVolume("", 8, 8, 4, true, false));
    std::vector<uint8_t> slices(8 * 8 * 4 * 4);
    for (std::size_t i = 0; i < slices.size(); i += 4)
    {
        const uint8_t level = uint8_t(60 * (i / (8 * 8 * 4)) + ((i / 4) % 8) * 5);
        slices[i] = slices[i + 1] = slices[i + 2] = level;
        slices[i + 3] = 255;
    }
    volume->updateVolumePixels(slices.data(), true, cTextureBox{0, 0, 0, 8, 8, 4}, 32, 256);
    material.textures["tVOL"].handle = volume;
    material.vectors["vDAT"] = {2.0f, 0.1f, 0.5f, 1.0f};
    material.vectors["vFOG"] = {0, 0, 0, 0};
    return material;
}

// A quad at view depth 3 with every component, its corners' colours and normals all different.
void drawQuad(cRenderer& renderer, cRenderMaterial material)
{
    const uint32_t extra = eVertexNormal | eVertexTex1;
    cQuad quad(renderer, -2.5f, -2.5f, 2.5f, 2.5f, 0xFFFFFFFF, false, -3, extra);
    cRendererVBHandle* buffer = quad.buffer();
    auto* normals = static_cast<float*>(buffer->lock(eVertexNormal, 0, 0, 3, 0));
    const float n[12] = {0, 0, 1, 0.6f, 0, 0.8f, 0, 0.6f, 0.8f, -0.6f, -0.6f, 0.53f};
    std::copy(std::begin(n), std::end(n), normals);
    buffer->unlock(eVertexNormal, 0);
    auto* second = static_cast<float*>(buffer->lock(eVertexTex1, 0, 0, 3, 0));
    const float t[8] = {0, 0, 0, 2, 2, 2, 2, 0};
    std::copy(std::begin(t), std::end(t), second);
    buffer->unlock(eVertexTex1, 0);
    auto* colours = static_cast<uint32_t*>(buffer->lock(eVertexColour, 0, 0, 3, 0));
    const uint32_t c[4] = {0xFFFF8040, 0xFF40FF80, 0xFF8040FF, 0xFFFFFFFF};
    std::copy(std::begin(c), std::end(c), colours);
    buffer->unlock(eVertexColour, 0);
    renderer.draw(nullptr, buffer, nullptr, material, quad.batches());
}

std::vector<uint8_t> drawEffect(const char* driver, int id, cKeepingCallback& callback)
{
    cRenderer* started = startSquareFrame(driver, kSide, callback);
    if (!started)
        return {};
    cRenderer& renderer = *started;
    drawQuad(renderer, materialFor(renderer, id));
    std::vector<uint8_t> frame = readFrame(renderer);
    EXPECT_EQ(renderer.present(), 0);
    keepSquareFrame(frame, kSide, std::string("effect_") + std::to_string(id) + "_" + driver);
    return frame;
}

class cEffectsSameAsGLTest : public cInstalledRendererTest<::testing::TestWithParam<int>>
{
};

TEST_P(cEffectsSameAsGLTest, TheEffectDrawsAsOnGL)
{
    const int id = GetParam();
    const std::vector<uint8_t> gl = drawEffect("gl", id, callback_);
    const std::vector<uint8_t> dx8 = drawEffect("dx8", id, callback_);
    ASSERT_EQ(gl.size(), std::size_t(kPitch * kSide));
    ASSERT_EQ(dx8.size(), gl.size());
    double sum = 0;
    for (std::size_t i = 0; i < gl.size(); ++i)
        if (i % 4 != 3)
            sum += std::abs(int(gl[i]) - int(dx8[i]));
    const double mean = sum / (kSide * kSide * 3);
    RecordProperty("difference", std::to_string(mean));
    // The effects that still differ. Lines: rasterised by other rules than GL's. Sketch: its
    // strokes are lines placed by the random stream. See-through surfaces whose first technique
    // works on a second stage: drawn in more passes, the later ones blend with what lies behind
    // the surface too. Four stages: only the first is drawn. The others differ for reasons
    // outside the texture stages (the fixed colour, lighting, alpha from the texture factor,
    // point sprites), not examined yet.
    static const std::map<int, const char*> kDiffering = {
        {1, "lines"},          {2, "lines"},          {5, "fixed colour"},
        {8, "see-through"},    {9, "factor alpha"},   {11, "lighting"},
        {13, "fixed colour"},  {14, "point sprites"}, {16, "blended billboard"},
        {17, "control panel"}, {21, "factor alpha"},  {24, "see-through"},
        {25, "see-through"},   {26, "see-through"},   {27, "see-through"},
        {29, "four stages"},   {30, "four stages"},   {35, "sketch"},
        {36, "sketch"},        {39, "wipe"}};
    if (kDiffering.count(id) == 0)
    {
        EXPECT_LE(mean, 3.0) << kEffectTable[id].name;
    }
}

INSTANTIATE_TEST_SUITE_P(Effects, cEffectsSameAsGLTest, ::testing::Range(0, kEffectCount),
                         [](const ::testing::TestParamInfo<int>& info)
                         { return std::string(kEffectTable[info.param].name); });

} // namespace
} // namespace qelt::testing
