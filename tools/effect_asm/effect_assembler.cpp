// The effect assembler: readable effect sources (states by their Direct3D names, vertex shaders
// as assembly) to the binary effect files of the OpenGL plug-in, and back.
#include "tools/effect_asm/effect_assembler.h"

#include "plugins/gl/effect/effect_data.h"
#include "plugins/gl/effect/shader_tokens.h"
#include "tools/effect_asm/d3d_names.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qelt::effect_asm
{

namespace
{

// ---- text helpers -----------------------------------------------------------------------------
std::string trimmed(const std::string& text)
{
    // The unsigned char cast keeps std::isspace defined for bytes above 127. All-space text yields
    // an empty string.
    std::size_t first = 0, last = text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(text[first])))
        ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1])))
        --last;
    return text.substr(first, last - first);
}

// The line without its comment ("#" or "//" outside quotes).
std::string withoutComment(const std::string& line)
{
    // Each double quote toggles the quoted flag, with no escapes. A "#" inside a quoted shader
    // name therefore survives, while "#" after the closing quote starts a comment.
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i)
    {
        if (line[i] == '"')
            quoted = !quoted;
        else if (!quoted && (line[i] == '#' || (line[i] == '/' && i + 1 < line.size() &&
                                                line[i + 1] == '/')))
            return line.substr(0, i);
    }
    return line;
}

std::vector<std::string> split(const std::string& text, char separator)
{
    // Always returns at least one part, and each part is trimmed. Empty text gives one empty part,
    // and "a,,b" gives three, so callers splitting on spaces drop the empty fields themselves.
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;)
    {
        std::size_t at = text.find(separator, start);
        // When no separator remains, at is npos, and the substr takes the rest of the text.
        parts.push_back(trimmed(text.substr(start, at - start)));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

bool startsWith(const std::string& text, const char* prefix)
{
    // A text shorter than the prefix compares unequal, because compare clamps the count to the
    // text's length.
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool isIdentifier(const std::string& text)
{
    // Letters, digits and underscores only; a leading digit is allowed. Parameter names must pass
    // this both when read and when written back.
    if (text.empty())
        return false;
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    return true;
}

bool parseInteger(const std::string& text, long long low, long long high, long long& value)
{
    if (text.empty())
        return false;
    // Cleared so that an ERANGE from this call alone, on overflow, rejects the text.
    errno = 0;
    char* end = nullptr;
    // Base 0 accepts "0x20" as 32 and reads a leading zero as octal, so "010" is 8.
    value = std::strtoll(text.c_str(), &end, 0);
    // The whole text must be consumed and the result must lie in [low, high]. The leading-space
    // check rejects text that strtoll would otherwise skip silently.
    return errno == 0 && end && *end == '\0' && value >= low && value <= high &&
           !std::isspace(static_cast<unsigned char>(text[0]));
}

bool parseFloat(const std::string& text, float& value)
{
    // As in parseInteger, leading space is refused and the whole text must be read. Anything
    // strtof reads fully is accepted.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    char* end = nullptr;
    value = std::strtof(text.c_str(), &end);
    return end && *end == '\0';
}

// A value of a number state: names of any family and numbers, joined by "|".
bool parseNumberValue(const std::string& text, uint32_t& value)
{
    // Starts from zero and ORs in each term. For example, "D3DTA_TEXTURE|D3DTA_COMPLEMENT" gives
    // 2|0x10 = 0x12.
    value = 0;
    for (const std::string& term : split(text, '|'))
    {
        uint32_t named = 0;
        long long number = 0;
        if (valueOfName(term, named))
            value |= named;
        else if (parseInteger(term, -2147483648LL, 4294967295LL, number))
            value |= static_cast<uint32_t>(number);
        else
            return false;
    }
    return true;
}

bool parseFloats(const std::string& text, int count, cStateRecord& record)
{
    // Exactly count comma-separated numbers are required. They fill record reals 0..count-1 in
    // order.
    std::vector<std::string> parts = split(text, ',');
    if (int(parts.size()) != count)
        return false;
    for (int i = 0; i < count; ++i)
    {
        float value = 0;
        if (!parseFloat(parts[i], value))
            return false;
        record.setReal(value, i);
    }
    return true;
}

std::string floatText(float value)
{
    char text[32];
    // Nine significant digits are enough for any float to read back to the same bits through
    // strtof. For example, 0.1f prints "0.100000001".
    std::snprintf(text, sizeof text, "%.9g", double(value));
    return text;
}

std::string hexText(const uint8_t* bytes, std::size_t size)
{
    // Lowercase, high nibble first; parseHex accepts either case.
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i)
    {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

bool parseHex(const std::string& text, std::vector<uint8_t>& out)
{
    // Cleared first, so a failure leaves out holding only the pairs decoded before the bad digit.
    // Empty text gives no bytes and succeeds.
    out.clear();
    if (text.size() % 2 != 0)
        return false;
    for (std::size_t i = 0; i < text.size(); i += 2)
    {
        auto digit = [](char c) -> int
        {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        };
        int high = digit(text[i]), low = digit(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        out.push_back(uint8_t(high << 4 | low));
    }
    return true;
}

// "word[N]" with N in [low, high]; rest receives what follows the bracket.
bool parseIndexed(const std::string& text, const char* word, long long high, int32_t& index,
                  std::string& rest)
{
    const std::size_t length = std::strlen(word);
    // The word must be followed directly by '['. "texturetransform[1]" therefore does not match
    // the word "texture", because its eighth character is 't'.
    if (text.compare(0, length, word) != 0 || text.size() <= length || text[length] != '[')
        return false;
    // The first ']' after the word closes the index. For "stage[2].D3DTSS_COLOROP", this gives
    // index 2 and rest ".D3DTSS_COLOROP".
    const std::size_t close = text.find(']', length);
    if (close == std::string::npos)
        return false;
    long long number = 0;
    // The lower bound is always 0. Spaces inside the brackets, as in "[ 1]" or "[1 ]", fail
    // parseInteger.
    if (!parseInteger(text.substr(length + 1, close - length - 1), 0, high, number))
        return false;
    index = int32_t(number);
    rest = text.substr(close + 1);
    return true;
}

// ---- state records ----------------------------------------------------------------------------
// What the left side of a record line names.
struct cTarget
{
    int32_t valueKind = -1; // the value kind; the parameter kind is this + 16 (texture: 32)
    // The state number for render, texture-stage, material and light records, or the stage for
    // texture parameters.
    int32_t state = 0;
    // The texture stage, light number, or constant, world or texture-transform slot.
    int32_t index = 0;
    int words = 1;          // values a fixed record carries
    bool numberValue = false; // a number (state value) rather than floats
};

// Reads a record's left side after parseRecord has removed any "real" or "vector" prefix. On
// failure, error receives the message.
bool parseTarget(const std::string& lhs, const std::string& prefix, cTarget& target,
                 std::string& error)
{
    std::string rest;
    const bool real = prefix == "real", vector = prefix == "vector";
    // Any non-negative 32-bit index is allowed.
    const long long kIndexLimit = 0x7fffffff;
    // Chooses the number, real or vector kind from the prefix. Vectors carry four floats and reals
    // one. Only unprefixed targets take state values parsed by parseNumberValue.
    auto numberish = [&](int32_t number, int32_t realKind, int32_t vectorKind) -> bool
    {
        if (vector && vectorKind < 0)
            return error = "no vector form of this state", false;
        target.valueKind = vector ? vectorKind : real ? realKind : number;
        target.words = vector ? 4 : 1;
        target.numberValue = !real && !vector;
        return true;
    };
    // A known D3DRS_ name wins. Otherwise "renderstate[N]" with nothing after it gives state N,
    // which is the form recordText writes for unnamed states.
    if (startsWith(lhs, "D3DRS_") || startsWith(lhs, "renderstate["))
    {
        if (!renderStateNumber(lhs, target.state) &&
            !(parseIndexed(lhs, "renderstate", kIndexLimit, target.state, rest) && rest.empty()))
            return error = "unknown render state " + lhs, false;
        return numberish(kRenderStateNumber, kRenderStateReal, -1);
    }
    if (parseIndexed(lhs, "stage", kIndexLimit, target.index, rest))
    {
        // Without a '.' after "stage[N]", the name is empty, and neither lookup accepts it.
        const std::string name = rest.empty() || rest[0] != '.' ? "" : rest.substr(1);
        std::string tail;
        if (!textureStateNumber(name, target.state) &&
            !(parseIndexed(name, "texturestate", kIndexLimit, target.state, tail) &&
              tail.empty()))
            return error = "unknown texture-stage state " + lhs, false;
        return numberish(kTextureStateNumber, kTextureStateReal, -1);
    }
    // The material's N goes into state; index stays 0.
    if (parseIndexed(lhs, "material", kIndexLimit, target.state, rest) && rest.empty())
        return numberish(kMaterialStateNumber, kMaterialStateReal, kMaterialStateVector);
    if (parseIndexed(lhs, "light", kIndexLimit, target.index, rest))
    {
        std::string tail;
        if (rest.empty() || rest[0] != '.' ||
            !parseIndexed(rest.substr(1), "state", kIndexLimit, target.state, tail) ||
            !tail.empty())
            return error = "light records read light[I].state[S]", false;
        return numberish(kLightingStateNumber, kLightingStateReal, kLightingStateVector);
    }
    // Prefixes apply only to the four state families above. The fixed records below ignore prefix,
    // so prefixed forms are refused here.
    if (real || vector)
        return error = "\"" + prefix + "\" does not apply to " + lhs, false;
    struct cFixed
    {
        const char* word;
        int32_t kind;
        int words;
        bool indexed;
        bool stateIndex; // the index goes into the state field (textures)
    };
    // "texture" carries no values, because parseRecord only accepts it as a $parameter. Its stage
    // goes into state, unlike the other indexed entries.
    static const cFixed kFixed[] = {
        {"vsconst", kVertexShaderConstant, 4, true, false},
        {"psconst", kPixelShaderConstant, 4, true, false},
        {"projection", kProjectionTransform, 16, false, false},
        {"view", kViewTransform, 16, false, false},
        {"world", kWorldTransform, 16, true, false},
        {"texturetransform", kTextureTransform, 16, true, false},
        {"texture", kTextureParameter, 0, true, true},
    };
    for (const cFixed& fixed : kFixed)
    {
        int32_t index = 0;
        // Indexed entries need word[N] with nothing after it; unindexed ones must equal the word
        // exactly and keep index 0.
        if (fixed.indexed ? !(parseIndexed(lhs, fixed.word, kIndexLimit, index, rest) &&
                              rest.empty())
                          : lhs != fixed.word)
            continue;
        target.valueKind = fixed.kind;
        target.words = fixed.words;
        (fixed.stateIndex ? target.state : target.index) = index;
        return true;
    }
    return error = "unknown record " + lhs, false;
}

bool parseRecord(const std::string& line, cStateRecord& record, std::string& error)
{
    // Reset so that fields the branches below leave alone are zero, including payload bytes unused
    // by the value. sameRecord compares those bytes.
    record = cStateRecord();
    // The split is at the first '=', so the left side can never contain one.
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos)
        return error = "a record reads <state> = <value>", false;
    std::string lhs = trimmed(line.substr(0, equals));
    const std::string rhs = trimmed(line.substr(equals + 1));
    if (startsWith(lhs, "record "))
    {
        // Raw form: record <kind> <state> <index> = <64 payload bytes in hex>.
        std::vector<std::string> fields;
        // Fields are separated by single spaces, with empties dropped; tabs do not separate
        // fields.
        for (const std::string& field : split(trimmed(lhs.substr(7)), ' '))
            if (!field.empty())
                fields.push_back(field);
        long long numbers[3] = {};
        std::vector<uint8_t> payload;
        // The hex must decode to exactly kStatePayloadSize bytes.
        if (fields.size() != 3 || !parseHex(rhs, payload) || payload.size() != kStatePayloadSize)
            return error = "raw records read record <kind> <state> <index> = <128 hex digits>",
                   false;
        for (int i = 0; i < 3; ++i)
            if (!parseInteger(fields[i], -2147483648LL, 2147483647LL, numbers[i]))
                return error = "raw record field is not a number: " + fields[i], false;
        record.kind = int32_t(numbers[0]);
        record.state = int32_t(numbers[1]);
        record.index = int32_t(numbers[2]);
        // The kind is not checked, so records of kinds the readable form cannot express still
        // survive a round trip.
        std::memcpy(record.payload, payload.data(), kStatePayloadSize);
        return true;
    }
    std::string prefix;
    // The prefix is kept without its trailing space, matching parseTarget's comparisons with
    // "real" and "vector".
    for (const char* word : {"real ", "vector "})
        if (startsWith(lhs, word))
        {
            prefix = trimmed(std::string(word));
            lhs = trimmed(lhs.substr(std::strlen(word)));
        }
    cTarget target;
    if (!parseTarget(lhs, prefix, target, error))
        return false;
    // Copied before the kind is chosen, because both value branches and the parameter branch use
    // them.
    record.state = target.state;
    record.index = target.index;
    // A parameter record's kind is its value kind offset by kFirstParameterKind. Textures are the
    // exception and keep kTextureParameter.
    if (!rhs.empty() && rhs[0] == '$')
    {
        const std::string name = rhs.substr(1);
        // A name that setName refuses is reported the same way as a name with bad characters.
        if (!isIdentifier(name) || !record.setName(name))
            return error = "bad parameter name " + rhs, false;
        record.kind = target.valueKind == kTextureParameter ? kTextureParameter
                                                            : target.valueKind + kFirstParameterKind;
        return true;
    }
    if (target.valueKind == kTextureParameter)
        return error = "a texture comes from a parameter ($name)", false;
    record.kind = target.valueKind;
    // Number records hold one 32-bit value.
    if (target.numberValue)
    {
        uint32_t value = 0;
        if (!parseNumberValue(rhs, value))
            return error = "bad value " + rhs, false;
        record.setNumber(value);
        return true;
    }
    // The number of floats follows target.words: 1 for real, 4 for vectors and constants, 16 for
    // transforms.
    if (!parseFloats(rhs, target.words, record))
        return error = "expected " + std::to_string(target.words) + " numbers: " + rhs, false;
    return true;
}

// ---- vertex shaders ---------------------------------------------------------------------------
bool isNumberOperand(const std::string& text)
{
    // Decides between literal and register. "-1.5" and ".5" are numbers, while "-r0" is a negated
    // register.
    if (text.empty())
        return false;
    const char c = text[0];
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.')
        return true;
    return (c == '-' || c == '+') && text.size() > 1 &&
           (std::isdigit(static_cast<unsigned char>(text[1])) || text[1] == '.');
}

bool parseOperand(const std::string& text, cShaderToken& token, std::string& error)
{
    if (isNumberOperand(text))
    {
        token.tag = kTokenNumber;
        // Number text is kept verbatim, with no parsing here.
        token.text = text;
        return true;
    }
    std::string reg = text;
    // Set explicitly so a negation bit is never left over.
    token.negate = 0;
    if (!reg.empty() && reg[0] == '-')
    {
        token.negate = 1;
        reg = reg.substr(1);
    }
    const std::size_t close = reg.rfind(']');
    // The dot is searched after the last ']' so that a dot inside an index, as in "c[a0.x].w", is
    // not taken as the selection. "-r1.xyz" gives a negated "r1" with selection "xyz".
    const std::size_t dot = reg.find('.', close == std::string::npos ? 0 : close);
    if (dot != std::string::npos)
    {
        token.tag = kTokenComponentOperand;
        token.text = reg.substr(0, dot);
        token.selection = reg.substr(dot + 1);
    }
    else
    {
        token.tag = kTokenOperand;
        token.text = reg;
    }
    // Rejects a bare "-" and a trailing dot such as "r0.".
    if (token.text.empty() || (token.tag == kTokenComponentOperand && token.selection.empty()))
        return error = "bad operand " + text, false;
    return true;
}

// Appends one source line's tokens. The leading word decides the kind: name, vs., stream, or
// otherwise an instruction.
bool parseShaderLine(const std::string& line, std::vector<cShaderToken>& tokens,
                     std::string& error)
{
    cShaderToken token;
    if (startsWith(line, "name "))
    {
        const std::string quoted = trimmed(line.substr(5));
        // The text between the outer quotes is taken as is, with no escapes.
        if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"')
            return error = "a name is written in quotes", false;
        token.tag = kTokenName;
        token.text = quoted.substr(1, quoted.size() - 2);
        tokens.push_back(token);
        return true;
    }
    if (startsWith(line, "vs."))
    {
        token.tag = kTokenVersion;
        // The text after "vs." is kept verbatim; "vs.1.1" stores "1.1".
        token.text = line.substr(3);
        tokens.push_back(token);
        return true;
    }
    if (startsWith(line, "stream "))
    {
        // stream <element> <type> v<register>[<count>]
        std::vector<std::string> fields;
        for (const std::string& field : split(line.substr(7), ' '))
            if (!field.empty())
                fields.push_back(field);
        long long element = 0, reg = 0, count = 0;
        const std::string usage = "streams read stream <element> <type> v<register>[<count>]";
        if (fields.size() != 3 || !parseInteger(fields[0], 0, 255, element))
            return error = usage, false;
        token.type = 0;
        // The type is matched by its printed name across the stream types. 0 marks no match and is
        // refused below.
        for (uint8_t type = kStreamUbyte; type <= kStreamColour; ++type)
            if (fields[1] == streamTypeName(type))
                token.type = type;
        const std::string& input = fields[2];
        const std::size_t open = input.find('['), close = input.find(']');
        // The input reads like "v3[2]": a 'v', the register up to '[', then the count, with ']' as
        // the last character. Five characters is the shortest such form.
        if (token.type == 0 || input.size() < 5 || input[0] != 'v' || open == std::string::npos ||
            close != input.size() - 1 || !parseInteger(input.substr(1, open - 1), 0, 255, reg) ||
            !parseInteger(input.substr(open + 1, close - open - 1), 0, 255, count))
            return error = usage, false;
        token.tag = kTokenStream;
        token.element = uint8_t(element);
        token.reg = uint8_t(reg);
        token.count = uint8_t(count);
        tokens.push_back(token);
        return true;
    }
    // An instruction: opcode, then operands separated by commas.
    std::size_t space = line.find_first_of(" \t");
    token.tag = kTokenOpcode;
    token.text = line.substr(0, space);
    tokens.push_back(token);
    if (space == std::string::npos)
        return true;
    for (const std::string& operand : split(line.substr(space + 1), ','))
    {
        cShaderToken parsed;
        if (!parseOperand(operand, parsed, error))
            return false;
        tokens.push_back(parsed);
    }
    return true;
}

// ---- assembling -------------------------------------------------------------------------------
struct cAssembler
{
    // Filled in source order; techniques, passes and records are only ever appended.
    cEffectData effect;
    // True between "vertexshader" and "end". While it is set, every line is shader text, including
    // "pass" and "technique".
    bool inShader = false;
    std::vector<cShaderToken> shaderTokens;

    // Takes one trimmed, comment-free, non-empty line. Order matters: the shader check comes
    // first, and records are the fallback for anything unrecognised.
    bool line(const std::string& text, std::string& error)
    {
        if (inShader)
        {
            if (text == "end")
            {
                inShader = false;
                std::vector<uint8_t> block;
                // Encodes the collected tokens, then decodes the block again so that a block the
                // reader would refuse fails here, on the "end" line.
                if (!writeShaderTokens(shaderTokens, block, error))
                    return false;
                std::vector<cShaderToken> check;
                if (!readShaderTokens(block.data(), block.size(), check, error))
                    return false;
                // A pass always exists here, because a shader is only opened inside a pass and no
                // pass can be removed.
                currentPass()->shaderBlocks.push_back(std::move(block));
                return true;
            }
            return parseShaderLine(text, shaderTokens, error);
        }
        if (text == "technique")
        {
            effect.techniques.emplace_back();
            return true;
        }
        if (text == "pass")
        {
            // Passes attach to the last technique.
            if (effect.techniques.empty())
                return error = "pass outside a technique", false;
            effect.techniques.back().passes.emplace_back();
            return true;
        }
        // A fresh "technique" has no pass yet, so any statement right after it fails until a
        // "pass" line appears.
        if (currentPass() == nullptr)
            return error = "statement outside a pass", false;
        if (text == "vertexshader")
        {
            inShader = true;
            shaderTokens.clear();
            return true;
        }
        if (startsWith(text, "vertexshader bytes "))
        {
            std::vector<uint8_t> block;
            // The 19-character prefix is removed. The block is stored undecoded and unchecked,
            // exactly as written.
            if (!parseHex(trimmed(text.substr(19)), block))
                return error = "bad shader bytes", false;
            currentPass()->shaderBlocks.push_back(std::move(block));
            return true;
        }
        cStateRecord record;
        if (!parseRecord(text, record, error))
            return false;
        currentPass()->records.push_back(record);
        return true;
    }

    // The last pass of the last technique, or null when the latest technique has none yet.
    cPassData* currentPass()
    {
        if (effect.techniques.empty() || effect.techniques.back().passes.empty())
            return nullptr;
        return &effect.techniques.back().passes.back();
    }
};

// ---- disassembling ----------------------------------------------------------------------------
// The readable form of a record, or an empty text when it has none.
std::string recordText(const cStateRecord& record)
{
    // Parameter kinds are printed through their value kind, with the value replaced by "$name".
    const int32_t kind = record.kind;
    const bool parameter = isParameterKind(kind);
    const int32_t valueKind = kind == kTextureParameter ? kTextureParameter
                              : parameter               ? valueKindOf(kind)
                                                        : kind;
    auto indexed = [](const char* word, int32_t index)
    { return std::string(word) + "[" + std::to_string(index) + "]"; };
    std::string prefix, lhs;
    // Each case writes the same left-hand forms that parseTarget reads.
    switch (valueKind)
    {
    case kRenderStateReal:
        prefix = "real ";
        [[fallthrough]];
    case kRenderStateNumber:
        lhs = renderStateName(record.state) ? renderStateName(record.state)
                                            : indexed("renderstate", record.state);
        break;
    case kTextureStateReal:
        prefix = "real ";
        [[fallthrough]];
    case kTextureStateNumber:
        lhs = indexed("stage", record.index) + "." +
              (textureStateName(record.state) ? textureStateName(record.state)
                                              : indexed("texturestate", record.state));
        break;
    case kMaterialStateNumber:
    case kMaterialStateReal:
    case kMaterialStateVector:
        prefix = valueKind == kMaterialStateReal     ? "real "
                 : valueKind == kMaterialStateVector ? "vector "
                                                     : "";
        lhs = indexed("material", record.state);
        break;
    case kLightingStateNumber:
    case kLightingStateReal:
    case kLightingStateVector:
        prefix = valueKind == kLightingStateReal     ? "real "
                 : valueKind == kLightingStateVector ? "vector "
                                                     : "";
        lhs = indexed("light", record.index) + "." + indexed("state", record.state);
        break;
    case kVertexShaderConstant:
        lhs = indexed("vsconst", record.index);
        break;
    case kPixelShaderConstant:
        lhs = indexed("psconst", record.index);
        break;
    case kProjectionTransform:
        lhs = "projection";
        break;
    case kViewTransform:
        lhs = "view";
        break;
    case kWorldTransform:
        lhs = indexed("world", record.index);
        break;
    case kTextureTransform:
        lhs = indexed("texturetransform", record.index);
        break;
    case kTextureParameter:
        // The texture stage lives in state, matching stateIndex in parseTarget's fixed table.
        lhs = indexed("texture", record.state);
        break;
    default:
        // Kinds with no readable form give empty text, and disassembleEffect then writes the raw
        // form.
        return std::string();
    }
    std::string rhs;
    if (parameter)
    {
        // A stored name that could not be read back is left to the raw form.
        if (!isIdentifier(record.name()))
            return std::string();
        rhs = "$" + record.name();
    }
    else if (valueKind == kRenderStateNumber)
        rhs = renderStateValueText(record.state, record.number());
    else if (valueKind == kTextureStateNumber)
        rhs = textureStateValueText(record.state, record.number());
    else if (valueKind == kMaterialStateNumber || valueKind == kLightingStateNumber)
        rhs = std::to_string(record.number());
    else
    {
        // The float count printed here must match what parseTarget expects for the same kind. If
        // it does not, the reparse check in disassembleEffect falls back to the raw form.
        const int words = stateValueWords(valueKind);
        for (int i = 0; i < words; ++i)
            rhs += (i ? ", " : "") + floatText(record.real(i));
    }
    return prefix + lhs + " = " + rhs;
}

// Writes every payload byte, so this line always parses back to the identical record.
std::string rawRecordText(const cStateRecord& record)
{
    return "record " + std::to_string(record.kind) + " " + std::to_string(record.state) + " " +
           std::to_string(record.index) + " = " + hexText(record.payload, kStatePayloadSize);
}

// Compares all payload bytes, including ones the value does not use. The readable form is kept
// only when it reproduces the record bit for bit.
bool sameRecord(const cStateRecord& a, const cStateRecord& b)
{
    return a.kind == b.kind && a.state == b.state && a.index == b.index &&
           std::memcmp(a.payload, b.payload, kStatePayloadSize) == 0;
}

// The readable lines of a shader block, or none when it has no exact readable form.
bool shaderLines(const std::vector<uint8_t>& block, std::vector<std::string>& lines)
{
    // Decodes the block, turns the tokens into lines, then reparses and re-encodes those lines.
    // The readable text is used only if it produces the same bytes.
    std::vector<cShaderToken> tokens;
    std::string error;
    if (!readShaderTokens(block.data(), block.size(), tokens, error))
        return false;
    // Operand tokens are only valid after an opcode. An operand directly after a name, version or
    // stream line means there is no readable form.
    bool inInstruction = false;
    for (const cShaderToken& token : tokens)
    {
        switch (token.tag)
        {
        case kTokenName:
            lines.push_back("name \"" + token.text + "\"");
            inInstruction = false;
            break;
        case kTokenVersion:
            lines.push_back("vs." + token.text);
            inInstruction = false;
            break;
        case kTokenStream:
            lines.push_back("stream " + std::to_string(token.element) + " " +
                            streamTypeName(token.type) + " v" + std::to_string(token.reg) + "[" +
                            std::to_string(token.count) + "]");
            inInstruction = false;
            break;
        case kTokenOpcode:
            lines.push_back(token.text);
            inInstruction = true;
            break;
        default:
        {
            if (!inInstruction)
                return false;
            std::string operand = token.text;
            // Numbers are written verbatim; registers get their '-' and ".selection" back.
            if (token.tag != kTokenNumber)
                operand = (token.negate ? "-" : "") + operand +
                          (token.tag == kTokenComponentOperand ? "." + token.selection : "");
            // A line still without a space holds only its opcode, so the first operand follows a
            // space and later ones follow ", ".
            const bool first = lines.back().find(' ') == std::string::npos;
            lines.back() += (first ? " " : ", ") + operand;
            break;
        }
        }
    }
    // The text must give these very bytes back.
    std::vector<cShaderToken> again;
    // Reuses the assembler's own parser so that the text is checked exactly as assembleEffect
    // would read it.
    for (const std::string& line : lines)
        if (!parseShaderLine(line, again, error))
            return false;
    std::vector<uint8_t> bytes;
    return writeShaderTokens(again, bytes, error) && bytes == block;
}

} // namespace

bool assembleEffect(const std::string& source, const std::string& sourceName,
                    std::vector<uint8_t>& out, std::string& error)
{
    // Cleared so that every failure leaves empty output.
    out.clear();
    cAssembler assembler;
    // 1-based line numbers for the "name:line: message" errors.
    int number = 0;
    std::size_t start = 0;
    // The <= also reads a last line that has no newline. For "a\nb", the lines are "a" and "b",
    // and start then becomes 4, past the size of 3.
    while (start <= source.size())
    {
        std::size_t end = source.find('\n', start);
        if (end == std::string::npos)
            end = source.size();
        ++number;
        // Comments are removed before trimming, so a line holding only a comment is skipped.
        const std::string text = trimmed(withoutComment(source.substr(start, end - start)));
        start = end + 1;
        if (text.empty())
            continue;
        std::string why;
        if (!assembler.line(text, why))
            return error = sourceName + ":" + std::to_string(number) + ": " + why, false;
    }
    // A shader still open at the end of the source has no "end" line to encode it, so this is an
    // error.
    if (assembler.inShader)
        return error = sourceName + ": vertexshader without end", false;
    std::string why;
    if (!writeEffectData(assembler.effect, out, why))
        return out.clear(), error = sourceName + ": " + why, false;
    cEffectData check;
    // Reads the bytes back with the plug-in's reader so that output it would refuse is never
    // returned.
    if (!readEffectData(out.data(), out.size(), check, why))
        return out.clear(), error = sourceName + ": the plug-in would refuse this effect: " + why,
               false;
    return true;
}

bool disassembleEffect(const uint8_t* data, std::size_t size, std::string& text,
                       std::string& error)
{
    text.clear();
    cEffectData effect;
    if (!readEffectData(data, size, effect, error))
        return false;
    // The header, like the "# T"/"# P" labels below, is a comment that withoutComment removes, so
    // the text reassembles.
    text = "# " + std::to_string(effect.techniques.size()) + " technique(s), " +
           std::to_string(size) + " bytes\n";
    for (std::size_t t = 0; t < effect.techniques.size(); ++t)
    {
        text += "\ntechnique # T" + std::to_string(t) + "\n";
        const cTechniqueData& technique = effect.techniques[t];
        for (std::size_t p = 0; p < technique.passes.size(); ++p)
        {
            text += "pass # P" + std::to_string(p) + "\n";
            const cPassData& pass = technique.passes[p];
            for (const cStateRecord& record : pass.records)
            {
                // A record is written readably only if reparsing that text gives an identical
                // record; otherwise it is written in the raw record form.
                std::string line = recordText(record);
                cStateRecord again;
                std::string ignored;
                if (line.empty() || !parseRecord(line, again, ignored) ||
                    !sameRecord(again, record))
                    line = rawRecordText(record);
                text += "    " + line + "\n";
            }
            // A pass stores records and shader blocks in separate lists, so all records are
            // written before the pass's shader blocks.
            for (const std::vector<uint8_t>& block : pass.shaderBlocks)
            {
                std::vector<std::string> lines;
                // A block without an exact readable form is written as hex, and the assembler
                // stores it byte for byte.
                if (!shaderLines(block, lines))
                {
                    text += "    vertexshader bytes " + hexText(block.data(), block.size()) + "\n";
                    continue;
                }
                text += "    vertexshader\n";
                for (const std::string& line : lines)
                    text += "        " + line + "\n";
                text += "    end\n";
            }
        }
    }
    return true;
}

} // namespace qelt::effect_asm
