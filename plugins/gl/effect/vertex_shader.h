// Vertex shaders of effect files: their tokens translated into the text of an OpenGL vertex
// program, shared by the ARB and the NV flavour.
#pragma once

#include "plugins/gl/effect/shader_registers.h"
#include "plugins/gl/effect/shader_tokens.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qelt
{

// What the device offers for vertex programs; filled from the renderer's capability record.
struct cVertexProgramCaps
{
    bool arbVertexProgram = false;
    bool nvVertexProgram = false;
};

// A vertex shader being translated. Not thread-safe: built, compiled and bound on the thread that
// owns the renderer's context.
class cVertexShader
{
  public:
    virtual ~cVertexShader();
    // Slot 1: the shader's name.
    virtual void setName(const std::string& name);
    // Slot 2: the version, given as text.
    virtual void setVersion(const std::string& text);
    // Slot 3: starts an instruction.
    virtual void addOpcode(const std::string& text);
    // Slot 4: a number operand (the values of a constant definition).
    virtual void addNumber(const std::string& text);
    // Slot 5: a register operand with a component selection.
    virtual void addComponentOperand(const std::string& reg, const std::string& selection,
                                     bool negate);
    // Slot 6: a register operand.
    virtual void addOperand(const std::string& reg, bool negate);
    // Slot 7: an element of the stream declaration.
    virtual void addStreamElement(int element, int type, int reg, int count);
    // Slot 8: ends the program text.
    virtual void finish();
    // Slot 9: loads the program into the device once; true when it is loaded.
    virtual bool compile() = 0;
    // Slot 10: makes the program current with its own constants (before each pass using it).
    virtual void bind() = 0;

    // Reads a block's tokens, calls the operation of each, then finish. A damaged block makes
    // the shader invalid. No device call is made.
    void parseTokens(const uint8_t* block, std::size_t size);
    // parseTokens, then compile when the shader has a program.
    void parse(const uint8_t* block, std::size_t size);

    // True when the block holds instructions, so a vertex program is needed to draw the pass.
    bool needsProgram() const { return lines_.size() >= 3; }
    // False once a token, an opcode or a register could not be translated, or loading failed.
    bool valid() const { return valid_; }
    bool compiled() const { return compiled_; }
    bool finished() const { return finished_; }
    // The lines of the translation: line 0 the header, then one per instruction, "END" last.
    const std::vector<std::string>& lines() const { return lines_; }
    const std::vector<cStreamElement>& streams() const { return streams_; }
    const std::vector<cShaderConstant>& constants() const { return constants_; }
    const std::string& name() const { return name_; }
    float version() const { return version_; }
    // The whole program text as loaded; for ARB built with declarations for that many local
    // parameters (capped at 96).
    virtual std::string programText(int localParameterLimit) const = 0;

  protected:
    explicit cVertexShader(const char* header);

    // The translated opcode of a lower-cased opcode, or null when the flavour has none.
    virtual const char* translateOpcode(const std::string& lower) const = 0;
    // A register in the flavour's notation; `written` is the operand text as the file holds it.
    virtual std::string registerText(const cShaderRegister& reg,
                                     const std::string& written) const = 0;
    // Hooks of the NV flavour's own instructions; the defaults do nothing and report false.
    virtual bool startSpecialOpcode(const std::string& lower) { return false; }
    virtual bool addSpecialOperand(const std::string& text, const std::string& selection,
                                   bool negate)
    {
        return false;
    }

    // Marks the shader invalid and writes why to the debug log.
    void reject(const char* what, const std::string& detail);
    // Common operand path of both operand operations.
    void addRegisterOperand(const std::string& reg, const std::string& selection, bool negate);
    // A source selection of 2 or 3 components padded to 4 by repeating its last one.
    static std::string paddedSelection(const std::string& selection);
    // The operand text: sign, register in the flavour's notation, selection.
    bool operandText(const std::string& reg, const std::string& selection, bool negate,
                     bool source, std::string& out);

    enum eInstruction
    {
        kNone,     // no instruction yet, or a finished one
        kPlain,    // one line
        kMatrix,   // a matrix macro of rowCount_ lines
        kDefine,   // a constant definition
        kDropped,  // an unknown opcode: its operands are dropped
        kSpecial,  // the flavour's own (NV sub and frc)
    };

    std::string name_;
    float version_ = 0;
    std::vector<std::string> lines_; // line 0 is the header
    std::vector<cStreamElement> streams_;
    std::vector<cShaderConstant> constants_;
    bool finished_ = false;
    bool compiled_ = false;
    bool valid_ = true;
    bool usesAddressRegister_ = false;
    unsigned programName_ = 0; // the device's program name, 0 for none
    int operandCount_ = 0;     // operands of the current instruction so far
    eInstruction instruction_ = kNone;
    std::size_t firstLine_ = 0; // the current instruction's first line
    int rowCount_ = 0;          // rows of the current matrix macro
    int numberCount_ = 0;       // numbers of the current constant definition
};

} // namespace qelt
