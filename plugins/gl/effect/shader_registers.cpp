// Register names of vertex-shader operands, read and checked against the language's limits.
#include "plugins/gl/effect/shader_registers.h"

#include "plugins/gl/effect/effect_data.h"

#include <cctype>

namespace qelt
{

namespace
{

// A register number: one or two digits, nothing else.
bool readNumber(const std::string& text, std::size_t from, int& number)
{
    // Counts the characters from 'from' to the end; only 1 or 2 are accepted, so "v12" read from 1
    // gives 12 and "v123" fails.
    const std::size_t digits = text.size() - from;
    if (digits < 1 || digits > 2)
        return false;
    number = 0;
    for (std::size_t i = from; i < text.size(); ++i)
    {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        number = number * 10 + (text[i] - '0');
    }
    return true;
}

std::string lowered(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

bool parseShaderRegister(const std::string& text, cShaderRegister& out, std::string& why)
{
    // Compared in lower case so "OPOS" matches "oPos"; output keeps the canonical spelling from
    // kOutputs.
    const std::string name = lowered(text);
    // Cleared first so a failed call leaves no value from an earlier one.
    out = cShaderRegister();
    why.clear();
    static const char* const kOutputs[] = {"oPos", "oD0", "oD1", "oFog", "oPts"};
    for (const char* output : kOutputs)
        if (name == lowered(output))
        {
            out.file = cShaderRegister::kOutput;
            out.output = output;
            return true;
        }
    if (name.size() >= 3 && name.compare(0, 2, "ot") == 0)
    {
        // "ot7" becomes "oT7"; "ot8" is past kMaxTextureOutput and fails. The comma form sets why
        // and returns false.
        if (!readNumber(name, 2, out.number) || out.number > kMaxTextureOutput)
            return why = "texture output out of range", false;
        out.file = cShaderRegister::kOutput;
        out.output = "oT" + std::to_string(out.number);
        return true;
    }
    if (name == "a0")
    {
        out.file = cShaderRegister::kAddress;
        return true;
    }
    if (name.size() > 2 && name[0] == 'c' && name[1] == '[' && name.back() == ']')
    {
        // Relative addressing: c[a0.x], c[a0.x + N], c[a0.x - N].
        std::string inner;
        // Spaces inside the brackets are dropped, so "c[a0.x + 5]" becomes "a0.x+5" and reads as
        // offset 5.
        for (std::size_t i = 2; i + 1 < name.size(); ++i)
            if (name[i] != ' ')
                inner += name[i];
        if (inner.compare(0, 4, "a0.x") != 0)
            return why = "relative address without a0.x", false;
        out.file = cShaderRegister::kRelative;
        // A bare "c[a0.x]" is accepted with offset 0.
        if (inner.size() == 4)
            return true;
        const char sign = inner[4];
        if ((sign != '+' && sign != '-') || !readNumber(inner, 5, out.number) ||
            out.number >= kMaxConstantRegisters)
            return why = "relative offset out of range", false;
        // "c[a0.x-3]" gives number -3.
        if (sign == '-')
            out.number = -out.number;
        return true;
    }
    // "c[5]" gets here and fails in readNumber on the bracket, giving "unknown register".
    if (name.size() >= 2 && (name[0] == 'v' || name[0] == 'r' || name[0] == 'c'))
    {
        if (!readNumber(name, 1, out.number))
            return why = "unknown register", false;
        switch (name[0])
        {
        case 'v':
            out.file = cShaderRegister::kInput;
            if (out.number > kMaxInputRegister)
                return why = "input register out of range", false;
            return true;
        case 'r':
            out.file = cShaderRegister::kTemp;
            if (out.number > kMaxTempRegister)
                return why = "temporary register out of range", false;
            return true;
        default:
            out.file = cShaderRegister::kConstant;
            // Constants are checked as a count (below), inputs and temporaries against an
            // inclusive maximum.
            if (out.number >= kMaxConstantRegisters)
                return why = "constant register out of range", false;
            return true;
        }
    }
    return why = "unknown register", false;
}

} // namespace qelt
