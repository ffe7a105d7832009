// A program for the leak-rule test: it starts the GL driver the way the renderer does, compiles
// an ARB vertex program (the driver path that keeps memory for the life of the process), lets go
// of EGL, checks that the driver is still loaded (so the leak checker can name its frames), and
// with "leak" also loses a block of its own. Its exit code is the leak checker's.
#include "platform/gl/gl_display.h"

#include <epoxy/gl.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace
{

// Kept in a global so that the compiler cannot drop the allocation; cleared to lose it.
void* volatile g_lost = nullptr;

__attribute__((noinline)) void loseABlockOfOurOwn()
{
    g_lost = new char[96];
    std::memset(g_lost, 1, 96);
    g_lost = nullptr;
}

bool compileVertexProgram()
{
    const char* text = "!!ARBvp1.0\nPARAM c[4] = { program.local[0..3] };\n"
                       "DP4 result.position.x, c[0], vertex.position;\n"
                       "DP4 result.position.y, c[1], vertex.position;\n"
                       "DP4 result.position.z, c[2], vertex.position;\n"
                       "DP4 result.position.w, c[3], vertex.position;\nEND\n";
    GLuint program = 0;
    glGenProgramsARB(1, &program);
    glBindProgramARB(GL_VERTEX_PROGRAM_ARB, program);
    glProgramStringARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB,
                       GLsizei(std::strlen(text)), text);
    const bool compiled = glGetError() == GL_NO_ERROR;
    glEnable(GL_VERTEX_PROGRAM_ARB);
    glDisable(GL_VERTEX_PROGRAM_ARB);
    glDeleteProgramsARB(1, &program);
    return compiled;
}

bool glDriverMapped()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("_dri.so") != std::string::npos)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    qelt::platform::cGlDisplay display;
    std::string error;
    if (!display.open(nullptr, 0, error) || !display.makeCurrent(nullptr))
    {
        std::fprintf(stderr, "gl_leak_probe: %s\n", error.c_str());
        return 2;
    }
    if (!compileVertexProgram())
    {
        std::fprintf(stderr, "gl_leak_probe: the vertex program did not compile\n");
        return 3;
    }
    display.releaseCurrent();
    display.close();
    if (!glDriverMapped())
    {
        std::fprintf(stderr, "gl_leak_probe: the GL driver was unloaded with its display\n");
        return 4;
    }
    if (argc > 1 && std::string(argv[1]) == "leak")
        loseABlockOfOurOwn();
    return 0;
}
