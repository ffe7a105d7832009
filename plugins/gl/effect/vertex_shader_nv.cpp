// The NV flavour of the vertex-shader translation: "!!VP1.0" program text for
// "GL_NV_vertex_program".
#include "plugins/gl/effect/vertex_shader_nv.h"

#include "plugins/gl/effect/effect_log.h"

#include <epoxy/gl.h>

#include <cstring>

namespace qelt
{

cVertexShaderNV::cVertexShaderNV(const cVertexProgramCaps& caps)
    : cVertexShader("!!VP1.0 "), caps_(caps)
{
}

cVertexShaderNV::~cVertexShaderNV()
{
    if (programName_ != 0 && caps_.nvVertexProgram)
        glDeleteProgramsNV(1, &programName_);
}

const char* cVertexShaderNV::translateOpcode(const std::string& lower) const
{
    // "frc" has no entry here and is handled by startSpecialOpcode. The "sub" entry is never
    // reached, because that hook intercepts it first. Plain exp and log map to the same EXP and
    // LOG as the "p" forms.
    static const char* const kTable[][2] = {
        {"mov", "MOV"}, {"mul", "MUL"}, {"add", "ADD"},  {"mad", "MAD"},  {"rcp", "RCP"},
        {"rsq", "RSQ"}, {"dp3", "DP3"}, {"dp4", "DP4"},  {"dst", "DST"},  {"min", "MIN"},
        {"max", "MAX"}, {"slt", "SLT"}, {"sge", "SGE"},  {"expp", "EXP"}, {"logp", "LOG"},
        {"lit", "LIT"}, {"sub", "ADD"}, {"exp", "EXP"},  {"log", "LOG"},
    };
    for (const auto& row : kTable)
        if (lower == row[0])
            return row[1];
    return nullptr;
}

std::string cVertexShaderNV::registerText(const cShaderRegister& reg,
                                          const std::string& written) const
{
    switch (reg.file)
    {
    case cShaderRegister::kInput:
        // NV notation writes inputs and constants as arrays (v[n], c[n]) and temporaries in upper
        // case (Rn).
        return "v[" + std::to_string(reg.number) + "]";
    case cShaderRegister::kTemp:
        return "R" + std::to_string(reg.number);
    case cShaderRegister::kConstant:
        return "c[" + std::to_string(reg.number) + "]";
    case cShaderRegister::kRelative:
        // Relative operands are passed on exactly as the file wrote them.
        return written;
    case cShaderRegister::kAddress:
        return "A0";
    case cShaderRegister::kOutput:
        break;
    }
    static const char* const kOutputs[][2] = {
        {"oPos", "o[HPOS]"}, {"oD0", "o[COL0]"}, {"oD1", "o[COL1]"},
        {"oFog", "o[FOGC]"}, {"oPts", "o[PSIZ]"},
    };
    for (const auto& row : kOutputs)
        if (reg.output == row[0])
            return row[1];
    // Any output not in the table is treated as a texture coordinate numbered by reg.number.
    return "o[TEX" + std::to_string(reg.number) + "]";
}

// "sub" is an addition with the second source negated; "frc" takes the fraction from the y
// component of EXP, one scalar at a time through R10.
bool cVertexShaderNV::startSpecialOpcode(const std::string& lower)
{
    // Both flags are recomputed for every opcode, so a previous sub or frc cannot affect the next
    // instruction.
    subtraction_ = lower == "sub";
    fraction_ = lower == "frc";
    if (subtraction_)
    {
        firstLine_ = lines_.size();
        lines_.push_back("ADD ");
        return true;
    }
    if (fraction_)
    {
        firstLine_ = lines_.size();
        // These four lines become, for "frc r0.xy, r1": "EXP R10, R1.x", "MOV R0.x, R10.y", "EXP
        // R10, R1.y", "MOV R0.y, R10.y".
        lines_.insert(lines_.end(), {"EXP R10", "MOV ", "EXP R10", "MOV "});
        return true;
    }
    return false;
}

bool cVertexShaderNV::addSpecialOperand(const std::string& text, const std::string& selection,
                                        bool negate)
{
    std::string operand;
    if (subtraction_)
    {
        if (operandCount_ > 3)
            return reject("too many operands", text), false;
        // The second source changes sign; a negated one becomes positive.
        const bool sign = operandCount_ == 3 ? !negate : negate;
        if (!operandText(text, selection, sign, operandCount_ > 1, operand))
            return false;
        lines_.back() += (operandCount_ > 1 ? ", " : "") + operand;
        return true;
    }
    if (operandCount_ == 1)
    {
        // Unmasked or longer masks write x and y, the two components a fraction may fill.
        std::string mask = selection.empty() ? "xy" : selection;
        const char first = mask[0];
        const char second = mask.size() >= 2 ? mask[1] : mask[0];
        if (!operandText(text, "", negate, false, operand))
            return false;
        lines_[firstLine_ + 1] += operand + "." + first + ", R10.y";
        lines_[firstLine_ + 3] += operand + "." + second + ", R10.y";
        return true;
    }
    if (operandCount_ == 2)
    {
        // An unselected source feeds x to the first EXP and y to the second.
        const char first = selection.empty() ? 'x' : selection[0];
        const char second = selection.empty() ? 'y' : selection.size() >= 2 ? selection[1]
                                                                              : selection[0];
        if (!operandText(text, "", negate, true, operand))
            return false;
        lines_[firstLine_] += ", " + operand + "." + first;
        lines_[firstLine_ + 2] += ", " + operand + "." + second;
        return true;
    }
    return reject("too many operands", text), false;
}

std::string cVertexShaderNV::programText(int) const
{
    // The NV text needs no declarations, so it is just the lines and the limit is ignored.
    std::string text;
    for (const std::string& line : lines_)
        text += line + "\n";
    return text;
}

bool cVertexShaderNV::compile()
{
    if (compiled_ || !finished_ || !needsProgram() || !valid_)
        return compiled_;
    if (!caps_.nvVertexProgram)
    {
        reject("needs GL_NV_vertex_program", name_);
        return false;
    }
    const std::string text = programText(0);
    effectDebugf("\n________________________________________\n%s"
                 "________________________________________\n\n",
                 text.c_str());
    glEnable(GL_VERTEX_PROGRAM_NV);
    glGenProgramsNV(1, &programName_);
    glBindProgramNV(GL_VERTEX_PROGRAM_NV, programName_);
    glLoadProgramNV(GL_VERTEX_PROGRAM_NV, programName_, GLsizei(text.size()),
                    reinterpret_cast<const GLubyte*>(text.data()));
    GLint errorPosition = -1;
    glGetIntegerv(GL_PROGRAM_ERROR_POSITION_NV, &errorPosition);
    if (errorPosition != -1)
    {
        // This clears the error raised by the refused load. reject marks the shader invalid, so
        // later compile calls return false at once.
        glGetError();
        reject("program not loaded", std::to_string(errorPosition));
        return false;
    }
    compiled_ = true;
    return true;
}

void cVertexShaderNV::bind()
{
    if (!compiled_)
        return;
    glEnable(GL_VERTEX_PROGRAM_NV);
    glBindProgramNV(GL_VERTEX_PROGRAM_NV, programName_);
    // These are NV program parameters, which are set for the target rather than stored with this
    // program, so each bind loads this shader's definitions into c[reg].
    for (const cShaderConstant& constant : constants_)
        glProgramParameter4fvNV(GL_VERTEX_PROGRAM_NV, GLuint(constant.reg), constant.value);
}

} // namespace qelt
