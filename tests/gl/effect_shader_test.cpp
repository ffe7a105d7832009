// The vertex-shader translation as text: tokens to NV and ARB program lines, its checks, and the
// token reader's distrust.
#include "plugins/gl/effect/shader_tokens.h"
#include "plugins/gl/effect/vertex_shader_arb.h"
#include "plugins/gl/effect/vertex_shader_nv.h"
#include "tests/gl/effect_shader_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qelt
{
namespace
{

using testing::cEffectLogCapture;
using testing::shaderBlock;

// Parses without a device: the text is complete, nothing is loaded.
template <class tShader> struct cTranslated
{
    // Builds the shader with default caps and runs only parseTokens, so each test reads the
    // translated lines and the checks' results straight from the token block.
    explicit cTranslated(const std::string& assembly) : shader(cVertexProgramCaps{})
    {
        // shaderBlock wraps the lines in a one-technique, one-pass effect, reports a failed
        // assembly as a test failure, and hands back the first shader block of that pass.
        const std::vector<uint8_t> block = shaderBlock(assembly);
        shader.parseTokens(block.data(), block.size());
    }
    // The instruction lines, without header and "END".
    std::vector<std::string> body() const
    {
        const std::vector<std::string>& lines = shader.lines();
        // Fewer than two lines leaves no header and "END" pair to strip, and begin() + 1 would
        // then pass end() - 1, so an empty body is returned instead.
        if (lines.size() < 2)
            return {};
        // Drops the first and the last line: for {"!!ARBvp1.0", "MOV r0, c4;", "END"} the body is
        // {"MOV r0, c4;"}.
        return std::vector<std::string>(lines.begin() + 1, lines.end() - 1);
    }
    tShader shader;
};

using cNV = cTranslated<cVertexShaderNV>;
using cARB = cTranslated<cVertexShaderARB>;

// One assembly text with the body lines each translator must produce; name labels a failing case
// through SCOPED_TRACE.
struct cTranslationCase
{
    const char* name;
    const char* assembly;
    std::vector<std::string> nv;
    std::vector<std::string> arb;
};

// The same text goes through both translators, which differ in register spelling (R0, v[0], c[0],
// o[HPOS] against r0, v0, c0, oPos) and in what NV must expand that ARB writes directly.
TEST(VertexShaderTranslation, TranslatesInstructions)
{
    // Worked expansions: m4x4 gives four DP4 over c0..c3 and m3x2 gives two DP3 over c10, c11. NV
    // turns sub into ADD with the last source negated, so "-r3" negated twice becomes plain R3.
    // Short source selections repeat their last letter to four (xy to xyyy), while destination
    // masks stay as written. NV writes frc as two EXP/MOV pairs through R10, taking the fraction
    // from R10.y. ARB maps exp and log to EX2 and LG2, and expp and logp to EXP and LOG.
    const cTranslationCase cases[] = {
        {"matrix macro m4x4",
         "m4x4 r0, v0, c0",
         {"DP4 R0.x, v[0], c[0];", "DP4 R0.y, v[0], c[1];", "DP4 R0.z, v[0], c[2];",
          "DP4 R0.w, v[0], c[3];"},
         {"DP4 r0.x, v0, c0;", "DP4 r0.y, v0, c1;", "DP4 r0.z, v0, c2;", "DP4 r0.w, v0, c3;"}},
        {"matrix macro m3x2",
         "m3x2 oT0, v3, c10",
         {"DP3 o[TEX0].x, v[3], c[10];", "DP3 o[TEX0].y, v[3], c[11];"},
         {"DP3 oT0.x, v3, c10;", "DP3 oT0.y, v3, c11;"}},
        {"fog from a negated constant",
         "mad oFog.x, r0.z, c9.x, -c9.y",
         {"MAD o[FOGC].x, R0.z, c[9].x, -c[9].y;"},
         {"MAD oFog.x, r0.z, c9.x, -c9.y;"}},
        {"subtraction of a negated register",
         "sub r1, r2, -r3",
         {"ADD R1, R2, R3;"},
         {"SUB r1, r2, -r3;"}},
        {"subtraction",
         "sub r1, r2, r3",
         {"ADD R1, R2, -R3;"},
         {"SUB r1, r2, r3;"}},
        {"short selections padded on sources only",
         "mul r0.xy, c4.xy, v7.xy",
         {"MUL R0.xy, c[4].xyyy, v[7].xyyy;"},
         {"MUL r0.xy, c4.xyyy, v7.xyyy;"}},
        {"three components padded",
         "add r1.xyz, r2.xyz, c3.zyx",
         {"ADD R1.xyz, R2.xyzz, c[3].zyxx;"},
         {"ADD r1.xyz, r2.xyzz, c3.zyxx;"}},
        {"outputs",
         "mov oPos, r0\nmov oD0, v5\nmov oD1, r1\nmov oPts.x, c1.x\nmov oT7, v7",
         {"MOV o[HPOS], R0;", "MOV o[COL0], v[5];", "MOV o[COL1], R1;", "MOV o[PSIZ].x, c[1].x;",
          "MOV o[TEX7], v[7];"},
         {"MOV oPos, r0;", "MOV oD0, v5;", "MOV oD1, r1;", "MOV oPts.x, c1.x;", "MOV oT7, v7;"}},
        {"fraction xy",
         "frc r0.xy, r1",
         {"EXP R10, R1.x;", "MOV R0.x, R10.y;", "EXP R10, R1.y;", "MOV R0.y, R10.y;"},
         {"FRC r0.xy, r1;"}},
        {"fraction y of a selected source",
         "frc r0.y, r1.zw",
         {"EXP R10, R1.z;", "MOV R0.y, R10.y;", "EXP R10, R1.w;", "MOV R0.y, R10.y;"},
         {"FRC r0.y, r1.zwww;"}},
        {"fraction x of a one-component source",
         "frc r2.x, -v1.w",
         {"EXP R10, -v[1].w;", "MOV R2.x, R10.y;", "EXP R10, -v[1].w;", "MOV R2.x, R10.y;"},
         {"FRC r2.x, -v1.w;"}},
        {"exponent and logarithm",
         "exp r0.x, r1.y\nlog r0.y, r1.z\nexpp r0, r1.x\nlogp r0, r1.x",
         {"EXP R0.x, R1.y;", "LOG R0.y, R1.z;", "EXP R0, R1.x;", "LOG R0, R1.x;"},
         {"EX2 r0.x, r1.y;", "LG2 r0.y, r1.z;", "EXP r0, r1.x;", "LOG r0, r1.x;"}},
        {"opcodes in any case",
         "MOV r0, v0\nDp4 r1.x, r0, c2\nLIT r2, r1",
         {"MOV R0, v[0];", "DP4 R1.x, R0, c[2];", "LIT R2, R1;"},
         {"MOV r0, v0;", "DP4 r1.x, r0, c2;", "LIT r2, r1;"}},
        {"address register",
         "mov a0.x, r1.x\nmov r0, c[a0.x + 4]\nadd r0, r0, c5",
         {"ARL A0.x, R1.x;", "MOV R0, c[a0.x + 4];", "ADD R0, R0, c[5];"},
         {"ARL A0.x, r1.x;", "MOV r0, c[A0.x + 4];", "ADD r0, r0, c5;"}},
        {"constant definitions emit no line",
         "def c4, 1, 0.5, 0, -1\nmov r0, c4",
         {"MOV R0, c[4];"},
         {"MOV r0, c4;"}},
    };
    // Every case holds at least one instruction, so both shaders must be valid and NV must need a
    // program.
    for (const cTranslationCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        cNV nv(c.assembly);
        cARB arb(c.assembly);
        EXPECT_TRUE(nv.shader.valid());
        EXPECT_TRUE(arb.shader.valid());
        EXPECT_EQ(nv.body(), c.nv);
        EXPECT_EQ(arb.body(), c.arb);
        // The NV header is compared exactly, including its trailing space.
        EXPECT_EQ(nv.shader.lines().front(), "!!VP1.0 ");
        EXPECT_EQ(arb.shader.lines().front(), "!!ARBvp1.0");
        EXPECT_EQ(nv.shader.lines().back(), "END");
        // needsProgram is true here because every case emits an instruction line;
        // StreamsAloneMakeNoProgram shows the opposite.
        EXPECT_TRUE(nv.shader.needsProgram());
    }
}

// Non-instruction tokens are kept as data: the quoted name without its quotes, the version as a
// float, and streams and constants in the order they are written.
TEST(VertexShaderTranslation, KeepsNameVersionStreamsAndConstants)
{
    cEffectLogCapture log;
    cARB arb("name \"test shader\"\nvs.1.1\nstream 0 float v0[3]\nstream 1 colour v5[4]\n"
             "def c4, 1, 0.5, 0, -1\ndef c95, 2, 3, 4, 5\nmov oPos, v0");
    EXPECT_TRUE(arb.shader.valid());
    EXPECT_EQ(arb.shader.name(), "test shader");
    EXPECT_FLOAT_EQ(arb.shader.version(), 1.1f);
    ASSERT_EQ(arb.shader.streams().size(), 2u);
    // "stream 1 colour v5[4]" becomes element 1, register 5, count 4, type colour.
    EXPECT_EQ(arb.shader.streams()[1].element, 1);
    EXPECT_EQ(arb.shader.streams()[1].reg, 5);
    EXPECT_EQ(arb.shader.streams()[1].count, 4);
    EXPECT_EQ(arb.shader.streams()[1].type, int(kStreamColour));
    // c4 comes before c95 because definitions are kept in text order; c95 is the highest constant
    // register accepted.
    ASSERT_EQ(arb.shader.constants().size(), 2u);
    EXPECT_EQ(arb.shader.constants()[0].reg, 4);
    // value[3] is the fourth number of "def c4, 1, 0.5, 0, -1".
    EXPECT_FLOAT_EQ(arb.shader.constants()[0].value[3], -1.0f);
    EXPECT_EQ(arb.shader.constants()[1].reg, 95);
    // Each debug line is matched as a substring, its newline included, so the log format must stay
    // exactly as written here.
    EXPECT_TRUE(log.saw("vs name = test shader\n"));
    EXPECT_TRUE(log.saw("vs opcode = mov\n"));
    EXPECT_TRUE(log.saw("vs param =     oPos\n"));
    EXPECT_TRUE(log.saw("vs stream 1 = 5\n"));
    EXPECT_TRUE(log.saw("\t\tstream 1 = colour v5[4]\n"));
}

// A block of stream declarations alone yields only the header and "END", yet the shader is still
// finished.
TEST(VertexShaderTranslation, StreamsAloneMakeNoProgram)
{
    cNV nv("stream 0 float v0[3]\nstream 1 float v7[2]");
    EXPECT_FALSE(nv.shader.needsProgram());
    EXPECT_EQ(nv.shader.lines(), (std::vector<std::string>{"!!VP1.0 ", "END"}));
    EXPECT_TRUE(nv.shader.finished());
    // Nothing to load: parse does not try.
    cVertexShaderARB arb{cVertexProgramCaps{}};
    const std::vector<uint8_t> block = shaderBlock("stream 0 float v0[3]");
    // parse, unlike parseTokens, would load a program, but it has none here.
    arb.parse(block.data(), block.size());
    EXPECT_FALSE(arb.compiled());
    // Having no program to compile is not an error, so the shader stays valid.
    EXPECT_TRUE(arb.valid());
}

// programText(limit) declares one PARAM per constant up to min(limit, 96): limit 256 gives 96,
// limit 20 gives 20, and c0 is declared every time.
TEST(VertexShaderTranslation, ArbDeclaresAtMost96Constants)
{
    cARB arb("m4x4 oPos, v0, c0");
    for (int limit : {256, 96, 20})
    {
        const std::string text = arb.shader.programText(limit);
        int declared = 0;
        // Searching again from at + 1 counts each "PARAM c" once and ends when no more are found.
        for (std::size_t at = text.find("PARAM c"); at != std::string::npos;
             at = text.find("PARAM c", at + 1))
            ++declared;
        EXPECT_EQ(declared, std::min(limit, 96)) << limit;
        EXPECT_NE(text.find("PARAM c0=program.local[0];\n"), std::string::npos);
    }
    const std::string text = arb.shader.programText(96);
    // rfind from position 0 can only match at 0, so this checks that the text starts with the
    // header followed by the first attribute.
    EXPECT_EQ(text.rfind("!!ARBvp1.0\nATTRIB v0=vertex.attrib[0];\n", 0), 0u);
    // oT7 is declared even though the program writes only oPos.
    EXPECT_NE(text.find("OUTPUT oT7=result.texcoord[7];\n"), std::string::npos);
    // Twelve temporaries r0..r11 are always declared, matching the r11 limit in
    // RefusesRegistersAndOperandsOutOfRange.
    EXPECT_NE(text.find("TEMP r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11;\n"),
              std::string::npos);
    // No a0 use means no ADDRESS declaration.
    EXPECT_EQ(text.find("ADDRESS"), std::string::npos);
    EXPECT_NE(text.find("DP4 oPos.w, v0, c3;\nEND\n"), std::string::npos);
}

// Any use of a0 switches constants to one array c[96], so direct constants become c[n], relative
// ones refer to A0.x, and no single c0 PARAM is left.
TEST(VertexShaderTranslation, AddressRegisterDeclaresTheConstantArray)
{
    cARB arb("mov a0.x, v1.x\nm4x4 oPos, v0, c0\nmov oD0, c[a0.x + 10]\nmov oT0, c[a0.x]");
    ASSERT_TRUE(arb.shader.valid());
    const std::string text = arb.shader.programText(256);
    EXPECT_NE(text.find("ADDRESS A0;\n"), std::string::npos);
    EXPECT_NE(text.find("PARAM c[96] = { program.local[0..95] };\n"), std::string::npos);
    EXPECT_EQ(text.find("PARAM c0="), std::string::npos);
    EXPECT_NE(text.find("DP4 oPos.x, v0, c[0];\n"), std::string::npos);
    EXPECT_NE(text.find("DP4 oPos.w, v0, c[3];\n"), std::string::npos);
    EXPECT_NE(text.find("MOV oD0, c[A0.x + 10];\n"), std::string::npos);
    EXPECT_NE(text.find("MOV oT0, c[A0.x];\n"), std::string::npos);
    // The register files of the other operands keep their names.
    EXPECT_NE(text.find("ARL A0.x, v1.x;\n"), std::string::npos);
}

// An unknown opcode makes the shader invalid, but the lines around it are still translated and
// kept.
TEST(VertexShaderTranslation, UnknownOpcodeIsDroppedWhole)
{
    cEffectLogCapture log;
    cNV nv("mov r0, v0\nnrm r1, r0\nmov oPos, r0");
    EXPECT_FALSE(nv.shader.valid());
    // Its operands neither land on the previous line nor start a line of their own.
    EXPECT_EQ(nv.body(), (std::vector<std::string>{"MOV R0, v[0];", "MOV o[HPOS], R0;"}));
    EXPECT_TRUE(log.saw("unknown opcode nrm"));
}

// A null why means the text must be accepted. The pairs mark each range edge: v15, r11, c95 and
// oT7 are the last registers allowed. m4x4 from c93 fails because it reads c93..c96.
TEST(VertexShaderTranslation, RefusesRegistersAndOperandsOutOfRange)
{
    const struct
    {
        const char* assembly;
        const char* why;
    } cases[] = {
        {"mov r0, v15", nullptr},
        {"mov r0, v16", "input register out of range"},
        {"mov r11, r0", nullptr},
        {"mov r12, r0", "temporary register out of range"},
        {"mov r0, c95", nullptr},
        {"mov r0, c96", "constant register out of range"},
        {"mov oT7, r0", nullptr},
        {"mov oT8, r0", "texture output out of range"},
        {"mov r0, x0", "unknown register"},
        {"mov r0, v1x", "unknown register"},
        {"mov a1.x, r0.x", "unknown register"},
        {"mov r0, c[a1.x + 2]", "relative address without a0.x"},
        {"mov r0, c[a0.x + 96]", "relative offset out of range"},
        {"mov c0, r0", "register cannot be written"},
        {"mov v0, r0", "register cannot be written"},
        {"mov r0, oPos", "register cannot be read"},
        {"mov r0, a0", "register cannot be read"},
        {"mad r0, r1, r2, r3, r4", "too many operands"},
        {"m4x4 r0, v0, c93", "matrix operand must be constant registers"},
        {"m4x4 r0, v0, r1", "matrix operand must be constant registers"},
        {"def r0, 1, 2, 3, 4", "constant definition needs one constant register"},
        {"def c0, 1, 2\nmov r0, c0", "constant definition incomplete"},
        {"def c0, 1, 2", "constant definition incomplete"},
        {"def c0, 1, 2, 3, 4, 5", "number outside a constant definition"},
        {"mov r0, 1.5", "number outside a constant definition"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.assembly);
        // A fresh capture per case starts from cleared lines, and only one capture lives at a
        // time.
        cEffectLogCapture log;
        cNV nv(c.assembly);
        cARB arb(c.assembly);
        // Both translators must agree on every case, so both carry the same checks.
        EXPECT_EQ(nv.shader.valid(), c.why == nullptr);
        EXPECT_EQ(arb.shader.valid(), c.why == nullptr);
        if (c.why)
        {
            EXPECT_TRUE(log.saw(c.why));
        }
    }
}

// ---- the token reader -------------------------------------------------------------------------
TEST(ShaderTokens, RefusesDamagedBlocks)
{
    // Each case is a short damaged block. The reader must refuse it and report an error, and a
    // shader fed the same bytes must stay invalid and need no program.
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"unknown tag", {9, 0, 0xff}},
        {"tag 0", {0, 0xff}},
        {"missing end byte", {3, 3, 'm', 'o', 'v', 0}},
        {"end cut off", {3, 3, 'm', 'o', 'v'}},
        {"text beyond the block", {3, 9, 'm', 'o', 'v', 0xff}},
        {"opcode that would end the program", {3, 8, 'm', 'o', 'v', ';', 'E', 'N', 'D', ';', 0xff}},
        {"operand with a newline", {4, 3, 'r', '0', '\n', 0, 0xff}},
        {"operand with a NUL", {4, 2, 'r', 0, 0, 0xff}},
        {"operand without negate byte", {4, 2, 'r', '0', 0xff}},
        {"empty opcode", {3, 0, 0xff}},
        {"selection of five", {5, 2, 'r', '0', 5, 'x', 'y', 'z', 'w', 'x', 0, 0xff}},
        {"selection not xyzw", {5, 2, 'r', '0', 2, 'x', 'q', 0, 0xff}},
        {"number with letters", {6, 3, '1', 'a', 'b', 0xff}},
        {"name with a quote", {1, 3, 'a', '"', 'b', 0xff}},
        {"stream length 5", {7, 5, 0, 3, 0, 3, 0xff}},
        {"stream type 5", {7, 4, 0, 5, 0, 3, 0xff}},
        {"stream register 16", {7, 4, 0, 3, 16, 3, 0xff}},
        {"stream count 0", {7, 4, 0, 3, 0, 0, 0xff}},
        {"stream count 5", {7, 4, 0, 3, 0, 5, 0xff}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<cShaderToken> tokens;
        std::string error;
        EXPECT_FALSE(readShaderTokens(c.bytes.data(), c.bytes.size(), tokens, error));
        // Nothing read before the damage is left in the list.
        EXPECT_TRUE(tokens.empty());
        EXPECT_FALSE(error.empty());
        // A damaged block leaves its shader invalid and without code.
        cVertexShaderARB arb{cVertexProgramCaps{}};
        arb.parseTokens(c.bytes.data(), c.bytes.size());
        EXPECT_FALSE(arb.valid());
        EXPECT_FALSE(arb.needsProgram());
    }
}

// Round trip: tokens read from an assembled block must write back to the identical bytes.
TEST(ShaderTokens, ReadsWhatItWrites)
{
    const std::vector<uint8_t> block =
        shaderBlock("name \"n\"\nvs.1.1\nstream 2 short v9[4]\nmad r0.xy, -v1.zw, c[a0.x + 3], "
                    "r2\ndef c1, -1.5e2, 0, .5, +2");
    std::vector<cShaderToken> tokens;
    std::string error;
    ASSERT_TRUE(readShaderTokens(block.data(), block.size(), tokens, error)) << error;
    // Token order follows the text: name, version, stream, mad and its four operands, then def, c1
    // and four numbers, fourteen in all.
    ASSERT_EQ(tokens.size(), 14u);
    EXPECT_EQ(tokens[2].tag, kTokenStream);
    EXPECT_EQ(tokens[2].type, kStreamShort);
    EXPECT_EQ(tokens[5].tag, kTokenComponentOperand);
    EXPECT_EQ(tokens[5].text, "v1");
    EXPECT_EQ(tokens[5].selection, "zw");
    EXPECT_EQ(tokens[5].negate, 1);
    EXPECT_EQ(tokens[6].tag, kTokenOperand);
    // A relative address stays one plain operand, its text unparsed.
    EXPECT_EQ(tokens[6].text, "c[a0.x + 3]");
    EXPECT_EQ(tokens[9].tag, kTokenOperand);
    EXPECT_EQ(tokens[10].tag, kTokenNumber);
    // Numbers are kept as written text, so "-1.5e2", ".5" and "+2" come back byte for byte.
    EXPECT_EQ(tokens[10].text, "-1.5e2");
    std::vector<uint8_t> again;
    ASSERT_TRUE(writeShaderTokens(tokens, again, error));
    EXPECT_EQ(again, block);
}

} // namespace
} // namespace qelt
