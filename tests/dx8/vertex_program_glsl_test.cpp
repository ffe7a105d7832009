// The translation of vertex-shader tokens into GLSL: each opcode, source selections, write masks,
// negation, the address register and relative reads, the registers a program may not use, and
// the programs of the built-in effects, each with its SPIR-V module.
#include "plugins/dx8/vertex_program_glsl.h"
#include "plugins/dx8/vertex_program_modules.h"

#include "plugins/gl/effect/effect_data.h"
#include "plugins/gl/effect/effect_files.h"
#include "plugins/gl/effect/shader_tokens.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace qelt::testing
{
namespace
{

// Strips only spaces, not tabs, from both ends; text of nothing but spaces gives an empty string,
// and "  r1 " gives "r1".
std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(' ');
    const std::size_t last = text.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// Sets only the tag and text; every other field of the token keeps its default.
cShaderToken textToken(uint8_t tag, const std::string& text)
{
    cShaderToken token;
    token.tag = tag;
    token.text = text;
    return token;
}

// The tokens of one assembly line: "opcode dest, source, ..."; a leading "-" negates, ".sel"
// after a register (outside brackets) becomes its selection, plain numbers are numbers.
void addLine(const std::string& line, std::vector<cShaderToken>& tokens)
{
    // The opcode is everything before the first space, so a line with no space is a bare opcode
    // with no operands, and the early return adds nothing more.
    const std::size_t space = line.find(' ');
    tokens.push_back(textToken(kTokenOpcode, line.substr(0, space)));
    if (space == std::string::npos)
        return;
    std::stringstream rest(line.substr(space + 1));
    std::string operand;
    // Operands are split on commas only, so a relative read such as "c[a0.x + 5].zw" stays one
    // operand with its inner spaces.
    while (std::getline(rest, operand, ','))
    {
        operand = trimmed(operand);
        // An operand made only of digits, dots, signs and exponent letters is a number token, so
        // "1e" passes here and reaches the translator, which refuses it as a bad number.
        const bool number = operand.find_first_not_of("0123456789.-+eE") == std::string::npos;
        if (number)
        {
            tokens.push_back(textToken(kTokenNumber, operand));
            continue;
        }
        cShaderToken token;
        // The sign is taken off the text and kept as the negate flag, so "-c12.x" becomes register
        // "c12" with selection "x" and negate set.
        token.negate = operand[0] == '-';
        if (token.negate)
            operand.erase(0, 1);
        // The selection is the part after the last dot only if that dot lies after the last
        // closing bracket: "c[a0.x + 5].zw" gives text "c[a0.x + 5]" and selection "zw", while
        // "c[a0.x]" keeps its inner dot and has no selection.
        const std::size_t bracket = operand.rfind(']');
        const std::size_t dot = operand.rfind('.');
        const bool selected =
            dot != std::string::npos && (bracket == std::string::npos || dot > bracket);
        token.tag = selected ? kTokenComponentOperand : kTokenOperand;
        token.text = selected ? operand.substr(0, dot) : operand;
        if (selected)
            token.selection = operand.substr(dot + 1);
        tokens.push_back(token);
    }
}

// Every test block starts with a name and a version token before the instructions; the write uses
// EXPECT, so a failed write is reported but the block is still returned.
std::vector<uint8_t> blockOf(const std::vector<std::string>& lines)
{
    std::vector<cShaderToken> tokens;
    tokens.push_back(textToken(kTokenName, "test"));
    tokens.push_back(textToken(kTokenVersion, "1.1"));
    for (const std::string& line : lines)
        addLine(line, tokens);
    std::vector<uint8_t> block;
    std::string error;
    EXPECT_TRUE(writeShaderTokens(tokens, block, error)) << error;
    return block;
}

// Builds the token block for the lines and translates it in one step, returning the translator's
// result and error.
bool translate(const std::vector<std::string>& lines, dx8::cVertexProgramGLSL& out,
               std::string& error)
{
    const std::vector<uint8_t> block = blockOf(lines);
    return dx8::translateVertexProgram(block.data(), block.size(), out, error);
}

// One instruction line paired with the single GLSL statement it must become.
struct cStatementCase
{
    const char* line;
    const char* statement;
};

TEST(VertexProgramGLSL, EachInstructionBecomesItsStatement)
{
    const cStatementCase cases[] = {
        // Plain moves, selections replicated or padded with their last component, masks.
        {"mov r0, v0", "r0 = v0;"},
        {"mov oD0.xyz, r2.x", "oD0.xyz = r2.xxxx.xyz;"},
        {"mov oT0.yzw, c10.yyz", "oT0.yzw = constants.c[10].yyzz.yzw;"},
        {"mov r1.xw, v2.xy", "r1.xw = v2.xyyy.xw;"},
        {"mov oPos, -r0.wzyx", "oPos = -r0.wzyx;"},
        {"mov R3, V4", "r3 = v4;"},
        // Arithmetic.
        {"add r1.xy, r1, -c12.x", "r1.xy = (r1 + -constants.c[12].xxxx).xy;"},
        {"sub r0, v0, -c3", "r0 = (v0 - -constants.c[3]);"},
        {"mul oFog.x, r0.w, c9.x", "oFog.x = (r0.wwww * constants.c[9].xxxx).x;"},
        {"mad r0.z, c11.x, -r0.w, r0.z", "r0.z = (constants.c[11].xxxx * -r0.wwww + r0.zzzz).z;"},
        {"min r2.x, r2.x, c9.y", "r2.x = min(r2.xxxx, constants.c[9].yyyy).x;"},
        {"max r2, r0, -r0", "r2 = max(r0, -r0);"},
        {"slt r1, v0, c1", "r1 = vec4(lessThan(v0, constants.c[1]));"},
        {"sge oD0.w, r4.x, c12.z",
         "oD0.w = vec4(greaterThanEqual(r4.xxxx, constants.c[12].zzzz)).w;"},
        {"dp3 r1.w, r1, r1", "r1.w = vec4(dot(r1.xyz, r1.xyz)).w;"},
        {"dp4 r0.x, v0, c4", "r0.x = vec4(dot(v0, constants.c[4])).x;"},
        {"dst r5, r1, r2", "r5 = distanceVector(r1, r2);"},
        {"frc r1.xy, r1", "r1.xy = fract(r1).xy;"},
        {"lit oD1, r3", "oD1 = lighting(r3);"},
        // Scalar operations read the last component of the selection.
        {"rsq r1.w, r1.w", "r1.w = vec4(reciprocalRoot(r1.wwww.w)).w;"},
        {"rcp r0, v1", "r0 = vec4(reciprocal(v1.w));"},
        {"exp r0.x, c2.y", "r0.x = vec4(exp2(constants.c[2].yyyy.w)).x;"},
        {"log r0.y, r2.z", "r0.y = vec4(logarithm(r2.zzzz.w)).y;"},
        {"expp r6, r6.x", "r6 = partialPower(r6.xxxx.w);"},
        {"logp r6.z, r7.y", "r6.z = partialLogarithm(r7.yyyy.w).z;"},
        // Matrices: one row per constant register from the named one on.
        {"m4x4 r0, v0, c0",
         "r0 = vec4(dot(v0, constants.c[0]), dot(v0, constants.c[1]), dot(v0, constants.c[2]), "
         "dot(v0, constants.c[3]));"},
        {"m3x3 r1, v3, c4",
         "r1.xyz = vec4(dot(v3.xyz, constants.c[4].xyz), dot(v3.xyz, constants.c[5].xyz), "
         "dot(v3.xyz, constants.c[6].xyz), 0.0).xyz;"},
        {"m3x2 oT1, r0, c92",
         "oT1.xy = vec4(dot(r0.xyz, constants.c[92].xyz), dot(r0.xyz, constants.c[93].xyz), 0.0, "
         "0.0).xy;"},
        {"m4x3 r2.x, -r0, c8",
         "r2.xyz = vec4(dot(-r0, constants.c[8]), dot(-r0, constants.c[9]), dot(-r0, "
         "constants.c[10]), 0.0).xyz;"},
        // The address register, rounded down, and reads relative to it.
        {"mov a0.x, r1.y", "a0 = int(floor(r1.yyyy.x));"},
        {"mov r0, c[a0.x]", "r0 = relative(0);"},
        {"mov r0.xy, c[a0.x + 5].zw", "r0.xy = relative(5).zwww.xy;"},
        {"add r0, v0, -c[a0.x - 3]", "r0 = (v0 + -relative(-3));"},
    };
    // Each line is translated alone, so it must give exactly one statement; ASSERT stops the test
    // at the first line that fails to translate or gives more statements.
    for (const cStatementCase& item : cases)
    {
        dx8::cVertexProgramGLSL program;
        std::string error;
        ASSERT_TRUE(translate({item.line}, program, error)) << item.line << ": " << error;
        ASSERT_EQ(program.statements.size(), 1u) << item.line;
        EXPECT_EQ(program.statements[0], item.statement) << item.line;
    }
}

// Each bad line follows a valid "mov r1, v0", so a refusal must also drop the statement already
// made: hasProgram stays false after any error.
TEST(VertexProgramGLSL, RefusesWhatCannotBeTranslated)
{
    const struct
    {
        const char* line;
        const char* error;
    } cases[] = {
        {"mov r12, v0", "temporary register out of range"},
        {"mov r0, v16", "input register out of range"},
        {"mov r0, c96", "constant register out of range"},
        {"mov oT8, v0", "texture output out of range"},
        {"mov r0, c[a0.x + 96]", "relative offset out of range"},
        {"mov r0, c[a1.x]", "relative address without a0.x"},
        {"mov c0, r0", "register cannot be written"},
        {"mov v0, r0", "register cannot be written"},
        {"mov r0, oPos", "register cannot be read"},
        {"add r0, a0, r1", "register cannot be read"},
        {"nrm r0, r1", "unknown opcode"},
        {"add r0, r1", "wrong operand count"},
        {"mad r0, r1, r2, r3, r4", "wrong operand count"},
        {"mov r0.yx, r1", "write mask out of order"},
        {"mov r0.xx, r1", "write mask out of order"},
        {"mov -r0, r1", "negated destination"},
        {"mov a0.y, r0", "the address register has only x"},
        {"m4x4 r0, v0, c93", "matrix operand must be constant registers"},
        {"m4x4 r0, v0, r1", "matrix operand must be constant registers"},
        {"m3x3 a0, v0, c0", "a matrix cannot be written"},
        {"def c5, 1, 2, 3", "constant definition needs"},
        {"def r5, 1, 2, 3, 4", "constant definition needs"},
        {"def c5, 1, 2, 3, 1e", "bad number"},
    };
    for (const auto& item : cases)
    {
        dx8::cVertexProgramGLSL program;
        std::string error;
        // The error text is checked by substring, so the expected strings are leading parts of the
        // translator's messages.
        EXPECT_FALSE(translate({"mov r1, v0", item.line}, program, error)) << item.line;
        EXPECT_NE(error.find(item.error), std::string::npos) << item.line << ": " << error;
        EXPECT_FALSE(program.hasProgram()) << item.line;
    }
}

TEST(VertexProgramGLSL, RefusesDamagedBlocksAndOperandsWithoutInstruction)
{
    // Dropping the final byte of the block cuts the last token short, which the translator reports
    // as a damaged token.
    std::vector<uint8_t> block = blockOf({"mov r0, v0"});
    block.pop_back(); // the last token loses its end byte
    dx8::cVertexProgramGLSL program;
    std::string error;
    EXPECT_FALSE(dx8::translateVertexProgram(block.data(), block.size(), program, error));
    EXPECT_NE(error.find("damaged token"), std::string::npos) << error;

    // A token stream whose first token is an operand, with no opcode before it to attach to.
    std::vector<cShaderToken> tokens = {textToken(kTokenOperand, "r0")};
    ASSERT_TRUE(writeShaderTokens(tokens, block, error));
    EXPECT_FALSE(dx8::translateVertexProgram(block.data(), block.size(), program, error));
    EXPECT_NE(error.find("operand without an instruction"), std::string::npos) << error;
}

// The block here has no name or version token; a stream token, a constant definition and two
// instructions are enough to translate.
TEST(VertexProgramGLSL, KeepsStreamsDefinitionsAndTheInputsRead)
{
    std::vector<cShaderToken> tokens;
    cShaderToken stream;
    stream.tag = kTokenStream;
    stream.element = 1;
    stream.type = kStreamColour;
    stream.reg = 5;
    stream.count = 4;
    tokens.push_back(stream);
    // The definition's values are read as floats, so "2e1" becomes 20.0.
    addLine("def c10, 0, 0.5, -1, 2e1", tokens);
    addLine("mov oD0, v5", tokens);
    addLine("add r0, v0, v15", tokens);
    std::vector<uint8_t> block;
    std::string error;
    ASSERT_TRUE(writeShaderTokens(tokens, block, error)) << error;
    dx8::cVertexProgramGLSL program;
    ASSERT_TRUE(dx8::translateVertexProgram(block.data(), block.size(), program, error)) << error;
    ASSERT_EQ(program.streams.size(), 1u);
    EXPECT_EQ(program.streams[0].element, 1);
    EXPECT_EQ(program.streams[0].type, int(kStreamColour));
    EXPECT_EQ(program.streams[0].reg, 5);
    EXPECT_EQ(program.streams[0].count, 4);
    ASSERT_EQ(program.constants.size(), 1u);
    EXPECT_EQ(program.constants[0].reg, 10);
    const float expected[4] = {0.0f, 0.5f, -1.0f, 20.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(program.constants[0].value[i], expected[i]) << i;
    // Inputs is a bitmask with one bit per v register read: v5, v0 and v15 give bits 5, 0 and 15,
    // that is 0x8021.
    EXPECT_EQ(program.inputs, (1u << 0) | (1u << 5) | (1u << 15));

    // Inputs are declared at the location of their register, and only those read.
    const std::string source = dx8::vertexProgramSource(program);
    for (int reg : {0, 5, 15})
        EXPECT_NE(source.find("layout(location = " + std::to_string(reg) + ") in vec4 v" +
                              std::to_string(reg) + ";"),
                  std::string::npos)
            << reg;
    EXPECT_EQ(source.find("in vec4 v1;"), std::string::npos);
    EXPECT_NE(source.find("uniform cVertexConstants"), std::string::npos);
    EXPECT_NE(source.find("    r0 = (v0 + v15);\n"), std::string::npos);
}

// A block of nothing but stream tokens translates successfully and keeps the stream, yet yields no
// program to draw with.
TEST(VertexProgramGLSL, StreamsAloneAreNoProgram)
{
    std::vector<cShaderToken> tokens;
    cShaderToken stream;
    stream.tag = kTokenStream;
    stream.type = kStreamFloat;
    stream.count = 3;
    tokens.push_back(stream);
    std::vector<uint8_t> block;
    std::string error;
    ASSERT_TRUE(writeShaderTokens(tokens, block, error));
    dx8::cVertexProgramGLSL program;
    ASSERT_TRUE(dx8::translateVertexProgram(block.data(), block.size(), program, error));
    EXPECT_FALSE(program.hasProgram());
    EXPECT_EQ(program.streams.size(), 1u);
}

// Every program of the built-in effects translates and has its module compiled at build time;
// the effects with programs are the ones that draw with them.
TEST(VertexProgramGLSL, BuiltInProgramsHaveTheirModules)
{
    // The ids of the effect files with at least one shader block that translates to a program.
    std::set<int> withPrograms;
    for (int id = 0; id < kEffectFileCount; ++id)
    {
        cEffectData effect;
        std::string error;
        ASSERT_TRUE(readEffectData(kEffectFiles[id].data, kEffectFiles[id].size, effect, error))
            << id << ": " << error;
        for (const cTechniqueData& technique : effect.techniques)
            for (const cPassData& pass : technique.passes)
                for (const std::vector<uint8_t>& block : pass.shaderBlocks)
                {
                    dx8::cVertexProgramGLSL program;
                    ASSERT_TRUE(
                        dx8::translateVertexProgram(block.data(), block.size(), program, error))
                        << id << ": " << error;
                    // Blocks with only stream declarations have no program, so they need no module
                    // and do not mark their effect.
                    if (!program.hasProgram())
                        continue;
                    withPrograms.insert(id);
                    const dx8::cVertexProgramModule module =
                        dx8::vertexProgramModule(dx8::vertexProgramSource(program));
                    ASSERT_NE(module.words, nullptr) << id;
                    // A SPIR-V module starts with a five-word header, so more than five words
                    // means it holds at least one instruction.
                    ASSERT_GT(module.wordCount, 5u) << id;
                    EXPECT_EQ(module.words[0], 0x07230203u) << id; // the SPIR-V magic
                }
    }
    // Exactly these effect ids must have programs; a program appearing in another effect, or
    // disappearing from one of these, fails here.
    EXPECT_EQ(withPrograms, (std::set<int>{10, 34, 35, 36, 37, 38}));

    // A program not among the built-in ones finds no module, because modules exist only for the
    // sources compiled ahead of time, so its words pointer is null.
    dx8::cVertexProgramGLSL other;
    std::string error;
    ASSERT_TRUE(translate({"mov oPos, v0", "mov oD0, v7"}, other, error)) << error;
    EXPECT_EQ(dx8::vertexProgramModule(dx8::vertexProgramSource(other)).words, nullptr);
}

} // namespace
} // namespace qelt::testing
