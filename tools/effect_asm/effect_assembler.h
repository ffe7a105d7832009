// The effect assembler: readable effect sources (states by their Direct3D names, vertex shaders
// as assembly) to the binary effect files of the OpenGL plug-in, and back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qelt::effect_asm
{

// Assembles a source text. On failure error names the line ("<sourceName>:<line>: <what>") and
// false is returned. The result is checked with the plug-in's own reader, so what assembles is
// what the plug-in accepts.
bool assembleEffect(const std::string& source, const std::string& sourceName,
                    std::vector<uint8_t>& out, std::string& error);

// Writes the source form of an effect file. Records and shader blocks the readable form cannot
// say exactly are written as raw bytes, so assembling the text gives the same bytes back. False
// (with error) when the plug-in's reader refuses the data.
bool disassembleEffect(const uint8_t* data, std::size_t size, std::string& text,
                       std::string& error);

} // namespace qelt::effect_asm
