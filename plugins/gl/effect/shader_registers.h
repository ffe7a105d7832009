// Register names of vertex-shader operands (vN, rN, cN, c[a0.x + N], a0, oPos, oD0, ...): read
// and checked against the language's limits, free of any device.
#pragma once

#include <string>

namespace qelt
{

// Register limits of the shader language.
constexpr int kMaxInputRegister = 15;
constexpr int kMaxTempRegister = 11;
constexpr int kMaxTextureOutput = 7;

// A register operand as read from its text.
struct cShaderRegister
{
    enum eFile
    {
        kInput,    // vN
        kTemp,     // rN
        kConstant, // cN
        kRelative, // c[a0.x + N]: number holds N
        kAddress,  // a0
        kOutput,   // oPos, oD0, oD1, oFog, oPts, oTN: output holds the canonical name
    };
    eFile file = kTemp;
    int number = 0;
    std::string output;
};

// Reads a register name (letters of the file in either case); false with a reason for unknown
// names and numbers out of range (v <= 15, r <= 11, c < 96, oT <= 7, only a0).
bool parseShaderRegister(const std::string& text, cShaderRegister& out, std::string& why);

} // namespace qelt
