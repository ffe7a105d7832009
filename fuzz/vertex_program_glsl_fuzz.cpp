// Feeds arbitrary bytes to the translation of vertex-shader tokens into GLSL: whatever a block
// holds, a translated statement is one line of registers, numbers, calls and operators, so no
// token can bring a statement, a comment or a declaration of its own into the shader.
#include "plugins/dx8/vertex_program_glsl.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{

void checkStatement(const std::string& text)
{
    if (text.empty() || text.back() != ';' || text.find(';') != text.size() - 1)
        std::abort();
    for (char c : text)
    {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ';
        const bool punctuation = c == '.' || c == ',' || c == ';' || c == '=' || c == '-' ||
                                 c == '+' || c == '*' || c == '[' || c == ']' || c == '(' ||
                                 c == ')';
        if (!plain && !punctuation)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qelt::dx8::cVertexProgramGLSL program;
    std::string error;
    if (!qelt::dx8::translateVertexProgram(data, size, program, error))
    {
        if (error.empty() || program.hasProgram())
            std::abort();
        return 0;
    }
    for (const std::string& statement : program.statements)
        checkStatement(statement);
    for (const qelt::cStreamElement& stream : program.streams)
        if (stream.reg < 0 || stream.reg > 15)
            std::abort();
    // The source is made whole; its name sits in a comment that no character can end early.
    const std::string source = qelt::dx8::vertexProgramSource(program);
    if (program.name.find('\n') != std::string::npos || source.empty())
        std::abort();
    return 0;
}
