// Every vertex program the built-in effects carry, and the translation's edge cases, loaded on
// the device (Mesa llvmpipe through a surfaceless EGL context).
#include "plugins/gl/effect/effect_data.h"
#include "plugins/gl/effect/effect_files.h"
#include "plugins/gl/effect/vertex_shader_arb.h"
#include "plugins/gl/effect/vertex_shader_nv.h"
#include "tests/gl/effect_egl_context.h"
#include "tests/gl/effect_shader_support.h"

#include <gtest/gtest.h>

namespace qelt
{
namespace
{

using testing::cEffectLogCapture;
using testing::cSurfacelessContext;
using testing::shaderBlock;

// Each test gets its own surfaceless context. GL_ARB_vertex_program is required; the NV extension
// is only recorded in caps_. TearDown checks that the test left no OpenGL error behind.
class VertexProgramOnDevice : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(context_.ready()) << context_.why();
        ASSERT_TRUE(cSurfacelessContext::hasGLExtension("GL_ARB_vertex_program"));
        // Every shader in these tests is built from these caps.
        caps_.arbVertexProgram = true;
        caps_.nvVertexProgram = cSurfacelessContext::hasGLExtension("GL_NV_vertex_program");
    }
    void TearDown() override { EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)); }

    cSurfacelessContext context_;
    cVertexProgramCaps caps_;
};

TEST_F(VertexProgramOnDevice, EveryBuiltInProgramLoads)
{
    int programs = 0;
    // Walks every built-in effect file down to each technique, pass and shader block. Each block
    // must parse as valid without any message box. Blocks that need a program must also compile
    // and enable GL_VERTEX_PROGRAM_ARB when bound.
    for (int id = 0; id < kEffectFileCount; ++id)
    {
        cEffectData effect;
        std::string error;
        ASSERT_TRUE(readEffectData(kEffectFiles[id].data, kEffectFiles[id].size, effect, error));
        for (std::size_t t = 0; t < effect.techniques.size(); ++t)
            for (std::size_t p = 0; p < effect.techniques[t].passes.size(); ++p)
                for (const std::vector<uint8_t>& block : effect.techniques[t].passes[p].shaderBlocks)
                {
                    SCOPED_TRACE(std::string(kEffectFiles[id].fileName) + " T" + std::to_string(t) +
                                 " P" + std::to_string(p));
                    cEffectLogCapture log;
                    cVertexShaderARB shader(caps_);
                    shader.parse(block.data(), block.size());
                    EXPECT_TRUE(shader.valid());
                    // front() is printed only when the list is not empty, that is, only when the
                    // expectation fails.
                    EXPECT_TRUE(log.boxes().empty()) << log.boxes().front();
                    // Blocks that need no program count toward nothing.
                    if (!shader.needsProgram())
                        continue;
                    ++programs;
                    EXPECT_TRUE(shader.compiled()) << shader.programText(96);
                    shader.bind();
                    EXPECT_TRUE(glIsEnabled(GL_VERTEX_PROGRAM_ARB));
                    // Switching the program off again means the next block starts from the same
                    // state.
                    glDisable(GL_VERTEX_PROGRAM_ARB);
                }
    }
    // Effects 10, 34, 35 and 37 one each, 36 three (one, then two passes), 38 four.
    EXPECT_EQ(programs, 11);
}

TEST_F(VertexProgramOnDevice, TranslationCasesLoad)
{
    // Each snippet is built into a shader block by shaderBlock and must both translate and compile
    // on the device.
    const char* cases[] = {
        "m4x4 oPos, v0, c0\nmad oFog.x, r0.z, c9.x, -c9.y",
        "sub r1, r2, -r3\nmov oPos, r1",
        "mul r0.xy, c4.xy, v7.xy\nmov oPos, r0",
        "frc r0.xy, v1\nexp r1.x, v2.y\nlog r1.y, v2.z\nexpp r2, v1.x\nlogp r3, v1.x\nmov oPos, r0",
        "dst r0, v1, v2\nlit r1, v3\nmin r2, r0, r1\nmax r3, r0, r1\nslt r4, r0, r1\nsge r5, r0, r1"
        "\nrcp r6.x, v1.x\nrsq r6.y, v1.y\nmov oPos, r6",
        "m3x3 r0, v3, c4\nm3x2 oT1, v3, c4\nm4x3 r1, v0, c8\nmov oPos, r0\nmov oD1, r1\nmov oPts.x, "
        "v1.x",
        // The address register needs its declaration and the constants as an array.
        "mov a0.x, v1.x\nm4x4 oPos, v0, c0\nmov oD0, c[a0.x + 10]\nmov oT0, c[a0.x]",
        "def c95, 1, 2, 3, 4\nmov oPos, c95",
    };
    for (const char* assembly : cases)
    {
        SCOPED_TRACE(assembly);
        cEffectLogCapture log;
        const std::vector<uint8_t> block = shaderBlock(assembly);
        cVertexShaderARB shader(caps_);
        shader.parse(block.data(), block.size());
        EXPECT_TRUE(shader.valid());
        EXPECT_TRUE(shader.compiled()) << shader.programText(96);
        // Each compile must log the device's limits for local parameters and address registers.
        EXPECT_TRUE(log.saw("GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB = "));
        EXPECT_TRUE(log.saw("GL_MAX_PROGRAM_ADDRESS_REGISTERS_ARB = "));
        glDisable(GL_VERTEX_PROGRAM_ARB);
    }
}

TEST_F(VertexProgramOnDevice, BindLoadsTheDefinedConstants)
{
    const std::vector<uint8_t> block = shaderBlock("def c7, 1, 2, 3, 4\nmov oPos, c7");
    cVertexShaderARB shader(caps_);
    shader.parse(block.data(), block.size());
    ASSERT_TRUE(shader.compiled());
    // Local parameter 7 is set to zero first, so reading 1 and 4 afterwards can only come from
    // bind loading the defined constant.
    glProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, 7, 0, 0, 0, 0);
    shader.bind();
    GLfloat value[4] = {};
    glGetProgramLocalParameterfvARB(GL_VERTEX_PROGRAM_ARB, 7, value);
    EXPECT_EQ(value[0], 1.0f);
    EXPECT_EQ(value[3], 4.0f);
    glDisable(GL_VERTEX_PROGRAM_ARB);
}

// A program the device refuses must not count as compiled: its pass would draw nothing.
TEST_F(VertexProgramOnDevice, RefusedProgramIsNotCompiled)
{
    cEffectLogCapture log;
    // RCP takes a scalar; a whole register is refused by the device, not by the translation.
    const std::vector<uint8_t> block = shaderBlock("rcp r0, v1\nmov oPos, r0");
    cVertexShaderARB shader(caps_);
    shader.parse(block.data(), block.size());
    EXPECT_FALSE(shader.compiled());
    EXPECT_FALSE(shader.valid());
    EXPECT_TRUE(log.saw("Error line "));
    // Exactly one message box, starting with the program target and the device's error line.
    ASSERT_EQ(log.boxes().size(), 1u);
    EXPECT_EQ(log.boxes()[0].rfind("GL_VERTEX_PROGRAM_ARB: Error line ", 0), 0u);
    GLint bound = -1;
    glGetProgramivARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_BINDING_ARB, &bound);
    // After the refusal, no program is bound.
    EXPECT_EQ(bound, 0);
    // bind on a refused shader must still leave no OpenGL error, which TearDown checks.
    shader.bind();
    glDisable(GL_VERTEX_PROGRAM_ARB);
}

TEST_F(VertexProgramOnDevice, NvProgramNeedsItsExtension)
{
    // The test only runs where the NV extension is missing; there, parse must leave the shader
    // uncompiled and invalid and log why.
    if (caps_.nvVertexProgram)
        GTEST_SKIP() << "this device offers GL_NV_vertex_program";
    cEffectLogCapture log;
    const std::vector<uint8_t> block = shaderBlock("m4x4 oPos, v0, c0");
    cVertexShaderNV shader(caps_);
    shader.parse(block.data(), block.size());
    EXPECT_FALSE(shader.compiled());
    EXPECT_FALSE(shader.valid());
    EXPECT_TRUE(log.saw("needs GL_NV_vertex_program"));
}

} // namespace
} // namespace qelt
