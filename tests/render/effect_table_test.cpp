// Tests of the effect table and the vertex formats: the rows stored scenes rely on, and the rules
// every row keeps.
#include "render/effect_table.h"
#include "platform/text_compare.h"
#include "render/renderer_none.h"

#include <gtest/gtest.h>

namespace qelt
{
namespace
{

// Scenes store effects by id and skins and commands name them: these rows must never move. Each
// stands for a kind the renderers treat apart (opaque, blended, the interface, the effects with
// vertex shaders, the widest vertex format).
TEST(EffectTable, TheEffectsScenesNameKeepTheirIdsAndFormats)
{
    const struct
    {
        int id;
        const char* name;
        int effectClass;
        bool opaque;
        int shaderKind;
        uint32_t vertexFormat;
    } anchors[] = {
        {0, "SolidColor", 2, true, 1, 0x11},
        {3, "SolidColorTexture", 2, true, 1, 0x10011},
        {10, "VertexShaderTest", 2, true, 2, 0x1100005},
        {17, "UI", 32, true, 1, 0x10001},
        {22, "SolidTextureAlpha", 8, false, 1, 0x10001},
        {29, "MaxTransparencyEnv", 8, false, 1, 0x70031},
        {34, "Silhouette", 8, false, 2, 0x5},
        {35, "Scetch", 2, true, 2, 0x10000001},
        {37, "Cartoon", 2, true, 2, 0x11},
        {38, "Pencil", 2, true, 2, 0x11},
        {39, "Wipe", 8, false, 1, 0x10001},
    };
    for (const auto& row : anchors)
    {
        SCOPED_TRACE(row.name);
        const cEffectInfo* info = effectInfo(row.id);
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->name, row.name);
        EXPECT_EQ(info->effectClass, row.effectClass);
        EXPECT_EQ(info->opaque, row.opaque);
        EXPECT_EQ(info->shaderKind, row.shaderKind);
        EXPECT_EQ(info->vertexFormat, row.vertexFormat);
    }
    EXPECT_EQ(effectInfo(-1), nullptr);
    EXPECT_EQ(effectInfo(kEffectCount), nullptr);
}

// Names are looked up without regard to case: two rows may not share one. Every row's vertex
// format names at least a position, and the vertex-shader effects are exactly ids 10 and 34-38.
TEST(EffectTable, NamesAreDistinctAndEveryFormatIsDrawable)
{
    CRenderer_None renderer(nullptr);
    for (int id = 0; id < kEffectCount; ++id)
    {
        const cEffectInfo& row = kEffectTable[id];
        SCOPED_TRACE(row.name);
        for (int other = 0; other < id; ++other)
            EXPECT_FALSE(platform::equalIgnoringCase(row.name, kEffectTable[other].name));
        EXPECT_NE(row.vertexFormat & eVertexPosition, 0u);
        EXPECT_EQ(row.shaderKind == 2, id == 10 || (id >= 34 && id <= 38));
        EXPECT_TRUE(row.effectClass == 2 || row.effectClass == 8 || row.effectClass == 32);
        EXPECT_GT(renderer.vertexSize(row.vertexFormat), 0);
    }
}

// A renderer answers every effect question from the one table, and refuses ids outside it.
TEST(EffectTable, RenderersAnswerFromTheTable)
{
    CRenderer_None renderer(nullptr);
    for (int id = 0; id < kEffectCount; ++id)
    {
        const cEffectInfo& row = kEffectTable[id];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(renderer.effectClass(id), row.effectClass);
        EXPECT_EQ(renderer.isEffectOpaque(id), row.opaque);
        EXPECT_EQ(renderer.effectShaderKind(id), row.shaderKind);
        EXPECT_EQ(renderer.effectNeedsVertexShader(id), row.shaderKind == 2);
        EXPECT_EQ(renderer.effectVertexFormat(id), row.vertexFormat);
    }
    EXPECT_EQ(renderer.effectVertexFormat(kEffectCount), 0u);
    EXPECT_FALSE(renderer.isEffectOpaque(-1));
}

struct cFormatCase
{
    const char* name;
    uint32_t format;
    int size;
    int count;
};

// Vertex sizes and component counts: every single component with its published element size,
// then mixed formats and bits that name no component.
TEST(VertexFormat, SizesAndCountsFollowTheComponents)
{
    const cFormatCase cases[] = {
        {"position", eVertexPosition, 12, 1},
        {"scalar0", eVertexScalar0, 4, 1},
        {"normal", eVertexNormal, 12, 1},
        {"scalar1", eVertexScalar1, 4, 1},
        {"colour", eVertexColour, 4, 1},
        {"colour2", eVertexColour2, 4, 1},
        {"tex0", eVertexTex0, 8, 1},
        {"tex1", eVertexTex1, 8, 1},
        {"tex2", eVertexTex2, 8, 1},
        {"tex3", eVertexTex3, 8, 1},
        {"attribA1", eVertexAttribA1, 4, 1},
        {"attribA2", eVertexAttribA2, 8, 1},
        {"attribA3", eVertexAttribA3, 12, 1},
        {"attribA4", eVertexAttribA4, 16, 1},
        {"attribB1", eVertexAttribB1, 4, 1},
        {"attribB2", eVertexAttribB2, 8, 1},
        {"attribB3", eVertexAttribB3, 12, 1},
        {"attribB4", eVertexAttribB4, 16, 1},
        {"shaderData", eVertexShaderData, 16, 1},
        {"position colour tex0", 0x10011, 24, 3},
        {"two attributes", 0x00300000, 12, 2},
        {"vertex shader test", 0x1100005, 32, 4},
        {"max transparency", 0x70031, 44, 6},
        {"empty", 0, 0, 0},
        {"bits of no component", 0xE000FFC0, 0, 0},
        {"position among stray bits", 0x80000041, 12, 1},
    };
    CRenderer_None renderer(nullptr);
    for (const cFormatCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(renderer.vertexSize(c.format), c.size);
        EXPECT_EQ(renderer.componentCount(c.format), c.count);
    }
}

TEST(VertexFormat, ComponentsAreEnumeratedInAscendingOrder)
{
    CRenderer_None renderer(nullptr);
    EXPECT_EQ(renderer.component(0x10011, 0), 0x1u);
    EXPECT_EQ(renderer.component(0x10011, 1), 0x10u);
    EXPECT_EQ(renderer.component(0x10011, 2), 0x10000u);
    EXPECT_EQ(renderer.component(0x10011, 3), 0u);
    EXPECT_EQ(renderer.component(0x10011, -1), 0u);
    EXPECT_EQ(renderer.component(0x80000040 | eVertexNormal, 0), uint32_t(eVertexNormal));
    EXPECT_EQ(renderer.component(0x80000040 | eVertexNormal, 1), 0u);
}

} // namespace
} // namespace qelt
