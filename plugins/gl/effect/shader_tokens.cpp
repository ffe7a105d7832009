// The token lists of vertex-shader blocks in effect files: a distrustful reader and a writer.
#include "plugins/gl/effect/shader_tokens.h"

#include <cstdio>
#include <cstring>

namespace qelt
{

// Null for any other type; readShaderTokens treats null as a damaged stream token.
const char* streamTypeName(uint8_t type)
{
    switch (type)
    {
    case kStreamUbyte:
        return "ubyte";
    case kStreamShort:
        return "short";
    case kStreamFloat:
        return "float";
    case kStreamColour:
        return "colour";
    default:
        return nullptr;
    }
}

namespace
{

bool isRegisterCharacter(char c)
{
    // Besides letters and digits, the dot, underscore, brackets, signs and space let swizzled and
    // relative forms such as "c[a0.x + 2]" through.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("._[]+- ", c) != nullptr;
}

bool isSelectionText(const std::string& text)
{
    // One to four components; '\0' is rejected by hand because strchr finds the terminating NUL.
    if (text.empty() || text.size() > 4)
        return false;
    for (char c : text)
        if (std::strchr("xyzw", c) == nullptr || c == '\0')
            return false;
    return true;
}

bool isNumberText(const std::string& text)
{
    if (text.empty())
        return false;
    // Only the characters are checked (digits and ".+-eE"), so "1.5e-3" passes; '\0' is excluded
    // for the same strchr reason.
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c != '\0' && std::strchr(".+-eE", c) != nullptr)))
            return false;
    return true;
}

bool isNameText(const std::string& text)
{
    // Printable ASCII without quote or backslash; an empty name passes.
    for (char c : text)
        if (c < 0x20 || c > 0x7e || c == '"' || c == '\\')
            return false;
    return true;
}

bool isRegisterText(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c == '\0' || !isRegisterCharacter(c))
            return false;
    return true;
}

std::string where(const char* what, std::size_t offset)
{
    char text[120];
    std::snprintf(text, sizeof text, "%s at token byte %zu", what, offset);
    return text;
}

// A cursor over the token bytes; each read fails at the end instead of reading past it.
class cTokenReader
{
  public:
    cTokenReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    std::size_t at() const { return at_; }
    bool u8(uint8_t& value)
    {
        if (at_ >= size_)
            return false;
        value = data_[at_++];
        return true;
    }
    // A counted text: u8 n, n characters.
    bool text(std::string& out)
    {
        uint8_t length = 0;
        // After a successful u8, at_ is at most size_, so size_ - at_ cannot wrap, and a length
        // longer than what remains fails.
        if (!u8(length) || size_ - at_ < length)
            return false;
        out.assign(reinterpret_cast<const char*>(data_ + at_), length);
        at_ += length;
        return true;
    }

  private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

} // namespace

bool readShaderTokens(const uint8_t* data, std::size_t size, std::vector<cShaderToken>& out,
                      std::string& error)
{
    out.clear();
    cTokenReader in(data, size);
    while (!in.done())
    {
        const std::size_t start = in.at();
        cShaderToken token;
        // Cannot fail: the loop runs only while a byte remains.
        in.u8(token.tag);
        bool sound = true;
        switch (token.tag)
        {
        case kTokenName:
            sound = in.text(token.text) && isNameText(token.text);
            break;
        case kTokenVersion:
        case kTokenNumber:
            sound = in.text(token.text) && isNumberText(token.text);
            break;
        case kTokenOpcode:
            sound = in.text(token.text) && isRegisterText(token.text);
            break;
        case kTokenOperand:
            // The negate flag is one byte after the text.
            sound = in.text(token.text) && isRegisterText(token.text) && in.u8(token.negate);
            break;
        case kTokenComponentOperand:
            sound = in.text(token.text) && isRegisterText(token.text) &&
                    in.text(token.selection) && isSelectionText(token.selection) &&
                    in.u8(token.negate);
            break;
        case kTokenStream:
        {
            uint8_t length = 0;
            // A stream token is a length byte that must be 4, then element, type, register and
            // count, with register below 16 and count 1 to 4.
            sound = in.u8(length) && length == 4 && in.u8(token.element) && in.u8(token.type) &&
                    in.u8(token.reg) && in.u8(token.count) && streamTypeName(token.type) &&
                    token.reg < 16 && token.count >= 1 && token.count <= 4;
            break;
        }
        default:
            out.clear();
            // An unknown tag drops every token read so far, so a caller never gets part of a list;
            // the offset is the token's first byte.
            return error = where("unknown token tag", start), false;
        }
        uint8_t end = 0;
        // Every token must close with kTokenEnd, so a wrong length or a trailing extra byte shows
        // up here as damage.
        if (!sound || !in.u8(end) || end != kTokenEnd)
        {
            out.clear();
            return error = where("damaged token", start), false;
        }
        out.push_back(std::move(token));
    }
    return true;
}

namespace
{

bool putText(std::vector<uint8_t>& out, const std::string& text, std::string& error)
{
    // The length travels in one byte, so texts are limited to 255 characters.
    if (text.size() > 255)
        return error = "token text longer than 255 characters", false;
    out.push_back(uint8_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    return true;
}

} // namespace

bool writeShaderTokens(const std::vector<cShaderToken>& tokens, std::vector<uint8_t>& out,
                       std::string& error)
{
    // Writes the layout readShaderTokens reads (tag, fields, end byte); the characters of the
    // texts are not checked here.
    out.clear();
    for (const cShaderToken& token : tokens)
    {
        out.push_back(token.tag);
        switch (token.tag)
        {
        case kTokenName:
        case kTokenVersion:
        case kTokenOpcode:
        case kTokenNumber:
            if (!putText(out, token.text, error))
                return false;
            break;
        case kTokenOperand:
            if (!putText(out, token.text, error))
                return false;
            out.push_back(token.negate);
            break;
        case kTokenComponentOperand:
            if (!putText(out, token.text, error) || !putText(out, token.selection, error))
                return false;
            out.push_back(token.negate);
            break;
        case kTokenStream:
            // The leading 4 is the length byte the reader requires.
            out.insert(out.end(), {4, token.element, token.type, token.reg, token.count});
            break;
        default:
            // On failure out keeps the bytes written so far.
            return error = "unknown token tag", false;
        }
        out.push_back(kTokenEnd);
    }
    return true;
}

} // namespace qelt
