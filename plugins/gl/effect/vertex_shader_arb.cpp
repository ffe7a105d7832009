// The ARB flavour of the vertex-shader translation: "!!ARBvp1.0" program text for
// "GL_ARB_vertex_program", loaded and bound through the device.
#include "plugins/gl/effect/vertex_shader_arb.h"

#include "plugins/gl/effect/effect_data.h"
#include "plugins/gl/effect/effect_log.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qelt
{

cVertexShaderARB::cVertexShaderARB(const cVertexProgramCaps& caps)
    : cVertexShader("!!ARBvp1.0"), caps_(caps)
{
}

cVertexShaderARB::~cVertexShaderARB()
{
    // compile generates a program name only when the extension is present, so the delete is
    // guarded the same way.
    if (programName_ != 0 && caps_.arbVertexProgram)
        glDeleteProgramsARB(1, &programName_);
}

const char* cVertexShaderARB::translateOpcode(const std::string& lower) const
{
    // The "p" forms map to EXP and LOG, while plain exp and log map to the base-2 EX2 and LG2.
    // "sub" and "frc" have direct ARB instructions.
    static const char* const kTable[][2] = {
        {"add", "ADD"}, {"dp3", "DP3"}, {"dp4", "DP4"}, {"dst", "DST"}, {"expp", "EXP"},
        {"lit", "LIT"}, {"logp", "LOG"}, {"mad", "MAD"}, {"max", "MAX"}, {"min", "MIN"},
        {"mov", "MOV"}, {"mul", "MUL"}, {"rcp", "RCP"}, {"rsq", "RSQ"}, {"sge", "SGE"},
        {"slt", "SLT"}, {"sub", "SUB"}, {"exp", "EX2"}, {"frc", "FRC"}, {"log", "LG2"},
    };
    for (const auto& row : kTable)
        if (lower == row[0])
            return row[1];
    // Null makes addOpcode drop the instruction and reject the shader.
    return nullptr;
}

std::string cVertexShaderARB::registerText(const cShaderRegister& reg, const std::string&) const
{
    switch (reg.file)
    {
    case cShaderRegister::kInput:
        return "v" + std::to_string(reg.number);
    case cShaderRegister::kTemp:
        return "r" + std::to_string(reg.number);
    case cShaderRegister::kConstant:
        return "c" + std::to_string(reg.number);
    case cShaderRegister::kRelative:
        // The offset is written with its own sign: number 5 gives "c[A0.x + 5]", -3 gives "c[A0.x
        // - 3]" and 0 gives "c[A0.x]".
        if (reg.number == 0)
            return "c[A0.x]";
        return std::string("c[A0.x ") + (reg.number < 0 ? "- " : "+ ") +
               std::to_string(std::abs(reg.number)) + "]";
    case cShaderRegister::kAddress:
        return "A0";
    case cShaderRegister::kOutput:
        return reg.output;
    }
    return std::string();
}

namespace
{

// Rewrites every constant register "cN" of a line as the array element "c[N]".
std::string withConstantArray(const std::string& line)
{
    std::string result;
    for (std::size_t i = 0; i < line.size(); ++i)
    {
        // A 'c' counts only at the start of a word and only when digits follow. "MOV r0, c12.x"
        // becomes "MOV r0, c[12].x", while "c[A0.x + 5]" is left alone because '[' follows its
        // 'c'.
        const bool starts = line[i] == 'c' && (i == 0 || !std::isalnum((unsigned char)line[i - 1]));
        std::size_t end = i + 1;
        while (starts && end < line.size() && std::isdigit((unsigned char)line[end]))
            ++end;
        if (starts && end > i + 1)
        {
            result += "c[" + line.substr(i + 1, end - i - 1) + "]";
            // Setting i to end - 1 lets the loop's increment step past the digits just copied.
            i = end - 1;
        }
        else
            result += line[i];
    }
    return result;
}

} // namespace

std::string cVertexShaderARB::programText(int localParameterLimit) const
{
    std::string text = lines_[0] + "\n";
    // All 16 inputs and all 8 texture-coordinate outputs are declared whether used or not, so
    // instruction lines can name any of them directly.
    for (int i = 0; i <= 15; ++i)
        text += "ATTRIB v" + std::to_string(i) + "=vertex.attrib[" + std::to_string(i) + "];\n";
    text += "OUTPUT oPos=result.position;\n"
            "OUTPUT oD0=result.color;\n"
            "OUTPUT oD1=result.color.secondary;\n"
            "OUTPUT oFog=result.fogcoord;\n"
            "OUTPUT oPts=result.pointsize;\n";
    for (int i = 0; i <= 7; ++i)
        text += "OUTPUT oT" + std::to_string(i) + "=result.texcoord[" + std::to_string(i) + "];\n";
    // The temporaries r0 to r11 are always declared.
    text += "TEMP r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11;\n";
    // The device limit is clamped to the range 0 to kMaxConstantRegisters. A limit of 0 or less
    // declares no constants.
    const int constants = std::max(0, std::min(localParameterLimit, kMaxConstantRegisters));
    // Relative addressing needs the constants as one array, and the address register declared.
    if (usesAddressRegister_)
    {
        text += "ADDRESS A0;\n";
        // In array form every cN in the instruction lines is rewritten to c[N] below, so both
        // refer to the same program.local slots.
        text += "PARAM c[" + std::to_string(constants) + "] = { program.local[0.." +
                std::to_string(constants - 1) + "] };\n";
    }
    else
        for (int i = 0; i < constants; ++i)
            text += "PARAM c" + std::to_string(i) + "=program.local[" + std::to_string(i) +
                    "];\n";
    for (std::size_t i = 1; i < lines_.size(); ++i)
        text += (usesAddressRegister_ ? withConstantArray(lines_[i]) : lines_[i]) + "\n";
    return text;
}

bool cVertexShaderARB::compile()
{
    // Repeated calls return the stored result. An unfinished or invalid shader, or one without
    // instructions, returns false without touching the device.
    if (compiled_ || !finished_ || !needsProgram() || !valid_)
        return compiled_;
    if (!caps_.arbVertexProgram)
    {
        reject("needs GL_ARB_vertex_program", name_);
        return false;
    }
    static const struct
    {
        GLenum name;
        const char* text;
    } kLimits[] = {
        {GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB, "GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB"},
        {GL_MAX_PROGRAM_INSTRUCTIONS_ARB, "GL_MAX_PROGRAM_INSTRUCTIONS_ARB"},
        {GL_MAX_PROGRAM_TEMPORARIES_ARB, "GL_MAX_PROGRAM_TEMPORARIES_ARB"},
        {GL_MAX_PROGRAM_PARAMETERS_ARB, "GL_MAX_PROGRAM_PARAMETERS_ARB"},
        {GL_MAX_PROGRAM_ATTRIBS_ARB, "GL_MAX_PROGRAM_ATTRIBS_ARB"},
        {GL_MAX_PROGRAM_ADDRESS_REGISTERS_ARB, "GL_MAX_PROGRAM_ADDRESS_REGISTERS_ARB"},
    };
    // The limits are queried only to log them, except the local-parameter limit, which sets how
    // many constants programText declares.
    GLint localLimit = 0;
    for (const auto& limit : kLimits)
    {
        GLint value = 0;
        glGetProgramivARB(GL_VERTEX_PROGRAM_ARB, limit.name, &value);
        effectDebugf("%s = %d\n", limit.text, value);
        if (limit.name == GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB)
            localLimit = value;
    }
    const std::string text = programText(localLimit);
    effectDebugf("\n________________________________________\n%s"
                 "________________________________________\n\n",
                 text.c_str());
    glEnable(GL_VERTEX_PROGRAM_ARB);
    glGenProgramsARB(1, &programName_);
    glBindProgramARB(GL_VERTEX_PROGRAM_ARB, programName_);
    glProgramStringARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(text.size()),
                       text.data());
    GLint errorPosition = -1;
    // The position stays -1 when the load succeeded; otherwise it marks where the text was
    // refused.
    glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &errorPosition);
    if (errorPosition != -1)
    {
        // The refused load also raised GL_INVALID_OPERATION; it is reported here instead.
        glGetError();
        const GLubyte* reason = glGetString(GL_PROGRAM_ERROR_STRING_ARB);
        char line[512];
        std::snprintf(line, sizeof line, "Error line %d : %s\n", errorPosition,
                      reason ? reinterpret_cast<const char*>(reason) : "");
        effectDebugf("%s", line);
        effectMessageBox("GL_VERTEX_PROGRAM_ARB", line);
        // A program that did not load must not count as compiled: its pass cannot draw.
        glBindProgramARB(GL_VERTEX_PROGRAM_ARB, 0);
        glDeleteProgramsARB(1, &programName_);
        programName_ = 0;
        valid_ = false;
        return false;
    }
    // compiled_ is set only after a load with no error position, and bind depends on it.
    compiled_ = true;
    return true;
}

void cVertexShaderARB::bind()
{
    if (!compiled_)
        return;
    glEnable(GL_VERTEX_PROGRAM_ARB);
    glBindProgramARB(GL_VERTEX_PROGRAM_ARB, programName_);
    // Each definition's values go to program.local[reg], which programText binds to cN or to c[N].
    for (const cShaderConstant& constant : constants_)
        glProgramLocalParameter4fvARB(GL_VERTEX_PROGRAM_ARB, GLuint(constant.reg), constant.value);
}

} // namespace qelt
