// The cube-map effects on both renderers. The environment matrix ("mENV") is pinned by one
// labelled cube map: a flat mirror facing the camera, the camera turned to look along each axis
// of the world, must show the face the cube's files name for the direction reflected back (the
// "_UP" file straight up +z, "_DN" -z, "_RT" +x, "_LF" -x, "_BK" +y, "_FR" -y), through
// "SolidColorEnv" on black vertices. Each face is one colour with a light corner, so the two
// renderers' pictures, which must match, also pin how each face is turned. The outline effect
// reads the normalisation cube map on both.
#include "core/matrix.h"
#include "render/renderer_loader.h"
#include "render/texture_manager.h"
#include "tests/dx8/dx8_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace qelt::testing
{
namespace
{

constexpr int kSide = 48;
constexpr int kPitch = kSide * 4;

// The face colours in the order of the face files ("_UP", "_DN", "_RT", "_LF", "_BK", "_FR").
const cPixel kFaceColours[6] = {
    {0, 0, 255, 255},   // red
    {0, 255, 0, 255},   // green
    {255, 0, 0, 255},   // blue
    {0, 255, 255, 255}, // yellow
    {255, 0, 255, 255}, // magenta
    {255, 255, 0, 255}, // cyan
};

struct cLookCase
{
    const char* name;
    float direction[3]; // the world direction the mirror reflects the view ray into
    int face;           // the face file that must show in the middle
};

struct cReflectionCase
{
    const char* driver;
    cLookCase look;
};

void PrintTo(const cLookCase& c, std::ostream* out)
{
    *out << c.name;
}

void PrintTo(const cReflectionCase& c, std::ostream* out)
{
    *out << c.driver << " " << c.look.name;
}

const cLookCase kLooks[] = {
    {"Up", {0, 0, 1}, 0},    {"Down", {0, 0, -1}, 1}, {"Right", {1, 0, 0}, 2},
    {"Left", {-1, 0, 0}, 3}, {"Back", {0, 1, 0}, 4},  {"Front", {0, -1, 0}, 5},
};

// A view (row vectors) that turns world direction d into the camera's +z, the way back to the
// camera, and the world that turns the mirror with it: the mirror faces the camera whatever the
// view, and its reflection of the middle ray is d in the world.
void setLook(cRenderer& renderer, const float d[3])
{
    // Columns of the rotation: any unit vector across d, the third to make it right-handed, d.
    const float helper[3] = {std::fabs(d[2]) > 0.5f ? 1.0f : 0.0f, 0.0f,
                             std::fabs(d[2]) > 0.5f ? 0.0f : 1.0f};
    float x[3] = {helper[1] * d[2] - helper[2] * d[1], helper[2] * d[0] - helper[0] * d[2],
                  helper[0] * d[1] - helper[1] * d[0]};
    const float length = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    for (float& v : x)
        v /= length;
    const float y[3] = {d[1] * x[2] - d[2] * x[1], d[2] * x[0] - d[0] * x[2],
                        d[0] * x[1] - d[1] * x[0]};
    float view[16] = {0}, world[16] = {0};
    for (int r = 0; r < 3; ++r)
    {
        view[r * 4 + 0] = x[r];
        view[r * 4 + 1] = y[r];
        view[r * 4 + 2] = d[r];
    }
    view[15] = world[15] = 1;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            world[r * 4 + c] = view[c * 4 + r];
    renderer.setTransform(cRenderer::TransformView, view);
    renderer.setTransform(cRenderer::TransformWorld, world);
}

// The labelled cube: 8 x 8 faces of their colour, the first 2 x 2 texels of each light.
cRef<cTextureHandle> labelledCube(cRenderer& renderer)
{
    cRef<cTextureHandle> cube(renderer.textureManager()->createEmpty("", 8, 8, false, true, false));
    for (int face = 0; face < 6; ++face)
    {
        std::vector<uint8_t> texels(8 * 8 * 3);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
            {
                const bool corner = x < 2 && y < 2;
                const cPixel colour = kFaceColours[face];
                uint8_t* at = &texels[std::size_t((y * 8 + x) * 3)];
                at[0] = corner ? uint8_t(128 + colour.blue / 2) : colour.blue;
                at[1] = corner ? uint8_t(128 + colour.green / 2) : colour.green;
                at[2] = corner ? uint8_t(128 + colour.red / 2) : colour.red;
            }
        EXPECT_TRUE(cube->updatePixels(texels.data(), false, 8, 8, 24, face)) << face;
    }
    return cube;
}

// The mirror: a black quad at view depth 3 filling most of the view, its normals towards the
// camera, drawn with "SolidColorEnv" reflecting the cube.
void drawMirror(cRenderer& renderer, cTextureHandle* cube)
{
    cQuad quad(renderer, -2.5f, -2.5f, 2.5f, 2.5f, 0xFF000000, false, -3, eVertexNormal);
    auto* normals = static_cast<float*>(quad.buffer()->lock(eVertexNormal, 0, 0, 3, 0));
    for (int i = 0; i < 12; ++i)
        normals[i] = i % 3 == 2 ? 1.0f : 0.0f;
    quad.buffer()->unlock(eVertexNormal, 0);
    cRenderMaterial material;
    material.effect = 4; // "SolidColorEnv"
    material.textures["tENV"].handle = cube;
    renderer.draw(nullptr, quad.buffer(), nullptr, material, quad.batches());
}

std::vector<uint8_t> drawReflection(const char* driver, const cLookCase& look,
                                    cKeepingCallback& callback)
{
    cRenderer* started = startSquareFrame(driver, kSide, callback);
    if (!started)
        return {};
    cRenderer& renderer = *started;
    setLook(renderer, look.direction);
    cRef<cTextureHandle> cube = labelledCube(renderer);
    drawMirror(renderer, cube.get());
    std::vector<uint8_t> frame = readFrame(renderer);
    EXPECT_EQ(renderer.present(), 0);
    keepSquareFrame(frame, kSide, std::string("reflection_") + driver + "_" + look.name);
    return frame;
}

class cCubeReflectionTest : public cInstalledRendererTest<::testing::TestWithParam<cReflectionCase>>
{
};

// The middle of the mirror shows the face of the direction reflected, on each renderer.
TEST_P(cCubeReflectionTest, TheMirrorShowsTheFaceOfTheReflectedDirection)
{
    const cReflectionCase& c = GetParam();
    const std::vector<uint8_t> frame = drawReflection(c.driver, c.look, callback_);
    ASSERT_EQ(frame.size(), std::size_t(kPitch * kSide));
    EXPECT_PRED2(nearColour, pixelAt(frame, kPitch, kSide / 2, kSide / 2),
                 kFaceColours[c.look.face]);
}

std::vector<cReflectionCase> bothRenderers()
{
    std::vector<cReflectionCase> cases;
    for (const char* driver : {"gl", "dx8"})
        for (const cLookCase& look : kLooks)
            cases.push_back({driver, look});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, cCubeReflectionTest, ::testing::ValuesIn(bothRenderers()),
                         [](const ::testing::TestParamInfo<cReflectionCase>& info)
                         { return std::string(info.param.driver) + "_" + info.param.look.name; });

class cCubeReflectionSameTest : public cInstalledRendererTest<::testing::TestWithParam<cLookCase>>
{
};

// The whole mirror, where the reflections reach the neighbouring faces and the light corners,
// draws the same on both renderers: the faces are turned alike.
TEST_P(cCubeReflectionSameTest, BothRenderersDrawTheSameMirror)
{
    const std::vector<uint8_t> gl = drawReflection("gl", GetParam(), callback_);
    const std::vector<uint8_t> dx8 = drawReflection("dx8", GetParam(), callback_);
    ASSERT_EQ(gl.size(), std::size_t(kPitch * kSide));
    ASSERT_EQ(dx8.size(), gl.size());
    int differing = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            differing += near(pixelAt(gl, kPitch, x, y), pixelAt(dx8, kPitch, x, y), 12) ? 0 : 1;
    // Edges between faces may fall one pixel apart under the two rasterisers.
    EXPECT_LE(differing, kSide * kSide / 50);
}

INSTANTIATE_TEST_SUITE_P(Looks, cCubeReflectionSameTest, ::testing::ValuesIn(kLooks),
                         [](const ::testing::TestParamInfo<cLookCase>& info)
                         { return std::string(info.param.name); });

// "Outline" reads the normalisation cube map by the camera-space normal through the renderers'
// fixed matrices and multiplies in its dot product with the texture factor: a white quad whose
// corners' normals turn every way draws the same shading on both renderers (GL in one pass of
// two stages, this renderer in two passes), dark and bright parts both.
TEST(cCubeOutlineTest, TheOutlineShadesAsOnGL)
{
    addPluginFolder(QELT_BINARY_DIR);
    askForValidation();
    cKeepingCallback callback;
    std::vector<uint8_t> frames[2];
    const char* drivers[2] = {"gl", "dx8"};
    for (int d = 0; d < 2; ++d)
    {
        cRenderer* started = startSquareFrame(drivers[d], kSide, callback);
        ASSERT_NE(started, nullptr);
        cRenderer& renderer = *started;
        cQuad quad(renderer, -2.5f, -2.5f, 2.5f, 2.5f, 0xFFFFFFFF, false, -3, eVertexNormal);
        const float normals[12] = {0, 0, -1, 0.7f, 0, -0.7f, 0, 0.7f, 0.7f, -1, 0, 0};
        auto* stream = static_cast<float*>(quad.buffer()->lock(eVertexNormal, 0, 0, 3, 0));
        std::copy(std::begin(normals), std::end(normals), stream);
        quad.buffer()->unlock(eVertexNormal, 0);
        cRenderMaterial material;
        material.effect = 33; // "Outline"
        renderer.draw(nullptr, quad.buffer(), nullptr, material, quad.batches());
        frames[d] = readFrame(renderer);
        EXPECT_EQ(renderer.present(), 0);
        keepSquareFrame(frames[d], kSide, std::string("outline_") + drivers[d]);
    }
    setRenderer("none");
    removePluginFolder(QELT_BINARY_DIR);
    EXPECT_EQ(validationLines(callback.text()), "");
    ASSERT_EQ(frames[0].size(), std::size_t(kPitch * kSide));
    ASSERT_EQ(frames[1].size(), frames[0].size());
    int differing = 0, dark = 0, bright = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
        {
            const cPixel gl = pixelAt(frames[0], kPitch, x, y);
            differing += near(gl, pixelAt(frames[1], kPitch, x, y), 12) ? 0 : 1;
            dark += gl.green < 60 ? 1 : 0;
            bright += gl.green > 180 ? 1 : 0;
        }
    EXPECT_LE(differing, kSide * kSide / 50);
    EXPECT_GT(dark, 0);
    EXPECT_GT(bright, 0);
}

} // namespace
} // namespace qelt::testing
