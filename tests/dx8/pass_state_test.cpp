// Passes of the built-in effects laid over a draw state, without a device: the states each pass
// sets, the parameters' values at a draw, and that a pass never inherits what another one set.
#include "plugins/dx8/pass_state.h"

#include "render/effect_table.h"
#include "render/render_material.h"

#include <gtest/gtest.h>

#include <tuple>

#include <cstring>
#include <string>

namespace qelt::testing
{
namespace
{

const dx8::cEffectStoreDX8& builtIn()
{
    static const dx8::cEffectStoreDX8 store = []
    {
        dx8::cEffectStoreDX8 made;
        made.buildAll({});
        return made;
    }();
    return store;
}

const dx8::cPassDX8& passOf(int effect, int pass)
{
    return builtIn().effect(effect)->technique()->passes.at(std::size_t(pass));
}

// The state of a pass of a built-in effect drawn with material (mirrored or not).
dx8::cDrawState stateOf(const cRenderMaterial& material, int pass, bool mirrored = false,
                        std::string* texture = nullptr)
{
    dx8::cDrawState state;
    std::string named;
    dx8::applyPass(
        passOf(int(material.effect), pass),
        [&](const std::string& name, uint32_t& value)
        { return dx8::drawDword(material, mirrored, name, value); },
        state, named);
    if (texture)
        *texture = named;
    return state;
}

cRenderMaterial materialOf(uint32_t effect)
{
    cRenderMaterial material;
    material.effect = effect;
    return material;
}

struct cDwordCase
{
    const char* name;
    const char* parameter;
    bool mirrored;
    uint32_t effect;
    bool materialSets; // the material holds 7 under the name
    bool found;
    uint32_t value;
};

void PrintTo(const cDwordCase& c, std::ostream* out)
{
    *out << c.name;
}

class cDrawDwordTest : public ::testing::TestWithParam<cDwordCase>
{
};

TEST_P(cDrawDwordTest, RendererMaterialThenValidationValues)
{
    const cDwordCase& c = GetParam();
    cRenderMaterial material = materialOf(c.effect);
    if (c.materialSets)
        material.dwords[c.parameter] = 7;
    uint32_t value = 12345;
    EXPECT_EQ(dx8::drawDword(material, c.mirrored, c.parameter, value), c.found);
    if (c.found)
    {
        EXPECT_EQ(value, c.value);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, cDrawDwordTest,
    ::testing::Values(
        // The cull parameters are the renderer's: a material cannot override them.
        cDwordCase{"CullCCW", "dCullCCW", false, 0, true, true, 3},
        cDwordCase{"CullCCWMirrored", "dCullCCW", true, 0, false, true, 2},
        cDwordCase{"CullCW", "dCullCW", false, 34, false, true, 2},
        cDwordCase{"CullCWMirrored", "dCullCW", true, 34, false, true, 3},
        cDwordCase{"ProjectedCoordinates", "dPRJ", false, 38, true, true, 256},
        cDwordCase{"MaterialOpacity", "dOPC", false, 9, true, true, 7},
        cDwordCase{"OpacityUnset", "dOPC", false, 9, false, false, 0},
        cDwordCase{"DepthWritesOnUnlessSet", "dZWriteEnable", false, 9, false, true, 1},
        cDwordCase{"DepthWritesAsSet", "dZWriteEnable", false, 9, true, true, 7},
        cDwordCase{"DepthTestOnUnlessSet", "dZEN", false, 1, false, true, 1},
        cDwordCase{"WrapUnlessSet", "dT0U", false, 12, false, true, 1},
        cDwordCase{"BlendOneUnlessSet", "dBSR", false, 14, false, true, 2},
        cDwordCase{"FlashStageChoice", "dBLN", false, 31, false, true, 2},
        cDwordCase{"OtherStageChoice", "dBLN", false, 25, false, true, 0x80808080u},
        cDwordCase{"Unknown", "dNothing", false, 0, false, false, 0}),
    [](const ::testing::TestParamInfo<cDwordCase>& info) { return std::string(info.param.name); });

TEST(cPassStateTest, AlphaMapDrawsOpaqueTexelsThenBlendsTheRest)
{
    cRenderMaterial material = materialOf(6);
    material.dwords["dZWriteEnable"] = 0;
    std::string texture;
    const dx8::cDrawState opaque = stateOf(material, 0, false, &texture);
    EXPECT_EQ(texture, "tBAS");
    EXPECT_FALSE(opaque.key.blend);
    EXPECT_TRUE(opaque.depthWrite); // a constant in the first pass
    EXPECT_EQ(opaque.key.alphaTest, 7); // greater or equal
    EXPECT_EQ(opaque.alphaReference, 240);

    const dx8::cDrawState rest = stateOf(material, 1);
    EXPECT_TRUE(rest.key.blend);
    EXPECT_EQ(rest.key.sourceBlend, 5);
    EXPECT_EQ(rest.key.destBlend, 6);
    EXPECT_FALSE(rest.depthWrite); // the material's parameter
    EXPECT_EQ(rest.key.alphaTest, 2); // less
    EXPECT_NE(opaque.key.packed(), rest.key.packed());
}

TEST(cPassStateTest, StageAlphaFromTheTextureFactor)
{
    struct cFactor
    {
        uint32_t effect;
        uint8_t factorAlpha; // 0 as drawn, 1 the factor's, 2 times the factor's
    };
    // "SolidColorAlpha" and the alpha map modulate by the factor ("dOPC"), "SolidTextureAlpha"
    // takes it alone; the vertex-colour and texture effects do not use it.
    for (const cFactor& c :
         {cFactor{9, 2}, cFactor{6, 2}, cFactor{22, 1}, cFactor{0, 0}, cFactor{3, 0}})
    {
        SCOPED_TRACE(c.effect);
        cRenderMaterial material = materialOf(c.effect);
        material.dwords["dOPC"] = 0x7F000000;
        const dx8::cDrawState state = stateOf(material, 0);
        EXPECT_EQ(state.key.factorAlpha, c.factorAlpha);
        if (c.factorAlpha != 0)
        {
            EXPECT_EQ(state.textureFactor, 0x7F000000u);
        }
    }
}

TEST(cPassStateTest, StageColourSelectsTheTextureFactor)
{
    // Silhouette and sketch strokes take the factor's colour alone; cartoon modulates its
    // ramp by the drawn colour, pencil's paper takes the texture, the plain effects the drawn
    // colour.
    for (const auto& [effect, pass, factor] :
         {std::tuple{34u, 0, true}, std::tuple{35u, 0, true}, std::tuple{37u, 0, false},
          std::tuple{38u, 0, false}, std::tuple{0u, 0, false}, std::tuple{22u, 0, false}})
    {
        SCOPED_TRACE(effect);
        const dx8::cDrawState state = stateOf(materialOf(effect), pass);
        EXPECT_EQ(state.factorColour, factor);
    }
}

TEST(cPassStateTest, FlashCountsUpTheStencilWhereItHoldsZero)
{
    cRenderMaterial material = materialOf(31);
    material.dwords["dOPC"] = 0x40;
    const dx8::cDrawState state = stateOf(material, 0);
    EXPECT_TRUE(state.stencil);
    EXPECT_EQ(state.stencilCompare, 3); // equal
    EXPECT_EQ(state.stencilReference, 0u);
    EXPECT_EQ(state.stencilPass, 4); // increment saturating
    EXPECT_EQ(state.stencilFail, 1);
    EXPECT_EQ(state.stencilDepthFail, 1);
    EXPECT_EQ(state.alphaReference, 0x40); // from the parameter
    EXPECT_FALSE(state.depthWrite);
    EXPECT_TRUE(state.key.blend);
    // Its sibling counts down.
    EXPECT_EQ(stateOf(materialOf(32), 0).stencilPass, 5);
}

TEST(cPassStateTest, CullingFollowsTheParametersAndMirroring)
{
    struct cCull
    {
        uint32_t effect;
        bool mirrored;
        dx8::eCullFaces faces;
    };
    // "dCullCCW" culls the counter-clockwise faces (the back of what scenes store), "dCullCW"
    // the clockwise ones (silhouettes draw the back faces); mirroring turns both over.
    for (const cCull& c : {cCull{0, false, dx8::eCullFaces::Back},
                           cCull{0, true, dx8::eCullFaces::Front},
                           cCull{34, false, dx8::eCullFaces::Front},
                           cCull{34, true, dx8::eCullFaces::Back},
                           cCull{2, false, dx8::eCullFaces::None},
                           cCull{2, true, dx8::eCullFaces::None}})
    {
        SCOPED_TRACE(std::to_string(c.effect) + (c.mirrored ? " mirrored" : ""));
        const dx8::cDrawState state = stateOf(materialOf(c.effect), 0, c.mirrored);
        EXPECT_EQ(state.cull, c.faces);
    }
}

TEST(cPassStateTest, DepthTestParameterAndFixedStates)
{
    cRenderMaterial wire = materialOf(1);
    wire.dwords["dZEN"] = 0;
    dx8::cDrawState state = stateOf(wire, 0);
    EXPECT_FALSE(state.depthTest);
    EXPECT_TRUE(state.key.wireframe);
    wire.dwords.erase("dZEN");
    EXPECT_TRUE(stateOf(wire, 0).depthTest);

    // The screen effect draws over everything, blended, without depth.
    state = stateOf(materialOf(17), 0);
    EXPECT_FALSE(state.depthTest);
    EXPECT_FALSE(state.depthWrite);
    EXPECT_TRUE(state.key.blend);
    EXPECT_EQ(state.depthCompare, 8); // always
}

// Every pass of every effect laid over the state another pass left gives what it gives alone:
// no state of one effect leaks into the next.
TEST(cPassStateTest, NoPassInheritsTheStatesOfAnother)
{
    for (int before = 0; before < kEffectCount; ++before)
        for (int after = 0; after < kEffectCount; ++after)
        {
            const cRenderMaterial first = materialOf(uint32_t(before));
            const cRenderMaterial second = materialOf(uint32_t(after));
            const auto& earlier = builtIn().effect(before)->technique()->passes;
            const auto& later = builtIn().effect(after)->technique()->passes;
            auto lookup = [](const cRenderMaterial& material)
            {
                return [&material](const std::string& name, uint32_t& value)
                { return dx8::drawDword(material, false, name, value); };
            };
            std::string named;
            dx8::cDrawState reused;
            dx8::applyPass(earlier.back(), lookup(first), reused, named);
            dx8::applyPass(later.front(), lookup(second), reused, named);
            dx8::cDrawState alone;
            dx8::applyPass(later.front(), lookup(second), alone, named);
            ASSERT_EQ(reused.key.packed(), alone.key.packed()) << before << " then " << after;
            ASSERT_TRUE(reused.depthTest == alone.depthTest &&
                        reused.depthWrite == alone.depthWrite &&
                        reused.depthCompare == alone.depthCompare && reused.cull == alone.cull &&
                        reused.stencil == alone.stencil &&
                        reused.stencilCompare == alone.stencilCompare &&
                        reused.stencilPass == alone.stencilPass &&
                        reused.stencilReference == alone.stencilReference &&
                        reused.alphaReference == alone.alphaReference)
                << before << " then " << after;
        }
}

// Stage 0's coordinates and colour as the built-in passes set them: the reflection of the
// environment effects through "mENV", the normals of the outline through its fixed matrices and
// the dot product with the texture factor, pencil's projected volume coordinates, and the
// texture selected alone.
TEST(cPassStateTest, StageZeroTakesItsCoordinatesTransformAndColourFromThePass)
{
    struct cCase
    {
        const char* name;
        uint32_t effect;
        int pass;
        uint8_t source, count;
        bool projected;
        uint8_t colour;
        const char* transform; // the matrix the pass names for stage 0, or null for none
    };
    const cCase cases[] = {
        {"reflection added", 4, 1, 3, 3, false, 1, "mENV"},
        {"surface under it", 4, 0, 0, 0, false, 0, nullptr},
        {"outline's facing ratio", 33, 1, 1, 3, false, 2, "mCMI"},
        {"pencil's volume", 38, 0, 0, 0, true, 1, nullptr},
        {"plain texture", 3, 0, 0, 0, false, 0, nullptr},
    };
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const cRenderMaterial material = materialOf(c.effect);
        const float view[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
        std::string asked;
        dx8::cDrawState state;
        std::string named;
        dx8::applyPass(
            passOf(int(c.effect), c.pass),
            [&](const std::string& name, uint32_t& value)
            { return dx8::drawDword(material, false, name, value); },
            state, named,
            [&](const std::string& name, float value[16])
            {
                asked = name;
                return dx8::rendererCubeMatrix(name, view, value);
            });
        EXPECT_EQ(state.key.coordinateSource, c.source);
        EXPECT_EQ(state.key.transformCount, c.count);
        EXPECT_EQ(state.key.projected, c.projected);
        EXPECT_EQ(state.key.stageColour, c.colour);
        EXPECT_EQ(state.hasTextureTransform, c.transform != nullptr);
        EXPECT_EQ(asked, c.transform ? c.transform : "");
        if (c.transform && std::string(c.transform) == "mENV")
        {
            // The view's rotation inverted (its transpose here), the second column negated.
            const float expected[16] = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            for (int i = 0; i < 16; ++i)
                EXPECT_FLOAT_EQ(state.textureTransform[i], expected[i]) << i;
        }
        if (c.colour == 2)
        {
            // The product's other vector, the texture factor 0xFF80FF80, is the pass's colour.
            EXPECT_FALSE(state.key.vertexColour);
            EXPECT_NEAR(state.fixedColour[0], 128.0f / 255.0f, 1e-6f);
            EXPECT_NEAR(state.fixedColour[1], 1.0f, 1e-6f);
        }
    }
}

// A stage that reads the vertices' second coordinate set says so (the detail pass of the two
// textures' multi-pass technique); the others read the first.
TEST(cPassStateTest, StageZeroNamesTheCoordinateSetItReads)
{
    EXPECT_EQ(stateOf(materialOf(20), 0).coordinateSet, 0);
    EXPECT_EQ(stateOf(materialOf(20), 1).coordinateSet, 1);
    EXPECT_EQ(stateOf(materialOf(3), 0).coordinateSet, 0);
}

// Fitting the stage to the texture drawn: no texture keeps none of the stage's choices (one
// pipeline for all such passes), a program keeps only the division of its coordinates, and a
// transform given for a texture that is no cube turns it half round about z.
TEST(cPassStateTest, StageZeroIsFittedToTheTextureDrawn)
{
    dx8::cDrawState reflection;
    reflection.key.textured = false;
    reflection.key.coordinateSource = 3;
    reflection.key.transformCount = 3;
    reflection.key.stageColour = 1;
    dx8::fitStageToTexture(reflection, dx8::kStageTextureCube);
    EXPECT_EQ(reflection.key.packed(), dx8::cDrawState{}.key.packed());

    dx8::cDrawState pencil;
    pencil.key.textured = true;
    pencil.key.program = 3;
    pencil.key.projected = true;
    pencil.key.coordinateSource = 2;
    dx8::fitStageToTexture(pencil, dx8::kStageTextureVolume);
    EXPECT_EQ(pencil.key.textureKind, dx8::kStageTextureVolume);
    EXPECT_EQ(pencil.key.coordinateSource, 0);
    EXPECT_TRUE(pencil.key.projected);

    for (const dx8::eStageTexture kind : {dx8::kStageTexture2D, dx8::kStageTextureCube})
    {
        dx8::cDrawState transformed;
        transformed.key.textured = true;
        transformed.hasTextureTransform = true;
        transformed.textureTransform[12] = 0.25f;
        dx8::fitStageToTexture(transformed, kind);
        const bool cube = kind == dx8::kStageTextureCube;
        EXPECT_FLOAT_EQ(transformed.textureTransform[0], cube ? 1.0f : -1.0f);
        EXPECT_FLOAT_EQ(transformed.textureTransform[5], cube ? 1.0f : -1.0f);
        EXPECT_FLOAT_EQ(transformed.textureTransform[12], cube ? 0.25f : 0.0f);
    }
}

} // namespace
} // namespace qelt::testing
