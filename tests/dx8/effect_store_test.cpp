// The Vulkan renderer's effect store without a device: the built-in effects read and their
// techniques chosen, with the log lines; passes that index out of range refused; bad bytes and
// ids outside the table.
#include "plugins/dx8/effect_store_dx8.h"

#include "plugins/gl/effect/effect_files.h"
#include "plugins/gl/effect/shader_tokens.h"
#include "render/effect_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace qelt::testing
{
namespace
{

// The store's lines, gathered.
struct cGatheredLines
{
    std::string log, debug;
    dx8::cEffectLogLines lines()
    {
        return {[this](const std::string& line) { log += line; },
                [this](const std::string& line) { debug += line; }};
    }
};

cStateRecord record(int32_t kind, int32_t state, int32_t index, uint32_t value = 0)
{
    cStateRecord made;
    made.kind = kind;
    made.state = state;
    made.index = index;
    made.setNumber(value);
    return made;
}

cStateRecord parameter(int32_t kind, int32_t state, int32_t index, const char* name)
{
    cStateRecord made = record(kind, state, index);
    made.setName(name);
    return made;
}

// A shader block of the tokens: a stream declaration, and a program when asked.
std::vector<uint8_t> shaderBlock(bool program)
{
    std::vector<cShaderToken> tokens;
    cShaderToken stream;
    stream.tag = kTokenStream;
    stream.element = 0;
    stream.type = kStreamFloat;
    stream.reg = 0;
    stream.count = 3;
    tokens.push_back(stream);
    if (program)
    {
        cShaderToken version;
        version.tag = kTokenVersion;
        version.text = "1.1";
        tokens.push_back(version);
    }
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(writeShaderTokens(tokens, bytes, error)) << error;
    return bytes;
}

// One technique of one pass holding the record (and a stream declaration).
cTechniqueData techniqueWith(const cStateRecord& only, bool program = false)
{
    cPassData pass;
    pass.records.push_back(record(kRenderStateNumber, 7, 0, 1)); // depth test on
    pass.records.push_back(only);
    pass.shaderBlocks.push_back(shaderBlock(program));
    cTechniqueData technique;
    technique.passes.push_back(pass);
    return technique;
}

// Ids whose every technique runs a vertex program.
const std::set<int> kProgramOnly = {10, 34, 35, 36, 37, 38};
// Ids whose first technique works on a second texture stage and whose second technique does the
// same in more passes.
const std::set<int> kSpreadOverPasses = {4, 8, 18, 20, 24, 25, 26, 27, 33};

TEST(cEffectStoreTest, BuiltInEffectsChooseTheirFirstTechniqueThatBuilds)
{
    dx8::cEffectStoreDX8 store;
    cGatheredLines gathered;
    store.buildAll(gathered.lines());
    std::string expected;
    for (int id = 0; id < kEffectCount; ++id)
    {
        SCOPED_TRACE(kEffectTable[id].name);
        const dx8::cEffectDX8* effect = store.effect(id);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->id, id);
        EXPECT_TRUE(store.isValid(id));
        EXPECT_EQ(effect->validity, dx8::kEffectValid);
        ASSERT_NE(effect->technique(), nullptr);
        EXPECT_FALSE(effect->technique()->passes.empty());
        // The programs run translated, each pass with its compiled module.
        for (const dx8::cPassDX8& pass : effect->technique()->passes)
        {
            EXPECT_EQ(pass.vertexProgram, kProgramOnly.count(id) == 1);
            EXPECT_EQ(pass.module >= 0, pass.vertexProgram);
            EXPECT_EQ(pass.program.hasProgram(), pass.vertexProgram);
        }
        // The shader pair draws one texture stage: the effects that have the work of a second
        // stage spread over passes draw those passes.
        expected += std::string("Effect ") + kEffectTable[id].name + " uses technique " +
                    (kSpreadOverPasses.count(id) == 1 ? "T1\n" : "T0\n");
    }
    EXPECT_EQ(gathered.log, expected);
    // Why a technique was passed over goes to the debug log.
    EXPECT_NE(gathered.debug.find("Effect SolidColorEnv technique T0: texture stages after the "
                                  "first are not drawn by this renderer"),
              std::string::npos)
        << gathered.debug;
}

TEST(cEffectStoreTest, MultiPassTechniquesKeepEveryPassInOrder)
{
    dx8::cEffectStoreDX8 store;
    store.buildAll({});
    struct cPasses
    {
        int id;
        const char* technique;
        std::size_t passes;
    };
    // The alpha-map effects draw the opaque texels, then the see-through rest; the wipe its two
    // pictures; pencil its volume of hatchings in one; the reflection its surface, then the
    // reflection added.
    for (const cPasses& c : {cPasses{0, "T0", 1}, cPasses{6, "T0", 2}, cPasses{7, "T0", 2},
                             cPasses{39, "T0", 2}, cPasses{38, "T0", 1}, cPasses{36, "T0", 1},
                             cPasses{4, "T1", 2}})
    {
        SCOPED_TRACE(c.id);
        const dx8::cTechniqueDX8* technique = store.effect(c.id)->technique();
        ASSERT_NE(technique, nullptr);
        EXPECT_EQ(technique->name, c.technique);
        EXPECT_EQ(technique->passes.size(), c.passes);
    }
    // The second pass of the alpha map blends, the first does not: passes are not merged.
    const auto& passes = store.effect(6)->technique()->passes;
    auto blends = [](const dx8::cPassDX8& pass)
    {
        for (const cStateRecord& r : pass.records)
            if (r.kind == kRenderStateNumber && r.state == 27)
                return r.number() != 0;
        return false;
    };
    EXPECT_FALSE(blends(passes[0]));
    EXPECT_TRUE(blends(passes[1]));
}

struct cRefusalCase
{
    const char* name;
    cStateRecord record;
    bool refused;
};

void PrintTo(const cRefusalCase& c, std::ostream* out)
{
    *out << c.name;
}

class cRefusalTest : public ::testing::TestWithParam<cRefusalCase>
{
};

// A technique whose pass names a stage, light or register out of range is refused when the
// effect is built (the next technique is chosen); the last ones in range are kept.
TEST_P(cRefusalTest, OutOfRangeIndicesRefuseTheTechnique)
{
    const cRefusalCase& c = GetParam();
    cEffectData data;
    data.techniques.push_back(techniqueWith(c.record));
    data.techniques.push_back(techniqueWith(record(kRenderStateNumber, 14, 0, 1)));
    cPassData pass;
    pass.records.push_back(c.record);
    EXPECT_EQ(dx8::passRefusal(pass).empty(), !c.refused) << dx8::passRefusal(pass);

    dx8::cEffectStoreDX8 store;
    cGatheredLines gathered;
    store.build(3, data, gathered.lines());
    ASSERT_TRUE(store.isValid(3));
    EXPECT_EQ(store.effect(3)->technique()->name, c.refused ? "T1" : "T0");
    EXPECT_EQ(gathered.log, std::string("Effect SolidColorTexture uses technique ") +
                                (c.refused ? "T1\n" : "T0\n"));
    if (c.refused)
    {
        EXPECT_NE(gathered.debug.find("out of range"), std::string::npos) << gathered.debug;
    }

    // With no other technique the effect is invalid and keeps nothing to draw: such a pass is
    // never drawn, not even as the fallback of an invalid effect.
    data.techniques.pop_back();
    store.build(3, data, {});
    EXPECT_EQ(store.isValid(3), !c.refused);
    EXPECT_EQ(store.effect(3)->technique() == nullptr, c.refused);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, cRefusalTest,
    ::testing::Values(
        cRefusalCase{"TextureStage8", record(kTextureStateNumber, 1, 8, 4), true},
        cRefusalCase{"TextureStage7", record(kTextureStateNumber, 13, 7, 1), false},
        cRefusalCase{"NegativeTextureStage", record(kTextureStateReal, 1, -1), true},
        cRefusalCase{"TextureTransformStage9", record(kTextureTransform, 0, 9), true},
        cRefusalCase{"TextureParameterStage8", parameter(kTextureParameter, 0, 8, "tBAS"), true},
        cRefusalCase{"TextureStateParameterStage8",
                     parameter(kFirstParameterKind + kTextureStateNumber, 13, 8, "dT0U"), true},
        cRefusalCase{"Register96", record(kVertexShaderConstant, 0, 96), true},
        cRefusalCase{"Register95", record(kVertexShaderConstant, 0, 95), false},
        cRefusalCase{"RegisterParameter96",
                     parameter(kFirstParameterKind + kVertexShaderConstant, 0, 96, "vDAT"), true},
        cRefusalCase{"PixelRegister200", record(kPixelShaderConstant, 0, 200), true},
        cRefusalCase{"Light8", record(kLightingStateNumber, 0, 8), true},
        cRefusalCase{"Light7", record(kLightingStateVector, 0, 7), false},
        cRefusalCase{"RenderStateIndexIsNoStage", record(kRenderStateNumber, 27, 500, 1),
                     false}),
    [](const ::testing::TestParamInfo<cRefusalCase>& info) { return std::string(info.param.name); });

TEST(cEffectStoreTest, AProgramPassesTheTechniqueOverAStreamDeclarationDoesNot)
{
    cPassData pass;
    pass.shaderBlocks.push_back(shaderBlock(false));
    EXPECT_FALSE(dx8::needsVertexProgram(pass));
    pass.shaderBlocks.push_back(shaderBlock(true));
    EXPECT_TRUE(dx8::needsVertexProgram(pass));

    cEffectData data;
    data.techniques.push_back(techniqueWith(record(kRenderStateNumber, 14, 0, 1), true));
    data.techniques.push_back(techniqueWith(record(kRenderStateNumber, 14, 0, 0), false));
    dx8::cEffectStoreDX8 store;
    store.build(0, data, {});
    ASSERT_TRUE(store.isValid(0));
    EXPECT_EQ(store.effect(0)->technique()->name, "T1");
    EXPECT_FALSE(store.effect(0)->technique()->passes[0].vertexProgram);

    // A shader block that cannot be read is refused like an index out of range.
    cEffectData broken;
    broken.techniques.push_back(techniqueWith(record(kRenderStateNumber, 14, 0, 1)));
    broken.techniques[0].passes[0].shaderBlocks[0].pop_back(); // its last token loses its end
    store.build(0, broken, {});
    EXPECT_FALSE(store.isValid(0));
    EXPECT_EQ(store.effect(0)->technique(), nullptr);
}

// The first technique of a built-in effect, read from its file.
cTechniqueData builtInTechnique(int id)
{
    cEffectData file;
    std::string error;
    EXPECT_TRUE(readEffectData(kEffectFiles[id].data, kEffectFiles[id].size, file, error)) << error;
    return file.techniques.at(0);
}

// A program of a stream v0 and the instruction.
std::vector<uint8_t> programBlock(const char* destination, const char* source)
{
    std::vector<uint8_t> bytes = shaderBlock(true);
    std::vector<cShaderToken> tokens(3);
    tokens[0].tag = kTokenOpcode;
    tokens[0].text = "mov";
    tokens[1].tag = kTokenOperand;
    tokens[1].text = destination;
    tokens[2].tag = kTokenOperand;
    tokens[2].text = source;
    std::vector<uint8_t> more;
    std::string error;
    EXPECT_TRUE(writeShaderTokens(tokens, more, error)) << error;
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
}

// A technique with a vertex program is drawn when its program translates to one of the compiled
// modules (its coordinates projected or not); otherwise the next technique is chosen and the
// reason logged.
TEST(cEffectStoreTest, ProgramPassesBuildWhenTheirProgramIsCompiled)
{
    struct cCase
    {
        const char* name;
        cTechniqueData technique;
        const char* refusal; // null when the technique is chosen
    };
    cTechniqueData uncompiled = techniqueWith(record(kRenderStateNumber, 14, 0, 1));
    uncompiled.passes[0].shaderBlocks[0] = programBlock("oPos", "v0");
    cTechniqueData outOfRange = uncompiled;
    outOfRange.passes[0].shaderBlocks[0] = programBlock("oPos", "c96");
    cTechniqueData undeclared = uncompiled;
    undeclared.passes[0].shaderBlocks[0] = programBlock("oPos", "v3");
    cTechniqueData projected = builtInTechnique(37);
    projected.passes[0].records.push_back(
        parameter(kFirstParameterKind + kTextureStateNumber, 24, 0, "dPRJ"));
    const cCase cases[] = {
        {"cartoon", builtInTechnique(37), nullptr},
        {"silhouette", builtInTechnique(34), nullptr},
        {"uncompiled", uncompiled, "has no compiled module"},
        {"out of range", outOfRange, "vertex program: constant register out of range"},
        {"undeclared input", undeclared, "reads a register no stream declares"},
        {"projected", projected, nullptr},
    };
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        cEffectData data;
        data.techniques.push_back(c.technique);
        data.techniques.push_back(techniqueWith(record(kRenderStateNumber, 14, 0, 0)));
        dx8::cEffectStoreDX8 store;
        cGatheredLines gathered;
        store.build(37, data, gathered.lines());
        ASSERT_TRUE(store.isValid(37));
        const dx8::cTechniqueDX8* chosen = store.effect(37)->technique();
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen->name, c.refusal ? "T1" : "T0");
        EXPECT_EQ(chosen->passes[0].module >= 0, c.refusal == nullptr);
        if (c.refusal)
            EXPECT_NE(gathered.debug.find(c.refusal), std::string::npos) << gathered.debug;
    }
}

// A technique that works on a texture stage after the first (a texture there, or a colour
// operation other than disable) gives way to a later technique that keeps to the first stage;
// without one it is drawn all the same, as the first that builds.
TEST(cEffectStoreTest, ALaterStageGivesWayToATechniqueOfOneStage)
{
    struct cCase
    {
        const char* name;
        cStateRecord record;
        bool laterStage;
    };
    const cCase cases[] = {
        {"texture on stage 1", parameter(kTextureParameter, 0, 1, "tENV"), true},
        {"colour operation on stage 1", record(kTextureStateNumber, 1, 1, 7), true},
        {"named colour operation on stage 2",
         parameter(kFirstParameterKind + kTextureStateNumber, 1, 2, "dBLN"), true},
        {"stage 1 disabled", record(kTextureStateNumber, 1, 1, 1), false},
        {"texture on stage 0", parameter(kTextureParameter, 0, 0, "tBAS"), false},
    };
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        cEffectData data;
        data.techniques.push_back(techniqueWith(c.record));
        data.techniques.push_back(techniqueWith(record(kRenderStateNumber, 14, 0, 1)));
        dx8::cEffectStoreDX8 store;
        store.build(4, data, {});
        ASSERT_TRUE(store.isValid(4));
        EXPECT_EQ(store.effect(4)->technique()->name, c.laterStage ? "T1" : "T0");
        // Alone, the technique is drawn.
        data.techniques.pop_back();
        store.build(4, data, {});
        ASSERT_TRUE(store.isValid(4));
        EXPECT_EQ(store.effect(4)->technique()->name, "T0");
    }
}

TEST(cEffectStoreTest, UnreadableBytesAndIdsOutsideTheTableBuildNothing)
{
    dx8::cEffectStoreDX8 store;
    cGatheredLines gathered;
    // The first half of a real file: its counts promise more than is there.
    const cEffectFile& file = kEffectFiles[3];
    store.build(3, file.data, file.size / 2, gathered.lines());
    EXPECT_FALSE(store.isValid(3));
    ASSERT_NE(store.effect(3), nullptr);
    EXPECT_EQ(store.effect(3)->technique(), nullptr);
    EXPECT_EQ(gathered.debug.rfind("Errors compiling effect SolidColorTexture:\n\t", 0), 0u)
        << gathered.debug;
    EXPECT_EQ(gathered.log, "Effect SolidColorTexture has no valid technique\n");

    // The whole file afterwards builds as usual.
    store.build(3, file.data, file.size, {});
    EXPECT_TRUE(store.isValid(3));

    for (int id : {-1, kEffectCount, kEffectCount + 1, 1000})
    {
        SCOPED_TRACE(id);
        store.build(id, file.data, file.size, gathered.lines());
        EXPECT_EQ(store.effect(id), nullptr);
        EXPECT_FALSE(store.isValid(id));
    }
    // An effect never built is not valid either.
    EXPECT_FALSE(store.isValid(4));
    EXPECT_EQ(dx8::cEffectStoreDX8().effect(0), nullptr);
}

TEST(cEffectStoreTest, AnEffectNamingTheIdentityMatrixIsMarked)
{
    cEffectData data;
    data.techniques.push_back(
        techniqueWith(parameter(kFirstParameterKind + kTextureTransform, 0, 0, "mID")));
    dx8::cEffectStoreDX8 store;
    store.build(5, data, {});
    ASSERT_TRUE(store.isValid(5));
    EXPECT_TRUE(store.effect(5)->usesIdentity);
    store.build(5, kEffectFiles[5].data, kEffectFiles[5].size, {});
    EXPECT_FALSE(store.effect(5)->usesIdentity);
}

} // namespace
} // namespace qelt::testing
