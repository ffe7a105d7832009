// The effect file reader against the built-in effects, effect 19 byte for byte, and damaged data.
#include "plugins/gl/effect/effect_data.h"
#include "plugins/gl/effect/effect_files.h"
#include "plugins/gl/effect/shader_tokens.h"
#include "render/effect_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace qelt
{
namespace
{

// ---- fixture helpers --------------------------------------------------------------------------
void putI32(std::vector<uint8_t>& out, int32_t value)
{
    // Writes the four bytes lowest first, so the layout is little-endian on any host; 14 becomes
    // 0e 00 00 00 and -1 becomes ff ff ff ff.
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(uint32_t(value) >> shift));
}

// Appends one 76-byte record: kind, state and index as 4-byte fields, then a 64-byte payload
// holding either the name or the 4-byte value.
void putRecord(std::vector<uint8_t>& out, int32_t kind, int32_t state, int32_t index,
               uint32_t value, const char* name = nullptr)
{
    putI32(out, kind);
    putI32(out, state);
    putI32(out, index);
    // Zero-filled, so a name shorter than 64 characters is followed by a terminator and every
    // unused byte is zero, which the byte-for-byte comparisons rely on.
    uint8_t payload[64] = {};
    if (name)
        std::memcpy(payload, name, std::strlen(name));
    else
        std::memcpy(payload, &value, 4);
    out.insert(out.end(), payload, payload + 64);
}

// Effect 19 ("effectSolidTexture.sha") as its description lists it: one technique, one pass of
// 24 records, one vertex-shader block of two stream elements.
std::vector<uint8_t> solidTextureFixture()
{
    // Header bytes: one technique, one pass and 24 records, each count a single byte.
    std::vector<uint8_t> bytes = {1, 1, 24};
    // Record 0 is kind 16, state 22, named dCullCCW; the assembler produces the same kind and
    // state for D3DRS_CULLMODE = $cull.
    putRecord(bytes, 16, 22, 0, 0, "dCullCCW");
    // Twelve plain render states (kind 0) given as {state, value} pairs; they become records 1 to
    // 12.
    const uint32_t renderStates[][2] = {{7, 1},   {14, 1},  {143, 0}, {23, 4},
                                        {47, 0},  {137, 0}, {29, 0},  {8, 3},
                                        {141, 1}, {145, 1}, {27, 0},  {15, 0}};
    for (const auto& state : renderStates)
        putRecord(bytes, 0, int32_t(state[0]), 0, state[1]);
    // Record 13 is kind 32 naming tBAS, with the stage 0 in its state field.
    putRecord(bytes, 32, 0, 0, 0, "tBAS");
    // Records 14 to 21 are stage 0 texture states (kind 2, index 0). Record 16 is {1, 3}, which
    // the test below reads back as number 3.
    const uint32_t stage0[][2] = {{24, 2}, {11, 0}, {1, 3},  {3, 2},
                                  {4, 1},  {17, 2}, {16, 1}, {18, 0}};
    for (const auto& state : stage0)
        putRecord(bytes, 2, int32_t(state[0]), 0, state[1]);
    // Records 22 and 23 address stage 1 through the index field.
    putRecord(bytes, 2, 1, 1, 1);
    putRecord(bytes, 2, 4, 1, 1);
    // After the pass's records come the block count 1 and the block length 14, then the block
    // bytes, for a total of 3 + 24 * 76 + 1 + 4 + 14 = 1846.
    bytes.push_back(1);
    putI32(bytes, 14);
    // Element 0: float, register 0, 3 values; element 1: float, register 7, 2 values.
    const uint8_t block[] = {7, 4, 0, 3, 0, 3, 0xff, 7, 4, 1, 3, 7, 2, 0xff};
    bytes.insert(bytes.end(), block, block + sizeof block);
    return bytes;
}

// Copies built-in effect id out of the embedded table.
std::vector<uint8_t> builtIn(int id)
{
    const cEffectFile& file = kEffectFiles[id];
    return std::vector<uint8_t>(file.data, file.data + file.size);
}

// A failed read counts as a test failure, and the test goes on with whatever effect the reader
// returned.
cEffectData readOrFail(const std::vector<uint8_t>& bytes)
{
    cEffectData effect;
    std::string error;
    EXPECT_TRUE(readEffectData(bytes.data(), bytes.size(), effect, error)) << error;
    return effect;
}

// ---- effect 19 --------------------------------------------------------------------------------
TEST(EffectData, SolidTextureIsTheDescribedBytes)
{
    const std::vector<uint8_t> fixture = solidTextureFixture();
    ASSERT_EQ(fixture.size(), 1846u);
    EXPECT_STREQ(kEffectFiles[19].fileName, "effectSolidTexture.sha");
    // The embedded effect 19 must equal the hand-built bytes, so the fixture pins its exact
    // layout.
    EXPECT_EQ(builtIn(19), fixture);

    const cEffectData effect = readOrFail(fixture);
    ASSERT_EQ(effect.techniques.size(), 1u);
    ASSERT_EQ(effect.techniques[0].passes.size(), 1u);
    const cPassData& pass = effect.techniques[0].passes[0];
    ASSERT_EQ(pass.records.size(), 24u);
    EXPECT_EQ(pass.records[0].kind, 16);
    EXPECT_EQ(pass.records[0].name(), "dCullCCW");
    EXPECT_EQ(pass.records[13].kind, 32);
    EXPECT_EQ(pass.records[13].name(), "tBAS");
    EXPECT_EQ(pass.records[16].number(), 3u);
    ASSERT_EQ(pass.shaderBlocks.size(), 1u);
    // The block size is counted in bytes: the 14 written by the fixture.
    EXPECT_EQ(pass.shaderBlocks[0].size(), 14u);
}

// ---- the 40 built-in effects ------------------------------------------------------------------
struct cEffectShape
{
    // Indexes kEffectFiles and kEffectTable alike.
    int id;
    std::vector<int> passes; // passes per technique
    bool program;            // has a vertex program
    // Names from all parameter-kind records across every technique and pass, with duplicates
    // merged.
    std::set<std::string> parameters;
};

// For example, rows("mWV") gives mWV0, mWV1, mWV2 and mWV3.
std::set<std::string> rows(const char* prefix)
{
    std::set<std::string> names;
    for (int i = 0; i < 4; ++i)
        names.insert(prefix + std::to_string(i));
    return names;
}

// Takes the first set by value, so the caller's set is untouched, and returns the union.
std::set<std::string> with(std::set<std::string> names, const std::set<std::string>& more)
{
    names.insert(more.begin(), more.end());
    return names;
}

// Built on first use. There is one entry per built-in effect in id order, and the test checks the
// count against kEffectFileCount.
const std::vector<cEffectShape>& effectShapes()
{
    // Shared parameter sets: kMax for effects 29 and 30, and kFlash for effects 12, 31 and 32.
    static const std::set<std::string> kMax = {"dCullCCW", "dFIX", "tBAS", "mBAS", "iBAS",
                                               "tDET",     "mDET", "iDET", "tEMI", "iEMI",
                                               "tENV",     "mENV"};
    static const std::set<std::string> kFlash = {"tBAS", "dFIX", "dBLN", "mTX0",
                                                 "dT0U", "dT0V", "dOPC"};
    static const std::vector<cEffectShape> kShapes = {
        {0, {1}, false, {"dCullCCW"}},
        {1, {1, 1}, false, {"dCullCCW", "dZEN", "dFIX"}},
        {2, {1}, false, {}},
        {3, {1, 2}, false, {"dCullCCW", "tBAS"}},
        {4, {1, 2, 2}, false, {"dCullCCW", "tENV", "mENV"}},
        {5, {1, 1}, false, {"dCullCCW", "dFIX"}},
        {6, {2, 2}, false, {"dCullCCW", "dOPC", "tBAS", "dZWriteEnable", "tNIL"}},
        {7, {2}, false, {"dCullCCW", "dOPC", "tBAS", "dZWriteEnable"}},
        {8, {1, 1}, false, {"dZWriteEnable", "dOPC", "tENV", "mENV"}},
        {9, {1}, false, {"dCullCCW", "dZWriteEnable", "dOPC"}},
        {10, {1}, true, with(with({"dCullCCW", "vDAT"}, rows("mWV")), rows("mPR"))},
        {11, {1}, false, {"dCullCCW"}},
        {12, {1}, false, kFlash},
        {13, {1}, false, {"dFIX"}},
        {14, {1}, false, {"dBSR", "dBDS", "tBAS"}},
        {15, {1}, false, {"dFIX", "tBAS"}},
        {16, {1}, false, {"dFIX", "tBAS", "tBAS2"}},
        {17, {1}, false, {"dCullCCW", "tBAS"}},
        {18, {1, 2, 2}, false, {"dCullCCW", "tBAS", "tENV", "mENV"}},
        {19, {1}, false, {"dCullCCW", "tBAS"}},
        {20, {1, 2}, false, {"dCullCCW", "tBAS", "tDET"}},
        {21, {1, 1}, false, {"dCullCCW", "dZWriteEnable", "dOPC", "tBAS"}},
        {22, {1}, false, {"dCullCCW", "dZWriteEnable", "dOPC", "tBAS"}},
        {23, {1, 1}, false, {"dCullCCW", "dZWriteEnable", "dOPC", "tENV", "mENV"}},
        {24, {1, 2, 2}, false, {"dCullCCW", "dZWriteEnable", "dOPC", "tBAS", "tENV", "mENV"}},
        {25, {1, 2}, false, {"dCullCCW", "dZWriteEnable", "dOPC", "tBAS", "tENV", "mENV"}},
        {26, {1, 2}, false, {"dCullCCW", "dZWriteEnable", "dOPC", "tBAS", "tDET"}},
        {27, {1, 2, 2}, false, {"dCullCCW", "dZWriteEnable", "dBLN", "tBAS", "tDET"}},
        {28, {1}, false, {"dCullCCW", "dFIX"}},
        {29, {1}, false, kMax},
        {30, {1}, false, kMax},
        {31, {1}, false, kFlash},
        {32, {1}, false, kFlash},
        {33, {1, 2}, false, {"dCullCCW", "tCNM", "mCNM", "tCN2", "mCMI"}},
        {34, {1}, true, with(with({"vDAT", "vFOG", "dCullCW", "dFIX"}, rows("mWV")), rows("mPR"))},
        {35, {1}, true, with({"dCullCCW", "dFIX", "vDAT", "vFOG2", "vFOG"}, rows("mTO"))},
        {36, {1, 2}, true,
         with(with({"dCullCCW", "tCNM", "dFIX", "vDAT", "vFOG"}, rows("mTO")), rows("mWV"))},
        {37, {1}, true, with({"dCullCCW", "t3Shade", "vFOG"}, rows("mTO"))},
        {38, {1, 3}, true,
         with({"dCullCCW", "tVOL", "vDAT", "vFOG", "tLow", "dPRJ", "tMid", "tHi1", "tHi2"},
              rows("mTO"))},
        {39, {2}, false, {"dTest", "tWipe", "tStart", "tEnd"}},
    };
    return kShapes;
}

// The stream elements of a block: one token list of stream tokens, and whether it has code.
bool blockStreams(const std::vector<uint8_t>& block, std::vector<cShaderToken>& streams,
                  bool& code)
{
    std::vector<cShaderToken> tokens;
    std::string error;
    // On a token read error, returns false before touching streams or code.
    if (!readShaderTokens(block.data(), block.size(), tokens, error))
        return false;
    code = false;
    streams.clear();
    for (const cShaderToken& token : tokens)
    {
        // Only stream and opcode tags matter; any single opcode token marks the block as having
        // code.
        if (token.tag == kTokenStream)
            streams.push_back(token);
        else if (token.tag == kTokenOpcode)
            code = true;
    }
    return true;
}

// For each built-in effect, checks the file name, the pass count of each technique, the parameter
// names in use, whether a vertex program is present, and that the streams of each pass's first
// block match kEffectTable's vertex format.
TEST(EffectData, BuiltInEffectsFollowTheirTable)
{
    const char* kNames[kEffectFileCount] = {
        "effect0.sha", "effect1.sha", "effect2.sha", "effect3.sha", "effect4.sha",
        "effect5.sha", "effect6.sha", "effect7.sha", "effect8.sha", "effect9.sha",
        "effectVSTest.sha", "effectLightTest.sha", "effectFlashTexture.sha",
        "effectFlashColor.sha", "effectPointSpriteAlpha.sha", "effectBillboard.sha",
        "effectBlendBillboard.sha", "effectUI.sha", "effectSolidColorTextureEnv.sha",
        "effectSolidTexture.sha", "effectSolidColorTwoTextures.sha",
        "effectSolidColorTextureAlpha.sha", "effectSolidTextureAlpha.sha",
        "effectSolidEnvAlpha.sha", "effectSolidColorTextureEnvAlpha.sha",
        "effectSolidColorTextureEnvAlphaMap.sha", "effectSolidColorTwoTexturesAlpha.sha",
        "effectSolidColorTwoTexturesAlphaMap.sha", "effectSolidColorTint.sha",
        "effectMaxTransparencyEnv.sha", "effectMaxTransparencyOpacityLevelEnv.sha",
        "effectFlashStencilInc.sha", "effectFlashStencilDec.sha", "effectOutline.sha",
        "effectSilhouette.sha", "effectScetch.sha", "effectScetchBackface.sha",
        "effectCartoon.sha", "effectPencil.sha", "effectWipe.sha"};
    // One shape per file, so a missing or extra effect fails here before the loop.
    ASSERT_EQ(effectShapes().size(), std::size_t(kEffectFileCount));
    for (const cEffectShape& shape : effectShapes())
    {
        SCOPED_TRACE("effect " + std::to_string(shape.id));
        EXPECT_STREQ(kEffectFiles[shape.id].fileName, kNames[shape.id]);
        const cEffectData effect = readOrFail(builtIn(shape.id));
        ASSERT_EQ(effect.techniques.size(), shape.passes.size());
        std::set<std::string> parameters;
        for (std::size_t t = 0; t < shape.passes.size(); ++t)
        {
            ASSERT_EQ(effect.techniques[t].passes.size(), std::size_t(shape.passes[t]));
            for (const cPassData& pass : effect.techniques[t].passes)
            {
                for (const cStateRecord& record : pass.records)
                    if (isParameterKind(record.kind))
                        parameters.insert(record.name());
                // Every pass carries a block whose streams are exactly the effect's vertex
                // format, component by component.
                ASSERT_GE(pass.shaderBlocks.size(), 1u);
                std::vector<cShaderToken> streams;
                bool code = false;
                ASSERT_TRUE(blockStreams(pass.shaderBlocks[0], streams, code));
                EXPECT_EQ(code, shape.program) << "technique " << t;
                // Each set bit of this mask is one vertex component; the components are walked
                // from the lowest bit to the highest.
                const uint32_t format = kEffectTable[shape.id].vertexFormat;
                int component = 0;
                // The loop stops after bit 31, when the shift leaves zero.
                for (uint32_t flag = 1; flag != 0; flag <<= 1)
                {
                    if ((format & flag) == 0)
                        continue;
                    ASSERT_LT(std::size_t(component), streams.size());
                    const cShaderToken& stream = streams[component];
                    // The n-th set bit must match the n-th stream token, and that token's element
                    // number must be n.
                    EXPECT_EQ(stream.element, component);
                    // Bytes per component: 4 per float value, 2 per short, 1 for any other type.
                    // Effect 19's float streams of 3 and 2 values give 12 and 8.
                    const int size = stream.type == kStreamFloat ? 4 * stream.count
                                     : stream.type == kStreamShort ? 2 * stream.count
                                                                   : stream.count;
                    EXPECT_EQ(size, vertexComponentSize(flag)) << "component " << component;
                    ++component;
                }
                // There may be no more streams than set bits.
                EXPECT_EQ(streams.size(), std::size_t(component));
            }
        }
        EXPECT_EQ(parameters, shape.parameters);
        // The vertex-program flag must also agree with the table's shaderKind.
        EXPECT_EQ(shape.program, kEffectTable[shape.id].shaderKind == kShaderVertexProgram);
    }
}

// The effects stay inside what the OpenGL interpreter executes: these kinds and states only.
TEST(EffectData, BuiltInEffectsUseOnlyTheInterpretedStates)
{
    // The closing equality also requires every listed kind to appear in at least one effect.
    const std::set<int32_t> kKinds = {0, 2, 10, 15, 16, 18, 26, 31, 32};
    const std::set<int32_t> kRenderStates = {7,  8,  14, 15, 19, 20, 22,  23,  24,  25,  27,  28,
                                             29, 47, 52, 53, 54, 55, 56,  57,  58,  60,  137, 141,
                                             143, 145, 146, 171};
    const std::set<int32_t> kTextureStates = {1, 2, 3, 4, 5, 6, 11, 13, 14, 16, 17, 18, 24, 25,
                                              26, 28};
    std::set<int32_t> kinds;
    for (int id = 0; id < kEffectFileCount; ++id)
    {
        SCOPED_TRACE("effect " + std::to_string(id));
        for (const cTechniqueData& technique : readOrFail(builtIn(id)).techniques)
            for (const cPassData& pass : technique.passes)
                for (const cStateRecord& record : pass.records)
                {
                    kinds.insert(record.kind);
                    // Kinds 0 and 16 keep a render state in state, in literal and parameter form
                    // alike; kinds 2 and 18 do the same for texture-stage states.
                    if (record.kind == 0 || record.kind == 16)
                        EXPECT_TRUE(kRenderStates.count(record.state)) << record.state;
                    if (record.kind == 2 || record.kind == 18)
                        EXPECT_TRUE(kTextureStates.count(record.state)) << record.state;
                }
    }
    EXPECT_EQ(kinds, kKinds);
}

// ---- damaged data -----------------------------------------------------------------------------
TEST(EffectData, RefusesEveryShortenedFile)
{
    // Every prefix from 0 to 1845 bytes must be refused.
    const std::vector<uint8_t> whole = solidTextureFixture();
    for (std::size_t size = 0; size < whole.size(); ++size)
    {
        cEffectData effect;
        std::string error;
        EXPECT_FALSE(readEffectData(whole.data(), size, effect, error)) << size;
        // A refused read leaves no partial techniques behind and always gives a message.
        EXPECT_TRUE(effect.techniques.empty());
        EXPECT_FALSE(error.empty());
    }
}

// One record that breaks a rule, in an otherwise sound one-pass effect.
std::vector<uint8_t> oneRecordEffect(int32_t kind, int32_t state, int32_t index,
                                     const uint8_t* payload)
{
    // The record starts at byte 3, which is why errors cite "at byte 3". The trailing zero is the
    // block count, so the file is 80 bytes.
    std::vector<uint8_t> bytes = {1, 1, 1};
    putI32(bytes, kind);
    putI32(bytes, state);
    putI32(bytes, index);
    bytes.insert(bytes.end(), payload, payload + 64);
    bytes.push_back(0);
    return bytes;
}

TEST(EffectData, DistrustsRecordFields)
{
    uint8_t zero[64] = {};
    uint8_t named[64] = {'t', 'B', 'A', 'S'};
    uint8_t unterminated[64];
    // 64 bytes of 'x' with no terminator anywhere.
    std::memset(unterminated, 'x', sizeof unterminated);
    struct cCase
    {
        const char* name;
        int32_t kind, state, index;
        const uint8_t* payload;
        bool accepted;
        const char* message;
    };
    // Stages 0 to 7 pass, while 8 and -1 are refused. Kind 32 keeps the stage in state; kinds 2,
    // 3, 15, 18 and 30 keep it in index. Registers run 0 to 95. Light 8 is refused. A kind above
    // 32 is accepted without checks on its fields or its payload.
    const cCase cases[] = {
        {"stage 7", 2, 1, 7, zero, true, ""},
        {"stage 8", 2, 1, 8, zero, false, "texture stage out of range"},
        {"negative stage", 3, 1, -1, zero, false, "texture stage out of range"},
        {"parameter stage 8", 18, 1, 8, named, false, "texture stage out of range"},
        {"texture stage 8", 32, 8, 0, named, false, "texture stage out of range"},
        {"texture transform stage 8", 15, 0, 8, zero, false, "texture stage out of range"},
        {"world transform unit 9", 30, 0, 9, named, false, "texture stage out of range"},
        {"register 95", 10, 0, 95, zero, true, ""},
        {"register 96", 10, 0, 96, zero, false, "constant register out of range"},
        {"parameter register 96", 26, 0, 96, named, false, "constant register out of range"},
        {"light 8", 7, 0, 8, zero, false, "light index out of range"},
        {"name of 63 characters", 16, 22, 0, nullptr, true, ""},
        {"name without terminator", 16, 22, 0, unterminated, false, "not terminated"},
        {"empty name", 32, 0, 0, zero, false, "parameter name empty"},
        {"kind above 32 kept", 40, 99, 99, unterminated, true, ""},
    };
    // Used by the case with a null payload: 63 'n' and a terminator, the longest name that fits.
    uint8_t longest[64];
    std::memset(longest, 'n', 63);
    longest[63] = 0;
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes =
            oneRecordEffect(c.kind, c.state, c.index, c.payload ? c.payload : longest);
        cEffectData effect;
        std::string error;
        EXPECT_EQ(readEffectData(bytes.data(), bytes.size(), effect, error), c.accepted);
        if (!c.accepted)
        {
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
            // The message gives the offset of the failing record.
            EXPECT_NE(error.find("at byte 3"), std::string::npos) << error;
        }
    }
}

TEST(EffectData, DistrustsCountsAndLengths)
{
    struct cCase
    {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    // One technique, one pass, no records, and one block whose length reads as -1.
    std::vector<uint8_t> negative = {1, 1, 0, 1};
    putI32(negative, -1);
    // A block length of 5 with only 4 bytes behind it.
    std::vector<uint8_t> beyond = {1, 1, 0, 1};
    putI32(beyond, 5);
    beyond.insert(beyond.end(), {1, 2, 3, 4});
    // A complete effect with no records and no blocks, followed by one stray byte.
    std::vector<uint8_t> trailing = {1, 1, 0, 0, 9};
    // In the "blocks beyond the end" case, nine blocks are claimed but only four bytes follow,
    // which is room for one length field and nothing more.
    const cCase cases[] = {
        {"empty", {}, "empty"},
        {"255 techniques in 3 bytes", {255, 1, 0}, "techniques beyond the end"},
        {"200 passes", {1, 200, 0, 0}, "passes beyond the end"},
        {"3 records of 76 bytes missing", {1, 1, 3, 0}, "state records beyond the end"},
        {"blocks beyond the end", {1, 1, 0, 9, 0, 0, 0, 0}, "vertex-shader blocks beyond"},
        {"negative block length", negative, "block length outside the data"},
        {"block longer than the data", beyond, "block length outside the data"},
        {"bytes after the effect", trailing, "bytes after the last technique"},
    };
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        cEffectData effect;
        std::string error;
        EXPECT_FALSE(readEffectData(c.bytes.data(), c.bytes.size(), effect, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    cEffectData none;
    std::string error;
    const uint8_t noTechniques[] = {0};
    // A lone technique count of zero is a complete, empty effect.
    EXPECT_TRUE(readEffectData(noTechniques, 1, none, error)) << error;
    EXPECT_TRUE(none.techniques.empty());
}

// Reading each built-in effect and writing it again must give exactly the embedded bytes.
TEST(EffectData, WriterGivesTheReadBytesBack)
{
    for (int id = 0; id < kEffectFileCount; ++id)
    {
        SCOPED_TRACE("effect " + std::to_string(id));
        std::vector<uint8_t> again;
        std::string error;
        ASSERT_TRUE(writeEffectData(readOrFail(builtIn(id)), again, error)) << error;
        EXPECT_EQ(again, builtIn(id));
    }
}

} // namespace
} // namespace qelt
