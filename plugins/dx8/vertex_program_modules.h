// The SPIR-V of the vertex programs the renderer draws: the programs of the built-in effects,
// translated and compiled when the plug-in is built, found by the GLSL source a block translates
// to.
#pragma once

#include "plugins/dx8/vertex_program_glsl.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace qelt::dx8
{

struct cVertexProgramModule
{
    const uint32_t* words = nullptr;
    std::size_t wordCount = 0;
    int index = -1; // its place among the compiled programs
};

// The module compiled from source; words null when no built-in effect has that program.
cVertexProgramModule vertexProgramModule(const std::string& source);
// The module at index; words null outside the list.
cVertexProgramModule vertexProgramModule(int index);

} // namespace qelt::dx8
