// The token lists of vertex-shader blocks in effect files: a distrustful reader and a writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qelt
{

// Token tags; every token ends with the byte kTokenEnd.
enum eShaderTokenTag : uint8_t
{
    kTokenName = 1,
    kTokenVersion = 2,
    kTokenOpcode = 3,
    kTokenOperand = 4,
    kTokenComponentOperand = 5,
    kTokenNumber = 6,
    kTokenStream = 7,
};
constexpr uint8_t kTokenEnd = 0xff;

// Element types of stream tokens.
enum eStreamType : uint8_t
{
    kStreamUbyte = 1,
    kStreamShort = 2,
    kStreamFloat = 3,
    kStreamColour = 4,
};

// The text of a stream element type ("ubyte", "short", "float", "colour"), or null.
const char* streamTypeName(uint8_t type);

struct cShaderToken
{
    uint8_t tag = 0;
    std::string text;      // name, version, opcode, register or number text
    std::string selection; // component selection of kTokenComponentOperand
    uint8_t negate = 0;    // the stored negate byte of operands; not 0 means negated
    // kTokenStream: component number of the vertex format, element type, input register v<n>,
    // value count.
    uint8_t element = 0, type = 0, reg = 0, count = 0;
};

// One element of the stream declaration: component number `element` of the effect's vertex
// format goes to input register v`reg` as `count` values of `type` (eStreamType).
struct cStreamElement
{
    int element = 0;
    int reg = 0;
    int count = 0;
    int type = 0;
};

// A constant the shader defines itself ("def").
struct cShaderConstant
{
    int reg = 0;
    float value[4] = {};
};

// Reads a block's tokens. Every token must end inside the block with kTokenEnd, carry a known
// tag and hold only the characters its kind may hold: register and opcode texts letters, digits
// and "._[]+- ", selections one to four of "xyzw", numbers digits and ".+-eE", names printable
// characters other than a quote or a backslash. A stream token holds its length byte 4, a known
// type, a register below 16 and a count of 1 to 4. On failure error says what and where.
bool readShaderTokens(const uint8_t* data, std::size_t size, std::vector<cShaderToken>& out,
                      std::string& error);

// Writes the tokens; false when a text is longer than 255 characters.
bool writeShaderTokens(const std::vector<cShaderToken>& tokens, std::vector<uint8_t>& out,
                       std::string& error);

} // namespace qelt
