// The vertex programs compiled at build time, looked up by their source.
#include "plugins/dx8/vertex_program_modules.h"

#include "shaders/vertex_programs/vertex_programs.h"

namespace qelt::dx8
{

cVertexProgramModule vertexProgramModule(const std::string& source)
{
    for (const cEmbeddedVertexProgram& program : kEmbeddedVertexPrograms)
        if (source == program.source)
            return cVertexProgramModule{program.words, program.wordCount};
    return {};
}

} // namespace qelt::dx8
