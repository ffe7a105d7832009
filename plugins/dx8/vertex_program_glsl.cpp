// The translation of vertex-shader tokens into GLSL: each instruction becomes one statement that
// computes a whole four-component value and stores the components its write mask names.
#include "plugins/dx8/vertex_program_glsl.h"

#include "plugins/gl/effect/effect_data.h"
#include "plugins/gl/effect/shader_registers.h"
#include "plugins/gl/effect/shader_tokens.h"

#include <cctype>
#include <cstdlib>

namespace qelt::dx8
{

namespace
{

// One operand as its token gave it: the register text, its component selection (empty when it has
// none) and whether it is negated. The register text is parsed only when an instruction uses it.
struct cOperand
{
    std::string reg;
    std::string selection;
    bool negate = false;
};

struct cInstruction
{
    std::string opcode; // lower case
    std::vector<cOperand> operands;
    // Literal numbers. Only "def" may carry them; any other instruction that has numbers is
    // refused.
    std::vector<std::string> numbers;
};

// Lower-cases a copy of the text. The cast through unsigned char keeps tolower defined for bytes
// above 127.
std::string lowered(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Source operands each opcode takes; -1 for an unknown opcode.
int sourceCount(const std::string& opcode)
{
    // The counts leave out the destination. The matrix forms take two sources: the vector, and the
    // first constant register of the matrix.
    static const struct
    {
        const char* name;
        int sources;
    } kTable[] = {
        {"mov", 1},  {"rcp", 1},  {"rsq", 1},  {"exp", 1},  {"expp", 1}, {"log", 1}, {"logp", 1},
        {"lit", 1},  {"frc", 1},  {"add", 2},  {"sub", 2},  {"mul", 2},  {"min", 2}, {"max", 2},
        {"slt", 2},  {"sge", 2},  {"dp3", 2},  {"dp4", 2},  {"dst", 2},  {"mad", 3}, {"m3x2", 2},
        {"m3x3", 2}, {"m3x4", 2}, {"m4x3", 2}, {"m4x4", 2},
    };
    for (const auto& row : kTable)
        if (opcode == row.name)
            return row.sources;
    return -1;
}

// A source selection as four components: one replicates, two or three repeat their last.
std::string fullSelection(const std::string& selection)
{
    // For example, "y" becomes "yyyy", "xy" becomes "xyyy", and no selection becomes the identity
    // "xyzw".
    if (selection.empty())
        return "xyzw";
    return selection + std::string(4 - selection.size(), selection.back());
}

class cTranslator
{
  public:
    explicit cTranslator(cVertexProgramGLSL& out) : out_(out) {}

    bool instruction(const cInstruction& in, std::string& error)
    {
        const int sources = sourceCount(in.opcode);
        if (sources < 0)
            return error = "unknown opcode " + in.opcode, false;
        // The operands are the destination followed by the sources, so an opcode with n sources
        // needs n + 1; "mad", for example, needs four.
        if (int(in.operands.size()) != sources + 1 || !in.numbers.empty())
            return error = "wrong operand count for " + in.opcode, false;
        // Once sourceCount has accepted the opcode, the only four-letter opcodes of the form m?x?
        // are the five matrix products.
        if (in.opcode[0] == 'm' && in.opcode.size() == 4 && in.opcode[2] == 'x')
            return matrix(in, error);
        // s[i] holds the GLSL text of source i + 1, already negated and swizzled.
        std::vector<std::string> s;
        for (int i = 1; i <= sources; ++i)
        {
            std::string text;
            if (!source(in.operands[std::size_t(i)], text, error))
                return false;
            s.push_back(text);
        }
        return store(in.operands[0], value(in.opcode, s), error);
    }

  private:
    // The vec4 value an opcode computes from its sources.
    static std::string value(const std::string& op, const std::vector<std::string>& s)
    {
        // Every branch yields a vec4 expression, and store then keeps only the masked components.
        if (op == "mov")
            return s[0];
        if (op == "add")
            return "(" + s[0] + " + " + s[1] + ")";
        if (op == "sub")
            return "(" + s[0] + " - " + s[1] + ")";
        if (op == "mul")
            return "(" + s[0] + " * " + s[1] + ")";
        if (op == "mad")
            return "(" + s[0] + " * " + s[1] + " + " + s[2] + ")";
        if (op == "min" || op == "max")
            return op + "(" + s[0] + ", " + s[1] + ")";
        // lessThan gives a bvec4, and vec4() turns each component into 1.0 or 0.0.
        if (op == "slt")
            return "vec4(lessThan(" + s[0] + ", " + s[1] + "))";
        if (op == "sge")
            return "vec4(greaterThanEqual(" + s[0] + ", " + s[1] + "))";
        // dp3 ignores w. The scalar dot product is repeated in all four components, so any write
        // mask reads it.
        if (op == "dp3")
            return "vec4(dot(" + s[0] + ".xyz, " + s[1] + ".xyz))";
        if (op == "dp4")
            return "vec4(dot(" + s[0] + ", " + s[1] + "))";
        // distanceVector and lighting are functions defined in the source's preamble, so their
        // names here must match vertexProgramSource.
        if (op == "dst")
            return "distanceVector(" + s[0] + ", " + s[1] + ")";
        if (op == "frc")
            return "fract(" + s[0] + ")";
        if (op == "lit")
            return "lighting(" + s[0] + ")";
        // The scalar operations read the last component of their selection: the one a
        // replicated selection names, w when there is none.
        if (op == "rcp")
            return "vec4(reciprocal(" + s[0] + ".w))";
        if (op == "rsq")
            return "vec4(reciprocalRoot(" + s[0] + ".w))";
        if (op == "exp")
            return "vec4(exp2(" + s[0] + ".w))";
        if (op == "log")
            return "vec4(logarithm(" + s[0] + ".w))";
        // partialPower already returns a vec4, so it is not wrapped like the other scalar
        // operations.
        if (op == "expp")
            return "partialPower(" + s[0] + ".w)";
        // Only logp gets here, because sourceCount refused unknown opcodes and every other opcode
        // in its table returns above.
        return "partialLogarithm(" + s[0] + ".w)"; // logp
    }

    // Wraps parseShaderRegister so that every register error carries the operand text that caused
    // it.
    bool parse(const std::string& text, cShaderRegister& reg, std::string& error)
    {
        std::string why;
        if (!parseShaderRegister(text, reg, why))
            return error = why + ": " + text, false;
        return true;
    }

    // Gives the name a register has in the generated source. Inputs become vN, temporaries rN,
    // constants index the uniform block, relative reads go through relative(), and outputs keep
    // their own name, such as oPos.
    static std::string registerName(const cShaderRegister& reg)
    {
        switch (reg.file)
        {
        case cShaderRegister::kInput:
            return "v" + std::to_string(reg.number);
        case cShaderRegister::kTemp:
            return "r" + std::to_string(reg.number);
        case cShaderRegister::kConstant:
            return "constants.c[" + std::to_string(reg.number) + "]";
        case cShaderRegister::kRelative:
            return "relative(" + std::to_string(reg.number) + ")";
        case cShaderRegister::kAddress:
            return "a0";
        case cShaderRegister::kOutput:
            return reg.output;
        }
        // Reached only when file holds a value outside the listed cases; it yields an empty name.
        return {};
    }

    bool source(const cOperand& operand, std::string& text, std::string& error)
    {
        cShaderRegister reg;
        if (!parse(operand.reg, reg, error))
            return false;
        // Outputs and a0 cannot be sources. The address register reaches a value only through a
        // relative constant read.
        if (reg.file == cShaderRegister::kOutput || reg.file == cShaderRegister::kAddress)
            return error = "register cannot be read: " + operand.reg, false;
        // The bit makes vertexProgramSource declare vN at location N; reading v3, for example,
        // sets the bit of value 8.
        if (reg.file == cShaderRegister::kInput)
            out_.inputs |= 1u << reg.number;
        const std::string selection = fullSelection(operand.selection);
        text = (operand.negate ? "-" : "") + registerName(reg);
        // A full "xyzw" selection is left out so plain reads stay plain, as in "-r1" rather than
        // "-r1.xyzw".
        if (selection != "xyzw")
            text += "." + selection;
        return true;
    }

    // The destination's register and its write mask (all four components when it names none).
    bool destination(const cOperand& operand, cShaderRegister& reg, std::string& mask,
                     std::string& error)
    {
        if (!parse(operand.reg, reg, error))
            return false;
        if (reg.file != cShaderRegister::kTemp && reg.file != cShaderRegister::kOutput &&
            reg.file != cShaderRegister::kAddress)
            return error = "register cannot be written: " + operand.reg, false;
        if (operand.negate)
            return error = "negated destination: " + operand.reg, false;
        mask = operand.selection.empty() ? "xyzw" : operand.selection;
        // A mask names each component once, in order.
        std::size_t last = 0;
        // find gives npos for a letter outside xyzw, and npos + 1 wraps to 0, which is never above
        // last, so the mask is refused. For example, "xz" gives 1 then 3 and passes, while "zx" (3
        // then 1) and "xx" (1 then 1) are refused.
        for (std::size_t i = 0; i < mask.size(); ++i)
        {
            const std::size_t at = std::string("xyzw").find(mask[i]) + 1;
            if (at <= last)
                return error = "write mask out of order: " + operand.selection, false;
            last = at;
        }
        // a0 takes only a mask of x, or no mask at all.
        if (reg.file == cShaderRegister::kAddress && mask != "x" && mask != "xyzw")
            return error = "the address register has only x", false;
        return true;
    }

    bool store(const cOperand& operand, const std::string& value, std::string& error)
    {
        cShaderRegister reg;
        std::string mask;
        if (!destination(operand, reg, mask, error))
            return false;
        // The address register takes the value rounded down.
        if (reg.file == cShaderRegister::kAddress)
            return statement("a0 = int(floor(" + value + ".x));"), true;
        // A full mask assigns the whole value. Otherwise both sides take the same swizzle, as in
        // "r0.xz = (...).xz;".
        if (mask == "xyzw")
            return statement(registerName(reg) + " = " + value + ";"), true;
        statement(registerName(reg) + "." + mask + " = " + value + "." + mask + ";");
        return true;
    }

    // Expands a matrix opcode into a vec4 of dot products, one per row, then stores it through the
    // same checks as any other result.
    bool matrix(const cInstruction& in, std::string& error)
    {
        // m<columns>x<rows>: row i of the result is the source dotted with register cN+i.
        const int columns = in.opcode[1] - '0';
        // The digits give the shape; m4x3, for example, dots four components with c[N], c[N+1] and
        // c[N+2].
        const int rows = in.opcode[3] - '0';
        std::string vector;
        if (!source(in.operands[1], vector, error))
            return false;
        cShaderRegister base;
        if (!parse(in.operands[2].reg, base, error))
            return false;
        // Every row must exist. m4x4 on c93, for example, needs c93..c96, and 93 + 4 > 96 is
        // refused.
        if (base.file != cShaderRegister::kConstant || base.number + rows > kMaxConstantRegisters)
            return error = "matrix operand must be constant registers: " + in.operands[2].reg,
                   false;
        // With three columns, both the vector and each row drop to .xyz, so dot uses three
        // components.
        const std::string part = columns == 3 ? ".xyz" : "";
        std::string value = "vec4(";
        for (int row = 0; row < 4; ++row)
        {
            if (row > 0)
                value += ", ";
            // Components past the row count are zero, so m3x2 gives vec4(dot, dot, 0.0, 0.0).
            if (row >= rows)
            {
                value += "0.0";
                continue;
            }
            cShaderRegister matrixRow = base;
            matrixRow.number += row;
            // The matrix operand's negation is applied to each row register; its selection is not
            // used.
            value += "dot(" + vector + part + ", " + (in.operands[2].negate ? "-" : "") +
                     registerName(matrixRow) + part + ")";
        }
        value += ")";
        // The result has one component per row; a written mask has no meaning here.
        cOperand target = in.operands[0];
        // The mask becomes the first rows components whatever was written, so m4x3 always stores
        // .xyz.
        target.selection = std::string("xyzw").substr(0, std::size_t(rows));
        // The raw text is lowered here because store has not yet parsed the register.
        if (lowered(target.reg) == "a0")
            return error = "a matrix cannot be written to the address register", false;
        return store(target, value, error);
    }

    void statement(const std::string& text) { out_.statements.push_back(text); }

    cVertexProgramGLSL& out_;
};

// Accepts only text that strtof reads to its end: "1.5" passes, while "1.5f" and an empty text
// fail.
bool readNumber(const std::string& text, float& value)
{
    char* end = nullptr;
    value = std::strtof(text.c_str(), &end);
    return end && *end == '\0' && !text.empty();
}

// Handles a "def" line. It becomes data in out.constants for fillVertexConstants, not a statement.
bool define(const cInstruction& in, cVertexProgramGLSL& out, std::string& error)
{
    cShaderRegister reg;
    std::string why;
    if (in.operands.size() != 1 || in.numbers.size() != 4 ||
        !parseShaderRegister(in.operands[0].reg, reg, why) ||
        reg.file != cShaderRegister::kConstant)
        return error = "constant definition needs one constant register and four numbers", false;
    cShaderConstant constant;
    constant.reg = reg.number;
    for (std::size_t i = 0; i < 4; ++i)
        if (!readNumber(in.numbers[i], constant.value[i]))
            return error = "constant definition with a bad number: " + in.numbers[i], false;
    // Definitions keep their order, so when one register is defined twice, the later definition
    // wins as fillVertexConstants copies them in turn.
    out.constants.push_back(constant);
    return true;
}

} // namespace

// Works in two passes. First the tokens are grouped, each operand or number joining the latest
// opcode; then each instruction is translated in order.
bool translateVertexProgram(const uint8_t* block, std::size_t size, cVertexProgramGLSL& out,
                            std::string& error)
{
    // Resets out so nothing from an earlier call carries over when the same object is reused.
    out = cVertexProgramGLSL();
    std::vector<cShaderToken> tokens;
    if (!readShaderTokens(block, size, tokens, error))
        return false;
    std::vector<cInstruction> instructions;
    for (const cShaderToken& token : tokens)
    {
        switch (token.tag)
        {
        case kTokenName:
            out.name = token.text;
            break;
        case kTokenVersion:
            break;
        case kTokenOpcode:
            instructions.push_back(cInstruction{lowered(token.text), {}, {}});
            break;
        case kTokenOperand:
        case kTokenComponentOperand:
            if (instructions.empty())
                return error = "operand without an instruction: " + token.text, false;
            instructions.back().operands.push_back(
                cOperand{token.text, token.selection, token.negate != 0});
            break;
        case kTokenNumber:
            if (instructions.empty())
                return error = "number without an instruction: " + token.text, false;
            instructions.back().numbers.push_back(token.text);
            break;
        // Stream elements are kept whether or not there are instructions. A block holding only
        // them produces no statements, so hasProgram is false.
        case kTokenStream:
            out.streams.push_back(
                cStreamElement{token.element, token.reg, token.count, token.type});
            break;
        default:
            break;
        }
    }
    cTranslator translator(out);
    for (const cInstruction& in : instructions)
    {
        // "def" goes apart because it fills out.constants and emits no statement.
        const bool done =
            in.opcode == "def" ? define(in, out, error) : translator.instruction(in, error);
        if (!done)
        {
            // Clearing the statements makes hasProgram false, so a half-translated block is not
            // mistaken for a program.
            out.statements.clear();
            return false;
        }
    }
    return true;
}

// Assembles the source in a fixed order: the stream lines, the push constant block, the constant
// block, the inputs that are read, the outputs and helpers, then main with its registers, the
// statements and the final outputs.
std::string vertexProgramSource(const cVertexProgramGLSL& program)
{
    std::string text = "// The vertex program \"" + program.name + "\" of an effect file.\n";
    text += "#version 450\n\n";
    // The stream declaration is part of the source, so equal sources read equal vertices.
    for (const cStreamElement& stream : program.streams)
        text += "// stream " + std::to_string(stream.element) + " type " +
                std::to_string(stream.type) + " v" + std::to_string(stream.reg) + "[" +
                std::to_string(stream.count) + "]\n";
    // The colour comes from the program, or is the pass's fixed one, as in the shader pair.
    text += "layout(constant_id = 0) const bool kVertexColour = true;\n\n"
            "layout(push_constant) uniform cDraw\n{\n"
            "    mat4 transform;\n    vec4 depthColumn;\n    vec4 fixedColour;\n"
            "    vec4 fog;\n    vec4 fogColour;\n} draw;\n\n";
    // The set and binding come from the shared constants, so the descriptor layout and the shader
    // agree.
    text += "layout(set = " + std::to_string(kVertexConstantSet) +
            ", binding = " + std::to_string(kVertexConstantBinding) +
            ") uniform cVertexConstants\n{\n    vec4 c[" + std::to_string(kMaxConstantRegisters) +
            "];\n} constants;\n\n";
    // Only inputs whose bit is set are declared, so unread attributes need no vertex data.
    for (int reg = 0; reg <= kMaxInputRegister; ++reg)
        if (program.inputs & (1u << reg))
            text += "layout(location = " + std::to_string(reg) + ") in vec4 v" +
                    std::to_string(reg) + ";\n";
    // a0 is global so relative() can read it. The helpers pin special cases: reciprocal(1.0) and
    // reciprocalRoot(1.0) give exactly 1.0, and the logarithms take absolute values and give a
    // fixed large negative value for zero.
    text +=
        "\n"
        "layout(location = 0) out vec4 outColour;\n"
        "layout(location = 1) out vec4 outCoordinates;\n"
        "layout(location = 2) out float outDepth;\n\n"
        "int a0 = 0;\n\n"
        // Relative reads outside the registers read zero.
        "vec4 relative(int offset)\n{\n"
        "    int at = a0 + offset;\n"
        "    return at >= 0 && at < " +
        std::to_string(kMaxConstantRegisters) +
        " ? constants.c[at] : vec4(0.0);\n}\n\n"
        "float reciprocal(float x) { return x == 1.0 ? 1.0 : 1.0 / x; }\n"
        "float reciprocalRoot(float x) { x = abs(x); return x == 1.0 ? 1.0 : inversesqrt(x); }\n"
        "float logarithm(float x) { x = abs(x); return x == 0.0 ? -3.402823466e38 : log2(x); }\n"
        "vec4 partialPower(float x)\n{\n"
        "    return vec4(exp2(floor(x)), fract(x), exp2(x), 1.0);\n}\n\n"
        "vec4 partialLogarithm(float x)\n{\n"
        "    x = abs(x);\n"
        "    if (x == 0.0)\n"
        "        return vec4(-3.402823466e38, 1.0, -3.402823466e38, 1.0);\n"
        "    float e = floor(log2(x));\n"
        "    return vec4(e, x / exp2(e), log2(x), 1.0);\n}\n\n"
        "vec4 distanceVector(vec4 a, vec4 b) { return vec4(1.0, a.y * b.y, a.z, b.w); }\n\n"
        "vec4 lighting(vec4 s)\n{\n"
        "    float power = clamp(s.w, -128.0, 128.0);\n"
        "    float specular = s.x > 0.0 && s.y > 0.0 ? pow(s.y, power) : 0.0;\n"
        "    return vec4(1.0, max(s.x, 0.0), specular, 1.0);\n}\n\n"
        "void main()\n{\n";
    // Every temporary is declared and zeroed, so a register read before any write gives zero.
    for (int reg = 0; reg <= kMaxTempRegister; ++reg)
        text += "    vec4 r" + std::to_string(reg) + " = vec4(0.0);\n";
    // Output defaults apply when a program leaves an output unwritten: position w 1, oD0 white,
    // point size at least 1, texture coordinates w 1.
    text += "    vec4 oPos = vec4(0.0, 0.0, 0.0, 1.0);\n"
            "    vec4 oD0 = vec4(1.0);\n"
            "    vec4 oD1 = vec4(0.0);\n"
            "    vec4 oFog = vec4(0.0);\n"
            "    vec4 oPts = vec4(1.0);\n";
    for (int reg = 0; reg <= kMaxTextureOutput; ++reg)
        text += "    vec4 oT" + std::to_string(reg) + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
    text += "\n";
    // The translated statements form the body of main, between the declarations and the copies
    // into the outputs.
    for (const std::string& line : program.statements)
        text += "    " + line + "\n";
    // The fog reads a view distance: the fog output is that distance times the fog vector's x,
    // which may be negative.
    text += "\n"
            "    gl_Position = oPos;\n"
            "    gl_PointSize = max(oPts.x, 1.0);\n"
            "    outColour = kVertexColour ? clamp(oD0, 0.0, 1.0) : draw.fixedColour;\n"
            "    outCoordinates = oT0;\n"
            "    outDepth = abs(oFog.x);\n"
            "}\n";
    return text;
}

} // namespace qelt::dx8
