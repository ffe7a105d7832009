// qelt_vertex_programs: translates the vertex programs of the built-in effects into GLSL at build
// time. Writes each distinct program as "program_<n>.vert" into a folder and a header that pairs
// each program's source with the SPIR-V words compiled from it ("program_<n>.h", made by the
// shader compiler afterwards), so the renderer finds a pass's module by the source it translates.
#include "plugins/dx8/vertex_program_glsl.h"
#include "plugins/gl/effect/effect_data.h"
#include "plugins/gl/effect/effect_files.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{

bool writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out)
        std::fprintf(stderr, "qelt_vertex_programs: cannot write %s\n", path.c_str());
    return bool(out);
}

// Every distinct program source of the built-in effects, in effect, technique, pass and block
// order; false when a program does not translate.
bool collectSources(std::vector<std::string>& sources)
{
    using namespace qelt;
    for (int id = 0; id < kEffectFileCount; ++id)
    {
        cEffectData effect;
        std::string error;
        if (!readEffectData(kEffectFiles[id].data, kEffectFiles[id].size, effect, error))
        {
            std::fprintf(stderr, "qelt_vertex_programs: effect %d: %s\n", id, error.c_str());
            return false;
        }
        for (const cTechniqueData& technique : effect.techniques)
            for (const cPassData& pass : technique.passes)
                for (const std::vector<uint8_t>& block : pass.shaderBlocks)
                {
                    dx8::cVertexProgramGLSL program;
                    if (!dx8::translateVertexProgram(block.data(), block.size(), program, error))
                    {
                        std::fprintf(stderr, "qelt_vertex_programs: effect %d: %s\n", id,
                                     error.c_str());
                        return false;
                    }
                    if (!program.hasProgram())
                        continue;
                    const std::string source = dx8::vertexProgramSource(program);
                    bool known = false;
                    for (const std::string& seen : sources)
                        known = known || seen == source;
                    if (!known)
                        sources.push_back(source);
                }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: qelt_vertex_programs <folder> <header>\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::vector<std::string> sources;
    if (!collectSources(sources))
        return 1;
    std::string header = "// Made by qelt_vertex_programs: the vertex programs of the built-in "
                         "effects, their GLSL\n// source and SPIR-V.\n#pragma once\n\n"
                         "#include <cstddef>\n#include <cstdint>\n\n";
    for (std::size_t i = 0; i < sources.size(); ++i)
    {
        const std::string name = "program_" + std::to_string(i);
        if (!writeText(folder + "/" + name + ".vert", sources[i]))
            return 1;
        header += "#include \"" + name + ".h\"\n";
    }
    header += "\nnamespace qelt::dx8\n{\n\nstruct cEmbeddedVertexProgram\n{\n"
              "    const char* source;\n    const uint32_t* words;\n"
              "    std::size_t wordCount;\n};\n\n"
              "inline constexpr cEmbeddedVertexProgram kEmbeddedVertexPrograms[] = {\n";
    for (std::size_t i = 0; i < sources.size(); ++i)
    {
        const std::string words = "kVertexProgram" + std::to_string(i);
        header +=
            "    {R\"glsl(" + sources[i] + ")glsl\", " + words + ", sizeof " + words + " / 4},\n";
    }
    header += "};\n\n} // namespace qelt::dx8\n";
    return writeText(argv[2], header) ? 0 : 1;
}
