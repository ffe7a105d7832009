// The effect assembler and disassembler: the 40 sources round trip, raw forms keep what the
// readable form cannot say, errors name their line, and the tool writes whole files only.
#include "plugins/gl/effect/effect_data.h"
#include "plugins/gl/effect/effect_files.h"
#include "tests/support/temp_folder.h"
#include "tools/effect_asm/effect_assembler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include <sys/wait.h>

namespace qelt
{
namespace
{

using effect_asm::assembleEffect;
using effect_asm::disassembleEffect;
using testing::cTempFolder;
using testing::readBytes;
using testing::writeBytes;

// Assembles the source under the name "test", so every error message begins with "test:". A
// failure counts as a test failure and the test goes on; an empty vector comes back in that case,
// as ErrorsNameTheirLine checks.
std::vector<uint8_t> assembled(const std::string& source)
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(assembleEffect(source, "test", bytes, error)) << error;
    return bytes;
}

// Disassembles the whole buffer into text. A failure counts as a test failure and carries the
// tool's message, and the test goes on with whatever text the call produced.
std::string disassembled(const std::vector<uint8_t>& bytes)
{
    std::string text, error;
    EXPECT_TRUE(disassembleEffect(bytes.data(), bytes.size(), text, error)) << error;
    return text;
}

// Every built-in file must come back byte for byte after disassembly and reassembly. Its
// checked-in .fxa source must also assemble to exactly the embedded bytes.
TEST(EffectAssembler, BuiltInEffectsRoundTrip)
{
    for (int id = 0; id < kEffectFileCount; ++id)
    {
        // Names the file in any failure reported inside this iteration.
        SCOPED_TRACE(kEffectFiles[id].fileName);
        const std::vector<uint8_t> bytes(kEffectFiles[id].data,
                                         kEffectFiles[id].data + kEffectFiles[id].size);
        const std::string text = disassembled(bytes);
        // The text printed from the built-in bytes must assemble back to exactly those bytes.
        EXPECT_EQ(assembled(text), bytes);
        // Only readable lines: nothing of ours needs a raw form.
        EXPECT_EQ(text.find("record "), std::string::npos);
        EXPECT_EQ(text.find("vertexshader bytes"), std::string::npos);
        // And the source in data/effects gives the same bytes as the table.
        const std::string name = kEffectFiles[id].fileName;
        // Drops the last four characters, ".sha", and adds ".fxa". For example, effect0.sha is
        // read from data/effects/effect0.fxa.
        const std::vector<uint8_t> source = readBytes(std::string(QELT_SOURCE_DIR) +
                                                      "/data/effects/" +
                                                      name.substr(0, name.size() - 4) + ".fxa");
        EXPECT_EQ(assembled(std::string(source.begin(), source.end())), bytes);
    }
}

// One statement per readable form, all in a single pass. The expected table below lists the kind,
// state and index of each statement's record, in source order.
TEST(EffectAssembler, ReadableFormsOfEveryKind)
{
    const std::string source = "technique\npass\n"
                               "D3DRS_SRCBLEND = D3DBLEND_SRCALPHA\n"
                               "real D3DRS_FOGDENSITY = 0.25\n"
                               "real D3DRS_FOGSTART = $fogStart\n"
                               "renderstate[200] = 0x12345678\n"
                               "stage[3].D3DTSS_COLORARG1 = D3DTA_TEXTURE|D3DTA_COMPLEMENT\n"
                               "stage[1].D3DTSS_TEXCOORDINDEX = D3DTSS_TCI_CAMERASPACEPOSITION|1\n"
                               "stage[1].D3DTSS_TEXTURETRANSFORMFLAGS = D3DTTFF_COUNT3|D3DTTFF_PROJECTED\n"
                               "real stage[2].D3DTSS_MIPMAPLODBIAS = -0.5\n"
                               "stage[7].texturestate[99] = 4294967295\n"
                               "material[2] = 7\n"
                               "real material[1] = 1.5\n"
                               "vector material[3] = 1, 0, 0.5, 1\n"
                               "light[7].state[4] = 1\n"
                               "vector light[1].state[2] = $lightColour\n"
                               "vsconst[95] = 1, 2, 3, 4\n"
                               "psconst[1] = $pixel\n"
                               "projection = 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1\n"
                               "view = $view\n"
                               "world[2] = $world\n"
                               "texturetransform[5] = 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1\n"
                               "texture[7] = $tBAS\n";
    const std::vector<uint8_t> bytes = assembled(source);
    cEffectData effect;
    std::string error;
    ASSERT_TRUE(readEffectData(bytes.data(), bytes.size(), effect, error)) << error;
    const std::vector<cStateRecord>& records = effect.techniques[0].passes[0].records;
    struct cExpected
    {
        int32_t kind, state, index;
    };
    // Stage forms keep the stage in index, so stage[3] gives {2, 2, 3}, but texture[7] keeps it in
    // state, giving {32, 7, 0}. A real value moves the kind from 0 to 1, and a $parameter value
    // adds 16: real D3DRS_FOGSTART = $fogStart is 17.
    const cExpected expected[] = {{0, 19, 0},  {1, 38, 0},  {17, 36, 0}, {0, 200, 0}, {2, 2, 3},
                                  {2, 11, 1},  {2, 24, 1},  {3, 19, 2},  {2, 99, 7},  {4, 2, 0},
                                  {5, 1, 0},   {6, 3, 0},   {7, 4, 7},   {25, 2, 1},  {10, 0, 95},
                                  {27, 0, 1},  {12, 0, 0},  {29, 0, 0},  {30, 0, 2},  {15, 0, 5},
                                  {32, 7, 0}};
    // There are 21 statements and 21 expected rows, so no statement may be dropped or split into
    // two records.
    ASSERT_EQ(records.size(), std::size(expected));
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].kind, expected[i].kind);
        EXPECT_EQ(records[i].state, expected[i].state);
        EXPECT_EQ(records[i].index, expected[i].index);
    }
    // The named flags are ORed. D3DTA_TEXTURE 0x2 | D3DTA_COMPLEMENT 0x10 gives 0x12,
    // D3DTSS_TCI_CAMERASPACEPOSITION 0x20000 | 1 gives 0x20001, and D3DTTFF_COUNT3 3 |
    // D3DTTFF_PROJECTED 0x100 gives 0x103.
    EXPECT_EQ(records[4].number(), 0x12u);
    EXPECT_EQ(records[5].number(), 0x20001u);
    EXPECT_EQ(records[6].number(), 0x103u);
    EXPECT_EQ(records[1].real(), 0.25f);
    // Record 19 is texturetransform[5], and real(0) reads the first of its 16 numbers.
    EXPECT_EQ(records[19].real(0), 2.0f);
    // Record 13 is the vector light form with a parameter; name() returns the name without its $.
    EXPECT_EQ(records[13].name(), "lightColour");
    // The text of all of it reads back to the same bytes, and is stable.
    const std::string text = disassembled(bytes);
    EXPECT_EQ(assembled(text), bytes);
    // Disassembling the reassembled bytes must yield identical text, so each record has a single
    // printed spelling.
    EXPECT_EQ(disassembled(assembled(text)), text);
    // The OR of flags prints back in its named form rather than as the number 0x12.
    EXPECT_NE(text.find("stage[3].D3DTSS_COLORARG1 = D3DTA_TEXTURE|D3DTA_COMPLEMENT"),
              std::string::npos);
}

TEST(EffectAssembler, RawFormsKeepWhatTextCannotSay)
{
    // A record with bytes behind its value, a parameter name that is no identifier, a kind
    // above 32 and a shader block that is not tokens.
    std::vector<uint8_t> bytes = assembled("technique\npass\nD3DRS_ZENABLE = 1\n"
                                           "D3DRS_CULLMODE = $cull\nD3DRS_ZENABLE = 1\n"
                                           "vertexshader\nmov oPos, v0\nend\n");
    // Records begin after the three count bytes and are 76 bytes each: 12 bytes of kind, state and
    // index, then a 64-byte payload. This offset is therefore the first record's payload.
    const std::size_t firstPayload = 3 + 12;
    // Byte 10 lies beyond the 4-byte value, which no readable line can express, so the record has
    // to fall back to the raw "record kind state index = hex" form.
    bytes[firstPayload + 10] = 0x5a;
    // This is the payload of the second record, D3DRS_CULLMODE = $cull. Overwriting its second
    // character turns the name into "c-ll", which is not an identifier.
    const std::size_t secondName = 3 + 76 + 12;
    bytes[secondName + 1] = '-';
    // This is the low byte of the third record's little-endian kind field; 77 lies beyond the
    // highest readable kind, 32.
    const std::size_t thirdKind = 3 + 2 * 76;
    bytes[thirdKind] = 77;
    // After the three records come the block-count byte and the 4-byte block length, so this
    // offset is the block's first byte. Writing 9 there stops the block from reading as shader
    // tokens.
    const std::size_t block = 3 + 3 * 76 + 1 + 4;
    bytes[block] = 9;
    const std::string text = disassembled(bytes);
    // The expected hex covers payload bytes 0 to 10: the value 1, nine zero bytes, then the
    // planted byte.
    EXPECT_NE(text.find("record 0 7 0 = 010000000000000000005a"), std::string::npos) << text;
    // Kind 16 and state 22 stay as they were; the hex is the four changed name bytes "c-ll".
    EXPECT_NE(text.find("record 16 22 0 = 632d6c6c"), std::string::npos) << text;
    EXPECT_NE(text.find("record 77 7 0 = "), std::string::npos) << text;
    EXPECT_NE(text.find("vertexshader bytes 09"), std::string::npos) << text;
    // The raw lines must assemble back to the altered bytes exactly.
    EXPECT_EQ(assembled(text), bytes);
}

// Each bad source must fail with a message containing the expected text. Cases that include the
// "test:N:" prefix also pin the line, and blank and # comment lines are counted. The long
// parameter name is 'a' plus 63 digits, 64 characters, one more than fits before a terminator in
// the 64-byte payload.
TEST(EffectAssembler, ErrorsNameTheirLine)
{
    const struct
    {
        const char* source;
        const char* message;
    } cases[] = {
        {"pass\n", "test:1: pass outside a technique"},
        {"technique\nD3DRS_ZENABLE = 1\n", "test:2: statement outside a pass"},
        {"technique\npass\n\n# comment\nD3DRS_NOSUCHSTATE = 1\n", "test:5: unknown render state"},
        {"technique\npass\nD3DRS_ZENABLE = D3DNOSUCH\n", "test:3: bad value"},
        {"technique\npass\nD3DRS_ZENABLE\n", "test:3: a record reads"},
        {"technique\npass\nstage[0].D3DTSS_NOSUCH = 1\n", "unknown texture-stage state"},
        {"technique\npass\nvector D3DRS_ZENABLE = 1, 2, 3, 4\n", "no vector form"},
        {"technique\npass\nvsconst[0] = 1, 2, 3\n", "expected 4 numbers"},
        {"technique\npass\ntexture[0] = 1\n", "a texture comes from a parameter"},
        {"technique\npass\nD3DRS_CULLMODE = $bad-name\n", "bad parameter name"},
        {"technique\npass\nD3DRS_CULLMODE = $"
         "a234567890123456789012345678901234567890123456789012345678901234\n",
         "bad parameter name"},
        {"technique\npass\nstage[8].D3DTSS_COLOROP = 1\n",
         "the plug-in would refuse this effect: texture stage out of range"},
        {"technique\npass\nvsconst[96] = 0, 0, 0, 0\n", "constant register out of range"},
        {"technique\npass\nvertexshader\nmov r0, v0\n", "vertexshader without end"},
        {"technique\npass\nvertexshader\nstream 0 double v0[3]\nend\n", "test:4: streams read"},
        {"technique\npass\nvertexshader\nstream 0 float v16[3]\nend\n", "damaged token"},
        {"technique\npass\nvertexshader\nname unquoted\nend\n", "a name is written in quotes"},
        {"technique\npass\nvertexshader\nmov r0.\nend\n", "bad operand"},
        {"technique\npass\nrecord 1 2 3 = 00\n", "raw records read"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.source);
        // Seeded with one byte so the test can see that a failed assembly clears the output rather
        // than leaving it untouched.
        std::vector<uint8_t> bytes = {1};
        std::string error;
        EXPECT_FALSE(assembleEffect(c.source, "test", bytes, error));
        EXPECT_TRUE(bytes.empty());
        // This is a substring search, so cases without a prefix check only the wording.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// ---- the tool ---------------------------------------------------------------------------------
int runTool(const std::string& arguments, const cTempFolder& folder)
{
    // The command runs through the shell. Stdout and stderr are redirected into .out and .err
    // inside the temp folder so a test can read back what the tool printed.
    const std::string command = std::string(QELT_EFFECT_ASM_PATH) + " " + arguments + " >" +
                                (folder / ".out") + " 2>" + (folder / ".err");
    const int raw = std::system(command.c_str());
    // WEXITSTATUS has meaning only after a normal exit; a tool stopped by a signal yields -1,
    // which no test expects.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// asm must write 1846 bytes, the size of the hand-built effect 19 fixture in the data test.
TEST(EffectAssemblerTool, AssemblesDisassemblesAndEmbeds)
{
    cTempFolder folder;
    const std::string source = std::string(QELT_SOURCE_DIR) + "/data/effects/effectSolidTexture.fxa";
    ASSERT_EQ(runTool("asm " + source + " " + (folder / "19.sha"), folder), 0);
    const std::vector<uint8_t> bytes = readBytes(folder / "19.sha");
    EXPECT_EQ(bytes.size(), 1846u);
    // asm must leave no 19.sha.tmp beside its output.
    EXPECT_FALSE(std::filesystem::exists(folder / "19.sha.tmp"));

    // Disassembling to a file and assembling that file again must reproduce the first output byte
    // for byte.
    ASSERT_EQ(runTool("disasm " + (folder / "19.sha") + " " + (folder / "19.fxa"), folder), 0);
    ASSERT_EQ(runTool("asm " + (folder / "19.fxa") + " " + (folder / "again.sha"), folder), 0);
    EXPECT_EQ(readBytes(folder / "again.sha"), bytes);
    // With no output path, disasm prints to stdout, which runTool captures in .out; that text must
    // equal the file form.
    ASSERT_EQ(runTool("disasm " + (folder / "19.sha"), folder), 0);
    EXPECT_EQ(readBytes(folder / ".out"), readBytes(folder / "19.fxa"));

    // embed takes the table path first, then the .sha files. The table entry uses the file's base
    // name, and the array starts with the header bytes 1, 1, 24, then kind 16 as four
    // little-endian bytes and the first byte of state 22.
    ASSERT_EQ(runTool("embed " + (folder / "table.cpp") + " " + (folder / "19.sha"), folder), 0);
    const std::vector<uint8_t> table = readBytes(folder / "table.cpp");
    const std::string code(table.begin(), table.end());
    EXPECT_NE(code.find("{kEffect0, sizeof kEffect0, \"19.sha\"},"), std::string::npos);
    EXPECT_NE(code.find("const uint8_t kEffect0[] = {\n    1, 1, 24, 16, 0, 0, 0, 22,"),
              std::string::npos);
}

// Exit status is 1 when an input or output fails (a bad source, a missing file, damaged data or a
// missing folder), 2 for wrong arguments with the usage line first on stderr, and 0 for --help. No
// failing run may leave out.sha or out.fxa behind.
TEST(EffectAssemblerTool, FailuresLeaveNoFile)
{
    cTempFolder folder;
    writeBytes(folder / "bad.fxa", {'p', 'a', 's', 's', '\n'});
    EXPECT_EQ(runTool("asm " + (folder / "bad.fxa") + " " + (folder / "out.sha"), folder), 1);
    const std::vector<uint8_t> err = readBytes(folder / ".err");
    EXPECT_NE(std::string(err.begin(), err.end()).find("bad.fxa:1: pass outside a technique"),
              std::string::npos);
    EXPECT_EQ(runTool("asm " + (folder / "missing.fxa") + " " + (folder / "out.sha"), folder), 1);
    // Three bytes that claim 200 records of 76 bytes each.
    writeBytes(folder / "damaged.sha", {1, 1, 200});
    EXPECT_EQ(runTool("disasm " + (folder / "damaged.sha") + " " + (folder / "out.fxa"), folder),
              1);
    // A valid source with an output in a folder that does not exist, so the failure happens while
    // writing.
    EXPECT_EQ(runTool("asm " + std::string(QELT_SOURCE_DIR) + "/data/effects/effect0.fxa " +
                          (folder / "no/such/folder/out.sha"),
                      folder),
              1);
    EXPECT_FALSE(std::filesystem::exists(folder / "out.sha"));
    EXPECT_FALSE(std::filesystem::exists(folder / "out.fxa"));
    for (const char* arguments : {"", "asm x", "squash a b", "embed out.cpp", "disasm a b c"})
    {
        SCOPED_TRACE(arguments);
        EXPECT_EQ(runTool(arguments, folder), 2);
        const std::vector<uint8_t> usage = readBytes(folder / ".err");
        // rfind with position 0 returns 0 only when the text begins with the usage line.
        EXPECT_EQ(std::string(usage.begin(), usage.end()).rfind("usage: qelt_effect_asm", 0), 0u);
    }
    EXPECT_EQ(runTool("--help", folder), 0);
}

} // namespace
} // namespace qelt
