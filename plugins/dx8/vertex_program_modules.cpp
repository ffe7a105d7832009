// The vertex programs compiled at build time, looked up by their source.
#include "plugins/dx8/vertex_program_modules.h"

#include "shaders/vertex_programs/vertex_programs.h"

#include <iterator>

namespace qelt::dx8
{

// A linear search that compares the whole source text. index counts the entries passed, so it
// equals the entry's place in kEmbeddedVertexPrograms. With no match, the default has null words
// and index -1.
cVertexProgramModule vertexProgramModule(const std::string& source)
{
    int index = 0;
    for (const cEmbeddedVertexProgram& program : kEmbeddedVertexPrograms)
    {
        if (source == program.source)
            return cVertexProgramModule{program.words, program.wordCount, index};
        ++index;
    }
    return {};
}

cVertexProgramModule vertexProgramModule(int index)
{
    // A negative or too large index gives the default module.
    if (index < 0 || std::size_t(index) >= std::size(kEmbeddedVertexPrograms))
        return {};
    const cEmbeddedVertexProgram& program = kEmbeddedVertexPrograms[index];
    return cVertexProgramModule{program.words, program.wordCount, index};
}

} // namespace qelt::dx8
