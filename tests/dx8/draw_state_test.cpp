// The draw state worked out from an effect, a material and a buffer: the part of the renderer
// that holds no device type.
#include "plugins/dx8/draw_state.h"

#include "render/effect_table.h"
#include "render/render_material.h"
#include "render/renderer.h"

#include <gtest/gtest.h>

namespace qelt::testing
{
namespace
{

struct cStateCase
{
    const char* name;
    uint32_t effect;
    uint32_t bufferFormat;
    bool hasTexture;
    bool vertexColour, textured, blend, wireframe;
};

class cDrawStateTest : public ::testing::TestWithParam<cStateCase>
{
};

TEST_P(cDrawStateTest, KeyFollowsEffectBufferAndTexture)
{
    const cStateCase& c = GetParam();
    cRenderMaterial material;
    material.effect = c.effect;
    const dx8::cDrawState state = dx8::drawStateFor(material, c.bufferFormat, false, c.hasTexture, false);
    EXPECT_EQ(state.key.vertexColour, c.vertexColour);
    EXPECT_EQ(state.key.textured, c.textured);
    EXPECT_EQ(state.key.blend, c.blend);
    EXPECT_EQ(state.key.wireframe, c.wireframe);
}

constexpr uint32_t kAll = eVertexPosition | eVertexNormal | eVertexColour | eVertexTex0;

INSTANTIATE_TEST_SUITE_P(
    Cases, cDrawStateTest,
    ::testing::Values(
        cStateCase{"SolidColor", 0, kAll, false, true, false, false, false},
        cStateCase{"SolidColorWithoutColourInBuffer", 0, eVertexPosition, false, false, false, false, false},
        cStateCase{"SolidFixedColorIgnoresVertexColour", 5, kAll, false, false, false, false, false},
        cStateCase{"SolidColorTexture", 3, kAll, true, true, true, false, false},
        cStateCase{"SolidColorTextureWithoutPicture", 3, kAll, false, true, false, false, false},
        cStateCase{"SolidColorIgnoresATexture", 0, kAll, true, true, false, false, false},
        // Sorted as opaque, yet its pass blends: the full-screen panel must not hide the view.
        cStateCase{"UIBlends", 17, eVertexPosition | eVertexTex0, true, false, true, true, false},
        cStateCase{"SolidColorAlphaBlends", 9, kAll, false, true, false, true, false},
        cStateCase{"AlphaMapDoesNotBlend", 6, kAll, true, true, true, false, false},
        cStateCase{"WireFrameVertexColor", 2, kAll, false, true, false, false, true},
        cStateCase{"UnknownEffectDrawsVertexColours", 77, kAll, false, true, false, false, false}),
    [](const ::testing::TestParamInfo<cStateCase>& info) { return std::string(info.param.name); });

TEST(cDrawStateValuesTest, FixedColourDepthWritesAndMirroring)
{
    cRenderMaterial material;
    material.effect = 5;
    material.dwords["dFIX"] = 0x80FF4000;
    dx8::cDrawState state = dx8::drawStateFor(material, eVertexPosition, true, false, false);
    EXPECT_FLOAT_EQ(state.fixedColour[0], 1.0f);
    EXPECT_FLOAT_EQ(state.fixedColour[1], 64 / 255.0f);
    EXPECT_FLOAT_EQ(state.fixedColour[2], 0.0f);
    EXPECT_FLOAT_EQ(state.fixedColour[3], 128 / 255.0f);
    EXPECT_TRUE(state.depthWrite);
    EXPECT_TRUE(state.cullClockwise);

    material.dwords["dZEN"] = 0;
    EXPECT_FALSE(dx8::drawStateFor(material, eVertexPosition, false, false, false).depthWrite);
    material.dwords["dZWriteEnable"] = 1; // the longer name wins
    EXPECT_TRUE(dx8::drawStateFor(material, eVertexPosition, false, false, false).depthWrite);
    EXPECT_FALSE(dx8::drawStateFor(material, eVertexPosition, false, false, false).cullClockwise);
}

TEST(cDrawStateValuesTest, TopologyClasses)
{
    EXPECT_EQ(dx8::topologyClassOf(cPrimitiveBatch::PointList), 0);
    EXPECT_EQ(dx8::topologyClassOf(cPrimitiveBatch::LineList), 1);
    EXPECT_EQ(dx8::topologyClassOf(cPrimitiveBatch::LineStrip), 1);
    EXPECT_EQ(dx8::topologyClassOf(cPrimitiveBatch::TriangleList), 2);
    EXPECT_EQ(dx8::topologyClassOf(cPrimitiveBatch::TriangleStrip), 2);
    EXPECT_EQ(dx8::topologyClassOf(cPrimitiveBatch::TriangleFan), 2);
    EXPECT_EQ(dx8::topologyClassOf(6), -1);
    EXPECT_EQ(dx8::topologyClassOf(-1), -1);
}

} // namespace
} // namespace qelt::testing
