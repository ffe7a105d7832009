// The draw state worked out from an effect, a material and a buffer, with the first pass of the
// effect's technique laid over it: the part of the renderer that holds no device type.
#include "plugins/dx8/draw_state.h"
#include "plugins/dx8/pass_state.h"

#include "plugins/gl/effect/effect_files.h"
#include "render/effect_table.h"
#include "render/render_material.h"
#include "render/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <set>
#include <string>

namespace qelt::testing
{
namespace
{

// The state of the first pass the renderer draws material with.
dx8::cDrawState firstPassState(const cRenderMaterial& material, uint32_t bufferFormat,
                               bool mirrored, bool hasTexture)
{
    static const dx8::cEffectStoreDX8 store = []
    {
        dx8::cEffectStoreDX8 made;
        made.buildAll({});
        return made;
    }();
    dx8::cDrawState state = dx8::drawStateFor(material, bufferFormat, hasTexture, false);
    const dx8::cEffectDX8* effect = store.effect(int(material.effect));
    if (effect && effect->technique())
    {
        std::string texture;
        dx8::applyPass(
            effect->technique()->passes.front(),
            [&](const std::string& name, uint32_t& value)
            { return dx8::drawDword(material, mirrored, name, value); },
            state, texture);
    }
    return state;
}

// The index of the technique the renderer draws the effect with.
int drawnTechnique(int effect)
{
    dx8::cEffectStoreDX8 store;
    store.build(effect, kEffectFiles[effect].data, kEffectFiles[effect].size, {});
    return std::atoi(store.effect(effect)->technique()->name.c_str() + 1);
}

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
    const dx8::cDrawState state = firstPassState(material, c.bufferFormat, false, c.hasTexture);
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
        cStateCase{"UnknownEffectKeepsTheDefaults", 77, kAll, false, true, false, false, false}),
    [](const ::testing::TestParamInfo<cStateCase>& info) { return std::string(info.param.name); });

TEST(cDrawStateValuesTest, FixedColourDepthWritesAndMirroring)
{
    cRenderMaterial material;
    material.effect = 5;
    material.dwords["dFIX"] = 0x80FF4000;
    dx8::cDrawState state = firstPassState(material, eVertexPosition, true, false);
    EXPECT_FLOAT_EQ(state.fixedColour[0], 1.0f);
    EXPECT_FLOAT_EQ(state.fixedColour[1], 64 / 255.0f);
    EXPECT_FLOAT_EQ(state.fixedColour[2], 0.0f);
    EXPECT_FLOAT_EQ(state.fixedColour[3], 128 / 255.0f);
    EXPECT_TRUE(state.depthWrite);
    // Mirrored, the faces stored clockwise show their backs: the other faces are culled.
    EXPECT_EQ(state.cull, dx8::eCullFaces::Front);
    EXPECT_EQ(firstPassState(material, eVertexPosition, false, false).cull, dx8::eCullFaces::Back);

    // The engine sets "dZWriteEnable" 0 on every material it draws without a silhouette: an
    // opaque effect whose pass writes depth whatever the parameter keeps writing it, and a
    // see-through one that takes the parameter stops.
    material.dwords["dZWriteEnable"] = 0;
    EXPECT_TRUE(firstPassState(material, eVertexPosition, false, false).depthWrite);
    material.effect = 9;
    EXPECT_FALSE(firstPassState(material, eVertexPosition, false, false).depthWrite);
    // "dZEN" switches the depth test of the effect that reads it, never the writes.
    material.effect = 1;
    material.dwords["dZEN"] = 0;
    state = firstPassState(material, eVertexPosition, false, false);
    EXPECT_FALSE(state.depthTest);
    EXPECT_TRUE(state.depthWrite);
}

// The first pass of an effect's technique, as its source in data/effects/ writes it.
struct cSourcePass
{
    int effect = -1;
    std::map<std::string, std::string> states; // "D3DRS_ZENABLE" -> "D3DZB_TRUE"
};

std::optional<cSourcePass> firstPassOfSource(const std::filesystem::path& file)
{
    std::ifstream input(file);
    const std::string text((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    // The first line names the effect: `# effect0.sha, effect 0 "SolidColor": ...`.
    const std::size_t id = text.find(", effect ");
    if (id == std::string::npos)
        return std::nullopt;
    cSourcePass pass;
    pass.effect = std::atoi(text.c_str() + id + 9);
    if (pass.effect < 0 || pass.effect >= kEffectCount)
        return std::nullopt;
    std::size_t technique = text.find("\ntechnique");
    for (int skip = drawnTechnique(pass.effect); skip > 0 && technique != std::string::npos; --skip)
        technique = text.find("\ntechnique", technique + 1);
    const std::size_t begin =
        technique == std::string::npos ? std::string::npos : text.find("\npass", technique);
    if (begin == std::string::npos)
        return std::nullopt;
    const std::size_t end = std::min(text.find("\npass", begin + 1), text.find("\ntechnique", begin));
    std::istringstream block(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    std::string name, equals, value;
    for (std::string line; std::getline(block, line);)
    {
        std::istringstream words(line);
        if (words >> name >> equals >> value && name.rfind("D3DRS_", 0) == 0 && equals == "=")
            pass.states[name] = value;
    }
    return pass;
}

// Depth test, depth writes, culling, blending and fill of every effect follow the first pass of
// the technique drawn, with the material parameters the pass names (set to 0 and to 1) and
// mirrored or not.
TEST(cDrawStateValuesTest, EveryEffectFollowsTheFirstPassOfItsSource)
{
    std::set<int> seen;
    for (const auto& entry : std::filesystem::directory_iterator(QELT_SOURCE_DIR "/data/effects"))
    {
        if (entry.path().extension() != ".fxa")
            continue;
        const std::optional<cSourcePass> source = firstPassOfSource(entry.path());
        ASSERT_TRUE(source) << entry.path();
        ASSERT_GE(source->effect, 0);
        ASSERT_LT(source->effect, kEffectCount);
        seen.insert(source->effect);
        auto value = [&](const char* name)
        {
            const auto found = source->states.find(name);
            return found == source->states.end() ? std::string() : found->second;
        };
        for (uint32_t parameter : {0u, 1u})
            for (bool mirrored : {false, true})
            {
                SCOPED_TRACE(entry.path().filename().string() + " parameter " +
                             std::to_string(parameter) + (mirrored ? " mirrored" : ""));
                cRenderMaterial material;
                material.effect = uint32_t(source->effect);
                material.dwords["dZEN"] = parameter;
                material.dwords["dZWriteEnable"] = parameter;
                const dx8::cDrawState state =
                    firstPassState(material, eVertexPosition, mirrored, false);

                const std::string test = value("D3DRS_ZENABLE");
                EXPECT_EQ(state.depthTest, test == "$dZEN" ? parameter != 0 : test == "D3DZB_TRUE");
                const std::string write = value("D3DRS_ZWRITEENABLE");
                EXPECT_EQ(state.depthWrite,
                          write == "$dZWriteEnable" ? parameter != 0 : write == "TRUE");
                EXPECT_EQ(state.key.blend, value("D3DRS_ALPHABLENDENABLE") == "TRUE");
                EXPECT_EQ(state.key.wireframe, value("D3DRS_FILLMODE") == "D3DFILL_WIREFRAME");

                const std::string cull = value("D3DRS_CULLMODE");
                ASSERT_TRUE(cull == "$dCullCCW" || cull == "$dCullCW" || cull == "D3DCULL_NONE" ||
                            cull == "D3DCULL_CCW")
                    << cull;
                // The parameters follow mirroring; a constant mode names faces on the screen.
                const bool turned = mirrored && cull != "D3DCULL_CCW";
                const bool front = (cull == "$dCullCW") != turned;
                const dx8::eCullFaces faces = cull == "D3DCULL_NONE" ? dx8::eCullFaces::None
                                              : front                ? dx8::eCullFaces::Front
                                                                     : dx8::eCullFaces::Back;
                EXPECT_EQ(state.cull, faces);
            }
    }
    EXPECT_EQ(int(seen.size()), kEffectCount);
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
