// Vertex-shader blocks of effect files translated into GLSL vertex shaders for the renderer's
// pipelines, free of any device type. The shader reads its constants c0..c95 from a uniform block
// (set 0, binding 1) the draw fills with the effect's vertex-shader constants, its inputs vN from
// vertex attributes at location N, and hands the fragment half what the renderer's one fragment
// shader reads: the colour (location 0), the first texture coordinates (location 1) and the view
// depth the fog uses (location 2).
#pragma once

#include "plugins/gl/effect/shader_tokens.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qelt::dx8
{

// Set and binding of the block of 96 constant registers.
constexpr int kVertexConstantSet = 0;
constexpr int kVertexConstantBinding = 1;

struct cVertexProgramGLSL
{
    std::string name;
    std::vector<cStreamElement> streams;
    // Loaded into their registers before the pass's own constants, which may overwrite them.
    std::vector<cShaderConstant> constants;
    // The statements of the program, one per line, over the registers the source declares.
    std::vector<std::string> statements;
    uint32_t inputs = 0; // bit N set when vN is read

    // True when the block holds instructions; a block of stream elements alone has none and is
    // drawn by the fixed transform.
    bool hasProgram() const { return !statements.empty(); }
};

// Translates the tokens of a block. False, with error saying what and where, for a damaged
// block, an unknown opcode, a wrong operand count, a register that is out of range or cannot be
// read or written where it stands, a write mask out of order, or an incomplete definition.
bool translateVertexProgram(const uint8_t* block, std::size_t size, cVertexProgramGLSL& out,
                            std::string& error);

// The whole GLSL source of a translated program (version 450, for SPIR-V).
std::string vertexProgramSource(const cVertexProgramGLSL& program);

} // namespace qelt::dx8
