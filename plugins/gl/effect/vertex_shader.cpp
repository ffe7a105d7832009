// Vertex shaders of effect files: their tokens translated into the text of an OpenGL vertex
// program, shared by the ARB and the NV flavour.
#include "plugins/gl/effect/vertex_shader.h"

#include "plugins/gl/effect/effect_data.h"
#include "plugins/gl/effect/effect_log.h"
#include "plugins/gl/effect/shader_tokens.h"
#include "platform/text_compare.h"

#include <cctype>
#include <cstdlib>

namespace qelt
{

// ---- translation ------------------------------------------------------------------------------
cVertexShader::cVertexShader(const char* header)
{
    lines_.push_back(header);
}

cVertexShader::~cVertexShader() = default;

void cVertexShader::setName(const std::string& name)
{
    name_ = name;
    effectDebugf("vs name = %s\n", name.c_str());
}

void cVertexShader::setVersion(const std::string& text)
{
    // strtof reads as far as the text parses as a number; text with no leading number gives 0.
    version_ = std::strtof(text.c_str(), nullptr);
    effectDebugf("vs version = %f\n", double(version_));
}

void cVertexShader::reject(const char* what, const std::string& detail)
{
    // valid_ is never set back to true. compile checks it, so any rejection anywhere in the block
    // keeps the program from ever reaching the device.
    valid_ = false;
    effectDebugf("\t\terror : vertex shader %s : %s %s\n", name_.c_str(), what, detail.c_str());
}

void cVertexShader::addOpcode(const std::string& text)
{
    effectDebugf("vs opcode = %s\n", text.c_str());
    if (finished_)
        return reject("instruction after the end", text);
    // Both counts restart for each instruction, so operand 1 is always that instruction's
    // destination and numbers fill a definition from value[0].
    operandCount_ = 0;
    numberCount_ = 0;
    const std::string lower = platform::lowerCase(text);
    // The flavour's hook is asked before the table. The NV flavour therefore takes "sub" and "frc"
    // on its own path even where its table also maps them.
    if (startSpecialOpcode(lower))
    {
        instruction_ = kSpecial;
        return;
    }
    // A matrix macro expands to one dot product per row. For example, "m4x3" gives rowCount_ 3 and
    // three "DP4 " lines, because lower[1] is '4'.
    if (lower.size() == 4 && lower[0] == 'm' && lower[2] == 'x' &&
        (lower == "m3x2" || lower == "m3x3" || lower == "m3x4" || lower == "m4x3" ||
         lower == "m4x4"))
    {
        instruction_ = kMatrix;
        rowCount_ = lower[3] - '0';
        firstLine_ = lines_.size();
        for (int row = 0; row < rowCount_; ++row)
            lines_.push_back(lower[1] == '3' ? "DP3 " : "DP4 ");
        return;
    }
    if (lower == "def")
    {
        instruction_ = kDefine;
        // Register -1 means no constant register has been named yet; addNumber and the
        // incomplete-definition checks test for it.
        constants_.push_back(cShaderConstant{-1, {}});
        return;
    }
    if (const char* translated = translateOpcode(lower))
    {
        instruction_ = kPlain;
        firstLine_ = lines_.size();
        lines_.push_back(std::string(translated) + " ");
        return;
    }
    // An unknown opcode would leave its operands on the previous line: drop it whole.
    instruction_ = kDropped;
    reject("unknown opcode", text);
}

std::string cVertexShader::paddedSelection(const std::string& selection)
{
    // Only 2 or 3 components are padded: "xy" becomes "xyyy" and "xyz" becomes "xyzz". One or four
    // components pass through unchanged.
    if (selection.size() == 2 || selection.size() == 3)
        return selection + std::string(4 - selection.size(), selection.back());
    return selection;
}

bool cVertexShader::operandText(const std::string& reg, const std::string& selection, bool negate,
                                bool source, std::string& out)
{
    cShaderRegister parsed;
    std::string why;
    if (!parseShaderRegister(reg, parsed, why))
        return reject(why.c_str(), reg), false;
    // Temporaries are both readable and writable. Constants and relative constants are only
    // readable, and outputs and the address register are only writable.
    const bool writable = parsed.file == cShaderRegister::kTemp ||
                          parsed.file == cShaderRegister::kOutput ||
                          parsed.file == cShaderRegister::kAddress;
    const bool readable = parsed.file == cShaderRegister::kInput ||
                          parsed.file == cShaderRegister::kTemp ||
                          parsed.file == cShaderRegister::kConstant ||
                          parsed.file == cShaderRegister::kRelative;
    if (source ? !readable : !writable)
        return reject(source ? "register cannot be read" : "register cannot be written", reg),
               false;
    // This flag makes the ARB text declare A0 and turn its constants into one array.
    if (parsed.file == cShaderRegister::kRelative || parsed.file == cShaderRegister::kAddress)
        usesAddressRegister_ = true;
    out = negate ? "-" : "";
    out += registerText(parsed, reg);
    // A destination keeps its write mask as given; only source selections are padded.
    if (!selection.empty())
        out += "." + (source ? paddedSelection(selection) : selection);
    return true;
}

void cVertexShader::addRegisterOperand(const std::string& reg, const std::string& selection,
                                       bool negate)
{
    if (instruction_ == kNone)
        return reject("operand without an instruction", reg);
    ++operandCount_;
    // Operand 1 is the destination and every later operand is a source.
    const bool source = operandCount_ > 1;
    std::string text;
    switch (instruction_)
    {
    case kDropped:
        // The unknown opcode was already rejected once; its operands are skipped without more log
        // lines.
        return;
    case kSpecial:
        addSpecialOperand(reg, selection, negate);
        return;
    case kDefine:
    {
        cShaderRegister parsed;
        std::string why;
        // A definition names exactly one constant register; its four values arrive through
        // addNumber.
        if (operandCount_ != 1 || !parseShaderRegister(reg, parsed, why) ||
            parsed.file != cShaderRegister::kConstant)
            return reject("constant definition needs one constant register", reg);
        constants_.back().reg = parsed.number;
        return;
    }
    case kPlain:
    {
        // One destination plus at most three sources, as in a multiply-add.
        if (operandCount_ > 4)
            return reject("too many operands", reg);
        if (!operandText(reg, selection, negate, source, text))
            return;
        cShaderRegister parsed;
        std::string why;
        // Writing the address register replaces the translated opcode. For example, "mov a0.x,
        // r1.x" becomes "ARL A0.x, r1.x" in the ARB notation.
        if (!source && parseShaderRegister(reg, parsed, why) &&
            parsed.file == cShaderRegister::kAddress)
            lines_.back() = "ARL ";
        lines_.back() += (source ? ", " : "") + text;
        return;
    }
    case kMatrix:
    {
        if (operandCount_ == 1)
        {
            // The destination gets one component per row; a written mask has no meaning here.
            if (!operandText(reg, "", negate, false, text))
                return;
            for (int row = 0; row < rowCount_; ++row)
                lines_[firstLine_ + row] += text + "." + "xyzw"[row];
        }
        else if (operandCount_ == 2)
        {
            if (!operandText(reg, selection, negate, true, text))
                return;
            for (int row = 0; row < rowCount_; ++row)
                lines_[firstLine_ + row] += ", " + text;
        }
        else if (operandCount_ == 3)
        {
            cShaderRegister parsed;
            std::string why;
            // The third operand is the first of rowCount_ consecutive constants, and all of them
            // must stay under kMaxConstantRegisters. For example, c4 with m4x4 uses c4 to c7, one
            // per row.
            if (!parseShaderRegister(reg, parsed, why) ||
                parsed.file != cShaderRegister::kConstant ||
                parsed.number + rowCount_ > kMaxConstantRegisters)
                return reject("matrix operand must be constant registers", reg);
            for (int row = 0; row < rowCount_; ++row)
            {
                cShaderRegister rowRegister = parsed;
                rowRegister.number += row;
                lines_[firstLine_ + row] += std::string(", ") + (negate ? "-" : "") +
                                            registerText(rowRegister, reg);
            }
        }
        else
            reject("too many operands", reg);
        return;
    }
    case kNone:
        return;
    }
}

void cVertexShader::addOperand(const std::string& reg, bool negate)
{
    effectDebugf("vs param =     %s%s\n", negate ? "-" : "", reg.c_str());
    addRegisterOperand(reg, "", negate);
}

void cVertexShader::addComponentOperand(const std::string& reg, const std::string& selection,
                                        bool negate)
{
    effectDebugf("vs param =     %s%s.%s\n", negate ? "-" : "", reg.c_str(), selection.c_str());
    addRegisterOperand(reg, selection, negate);
}

void cVertexShader::addNumber(const std::string& text)
{
    const float value = std::strtof(text.c_str(), nullptr);
    effectDebugf("vs param =     %f\n", double(value));
    // Numbers are accepted only after the definition's register and only up to four; a fifth
    // number is rejected.
    if (instruction_ != kDefine || constants_.back().reg < 0 || numberCount_ >= 4)
        return reject("number outside a constant definition", text);
    constants_.back().value[numberCount_++] = value;
}

void cVertexShader::addStreamElement(int element, int type, int reg, int count)
{
    const char* typeName = streamTypeName(uint8_t(type));
    effectDebugf("vs stream %d = %d\n", element, reg);
    effectDebugf("\t\tstream %d = %s v%d[%d]\n", element, typeName ? typeName : "?", reg, count);
    streams_.push_back(cStreamElement{element, reg, count, type});
}

void cVertexShader::finish()
{
    // A second call does nothing, so calling finish after parseTokens has already run is harmless.
    if (finished_)
        return;
    // A definition that ends the block is checked here, because no following opcode triggers the
    // check in parseTokens.
    if (instruction_ == kDefine && (constants_.back().reg < 0 || numberCount_ != 4))
        reject("constant definition incomplete", "def");
    // Semicolons are added only now, because operands keep being appended to these lines until the
    // block ends.
    for (std::size_t i = 1; i < lines_.size(); ++i)
        lines_[i] += ";";
    lines_.push_back("END");
    finished_ = true;
    // Resetting to kNone makes any later operand fail with "operand without an instruction".
    instruction_ = kNone;
}

void cVertexShader::parseTokens(const uint8_t* block, std::size_t size)
{
    std::vector<cShaderToken> tokens;
    std::string error;
    // A damaged block only marks the shader invalid. The tokens held in `tokens` are still walked,
    // so the log shows how far translation got, but compile will not run.
    if (!readShaderTokens(block, size, tokens, error))
        reject("damaged block", error);
    for (const cShaderToken& token : tokens)
    {
        // A definition cut short by the next instruction is as broken as one at the end.
        if (token.tag == kTokenOpcode && instruction_ == kDefine &&
            (constants_.back().reg < 0 || numberCount_ != 4))
            reject("constant definition incomplete", "def");
        switch (token.tag)
        {
        case kTokenName:
            setName(token.text);
            break;
        case kTokenVersion:
            setVersion(token.text);
            break;
        case kTokenOpcode:
            addOpcode(token.text);
            break;
        case kTokenOperand:
            addOperand(token.text, token.negate != 0);
            break;
        case kTokenComponentOperand:
            addComponentOperand(token.text, token.selection, token.negate != 0);
            break;
        case kTokenNumber:
            addNumber(token.text);
            break;
        case kTokenStream:
            addStreamElement(token.element, token.type, token.reg, token.count);
            break;
        default:
            break;
        }
    }
    // The text is closed with "END" even when the shader is invalid.
    finish();
}

void cVertexShader::parse(const uint8_t* block, std::size_t size)
{
    parseTokens(block, size);
    // A block with only a name, a version and streams holds just the header and "END", two lines.
    // needsProgram is then false and no device call is made.
    if (valid_ && needsProgram())
        compile();
}

} // namespace qelt
