// The byte layout of the OpenGL plug-in's effect files and a distrustful reader and a writer for it.
#include "plugins/gl/effect/effect_data.h"

#include <cstdio>
#include <cstring>

namespace qelt
{

// Sixteen words fill the whole 64-byte payload, so no kind reads past it.
int stateValueWords(int32_t kind)
{
    switch (kind)
    {
    case kRenderStateNumber:
    case kRenderStateReal:
    case kTextureStateNumber:
    case kTextureStateReal:
    case kMaterialStateNumber:
    case kMaterialStateReal:
    case kLightingStateNumber:
    case kLightingStateReal:
        return 1;
    case kMaterialStateVector:
    case kLightingStateVector:
    case kVertexShaderConstant:
    case kPixelShaderConstant:
        return 4;
    case kProjectionTransform:
    case kViewTransform:
    case kWorldTransform:
    case kTextureTransform:
        return 16;
    default:
        return 0;
    }
}

// ---- records ----------------------------------------------------------------------------------
uint32_t cStateRecord::number(int word) const
{
    // Word i is payload bytes 4i..4i+3 in host order; a word outside 0..15 reads as 0 instead of
    // reaching outside the payload.
    uint32_t value = 0;
    if (word >= 0 && word < 16)
        std::memcpy(&value, payload + 4 * word, 4);
    return value;
}

float cStateRecord::real(int word) const
{
    float value = 0;
    if (word >= 0 && word < 16)
        std::memcpy(&value, payload + 4 * word, 4);
    return value;
}

void cStateRecord::setNumber(uint32_t value, int word)
{
    // A word outside 0..15 is ignored without any error.
    if (word >= 0 && word < 16)
        std::memcpy(payload + 4 * word, &value, 4);
}

void cStateRecord::setReal(float value, int word)
{
    if (word >= 0 && word < 16)
        std::memcpy(payload + 4 * word, &value, 4);
}

// Gives an empty string when the payload holds no terminator; the reader refuses parameter records
// like that, so only records built in memory can reach that case.
std::string cStateRecord::name() const
{
    const void* end = std::memchr(payload, 0, kStatePayloadSize);
    std::size_t length =
        end ? static_cast<const uint8_t*>(end) - payload : static_cast<std::size_t>(0);
    return std::string(reinterpret_cast<const char*>(payload), length);
}

bool cStateRecord::setName(const std::string& name)
{
    // Refuses names of 64 characters or more and names with an embedded zero, which would be cut
    // short when read back; on refusal the payload is left as it was.
    if (name.size() > kMaxParameterName || name.find('\0') != std::string::npos)
        return false;
    // Clearing first leaves the terminator and zero padding in place, so the same name always
    // writes the same 64 bytes.
    std::memset(payload, 0, kStatePayloadSize);
    std::memcpy(payload, name.data(), name.size());
    return true;
}

// ---- reading ----------------------------------------------------------------------------------
namespace
{

// A cursor over the file that never reads past its end.
class cReader
{
  public:
    // Every read checks left() first and leaves the position where it was when it fails.
    cReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t left() const { return size_ - at_; }
    std::size_t at() const { return at_; }
    bool u8(uint8_t& value)
    {
        if (left() < 1)
            return false;
        value = data_[at_++];
        return true;
    }
    bool i32(int32_t& value)
    {
        if (left() < 4)
            return false;
        // Little-endian whatever the host: the bytes 01 00 00 80 give 0x80000001, which reads as a
        // negative int32_t.
        uint32_t bits = uint32_t(data_[at_]) | uint32_t(data_[at_ + 1]) << 8 |
                        uint32_t(data_[at_ + 2]) << 16 | uint32_t(data_[at_ + 3]) << 24;
        value = static_cast<int32_t>(bits);
        at_ += 4;
        return true;
    }
    bool bytes(uint8_t* out, std::size_t count)
    {
        if (left() < count)
            return false;
        std::memcpy(out, data_ + at_, count);
        at_ += count;
        return true;
    }
    const uint8_t* here() const { return data_ + at_; }
    // Does no check of its own; the caller has to test left() first, as readPass does before
    // skipping a block.
    void skip(std::size_t count) { at_ += count; }

  private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// snprintf truncates the text at 159 characters.
std::string where(const char* what, std::size_t offset)
{
    char text[160];
    std::snprintf(text, sizeof text, "%s at byte %zu", what, offset);
    return text;
}

// Checks the index-like fields of one record; returns an empty text when they are sound.
const char* recordFault(const cStateRecord& record)
{
    // A parameter kind is checked as the value kind it stands for; kind 30, for example, is
    // checked as a world transform against the stage limit. Texture parameters map to -1 and miss
    // every case of the switch, and kinds above 32 keep their own number and go unchecked.
    const int32_t kind = record.kind;
    const int32_t valueKind = kind == kTextureParameter ? -1
                              : isParameterKind(kind) ? valueKindOf(kind)
                                                      : kind;
    // For a texture parameter the stage is carried in state, not in index.
    if (kind == kTextureParameter && (record.state < 0 || record.state >= kMaxEffectStages))
        return "texture stage out of range";
    switch (valueKind)
    {
    case kTextureStateNumber:
    case kTextureStateReal:
    case kTextureTransform:
    case kWorldTransform:
        if (record.index < 0 || record.index >= kMaxEffectStages)
            return "texture stage out of range";
        break;
    case kLightingStateNumber:
    case kLightingStateReal:
    case kLightingStateVector:
        if (record.index < 0 || record.index >= kMaxEffectLights)
            return "light index out of range";
        break;
    case kVertexShaderConstant:
    case kPixelShaderConstant:
        if (record.index < 0 || record.index >= kMaxConstantRegisters)
            return "constant register out of range";
        break;
    default:
        break;
    }
    if (isParameterKind(kind))
    {
        // A name has to end inside the payload and have at least one character, so the effect
        // never registers an empty parameter name.
        if (std::memchr(record.payload, 0, kStatePayloadSize) == nullptr)
            return "parameter name not terminated";
        if (record.payload[0] == 0)
            return "parameter name empty";
    }
    return nullptr;
}

bool readPass(cReader& in, cPassData& pass, std::string& error)
{
    uint8_t recordCount = 0;
    // The record count is a single byte, so a pass holds at most 255 records.
    if (!in.u8(recordCount))
        return error = where("pass cut short", in.at()), false;
    // Checked before the resize, so a large count in a short file allocates nothing; 3 records
    // need 228 bytes.
    if (recordCount * kStateRecordSize > in.left())
        return error = where("state records beyond the end", in.at()), false;
    pass.records.resize(recordCount);
    for (cStateRecord& record : pass.records)
    {
        const std::size_t start = in.at();
        // None of these reads can fail after the check above, so their results go untested.
        in.i32(record.kind);
        in.i32(record.state);
        in.i32(record.index);
        in.bytes(record.payload, kStatePayloadSize);
        // The error names the byte where the faulty record starts.
        if (const char* fault = recordFault(record))
            return error = where(fault, start), false;
    }
    uint8_t shaderCount = 0;
    if (!in.u8(shaderCount))
        return error = where("vertex-shader count missing", in.at()), false;
    // Each block needs at least its 4-byte length, which bounds the count by the bytes left.
    if (shaderCount * std::size_t(4) > in.left())
        return error = where("vertex-shader blocks beyond the end", in.at()), false;
    pass.shaderBlocks.resize(shaderCount);
    for (std::vector<uint8_t>& block : pass.shaderBlocks)
    {
        const std::size_t start = in.at();
        int32_t length = 0;
        if (!in.i32(length))
            return error = where("vertex-shader block cut short", start), false;
        // Negative lengths and lengths that run past the end are refused before anything is
        // copied.
        if (length < 0 || std::size_t(length) > in.left())
            return error = where("vertex-shader block length outside the data", start), false;
        block.assign(in.here(), in.here() + length);
        in.skip(std::size_t(length));
    }
    return true;
}

} // namespace

// Clears out first and again on every later failure, so a failed read never leaves a partial
// effect behind.
bool readEffectData(const uint8_t* data, std::size_t size, cEffectData& out, std::string& error)
{
    out.techniques.clear();
    // A null pointer is allowed only with size 0, which then fails below as empty data.
    if (data == nullptr && size != 0)
        return error = "no data", false;
    cReader in(data, size);
    uint8_t techniqueCount = 0;
    if (!in.u8(techniqueCount))
        return error = "empty effect data", false;
    // Every technique needs its pass count byte.
    if (techniqueCount > in.left())
        return error = where("techniques beyond the end", 0), false;
    // Resized only after the bound check, so there is at most one technique per remaining byte.
    out.techniques.resize(techniqueCount);
    for (cTechniqueData& technique : out.techniques)
    {
        uint8_t passCount = 0;
        if (!in.u8(passCount))
            return out.techniques.clear(), error = where("technique cut short", in.at()), false;
        // Every pass needs at least its two count bytes.
        if (passCount * std::size_t(2) > in.left())
            return out.techniques.clear(), error = where("passes beyond the end", in.at()), false;
        technique.passes.resize(passCount);
        for (cPassData& pass : technique.passes)
            if (!readPass(in, pass, error))
                return out.techniques.clear(), false;
    }
    // Trailing bytes make the whole file fail rather than being ignored.
    if (in.left() != 0)
        return out.techniques.clear(), error = where("bytes after the last technique", in.at()),
               false;
    return true;
}

// ---- writing ----------------------------------------------------------------------------------
namespace
{

// Appends the low byte first, which matches the reader's little-endian order.
void putI32(std::vector<uint8_t>& out, int32_t value)
{
    const uint32_t bits = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(bits >> shift));
}

} // namespace

// Follows the reader's layout field by field; out is cleared first and holds a partial file
// whenever false is returned.
bool writeEffectData(const cEffectData& effect, std::vector<uint8_t>& out, std::string& error)
{
    out.clear();
    // Each count is a single byte in the file, so 255 is the most it can be.
    if (effect.techniques.size() > 255)
        return error = "more than 255 techniques", false;
    out.push_back(uint8_t(effect.techniques.size()));
    for (const cTechniqueData& technique : effect.techniques)
    {
        if (technique.passes.size() > 255)
            return error = "more than 255 passes in a technique", false;
        out.push_back(uint8_t(technique.passes.size()));
        for (const cPassData& pass : technique.passes)
        {
            if (pass.records.size() > 255)
                return error = "more than 255 state records in a pass", false;
            out.push_back(uint8_t(pass.records.size()));
            for (const cStateRecord& record : pass.records)
            {
                putI32(out, record.kind);
                putI32(out, record.state);
                putI32(out, record.index);
                // The whole 64-byte payload is written as stored, name padding included.
                out.insert(out.end(), record.payload, record.payload + kStatePayloadSize);
            }
            if (pass.shaderBlocks.size() > 255)
                return error = "more than 255 vertex-shader blocks in a pass", false;
            out.push_back(uint8_t(pass.shaderBlocks.size()));
            for (const std::vector<uint8_t>& block : pass.shaderBlocks)
            {
                // The length field is a signed 32-bit value, so a longer block cannot be
                // described.
                if (block.size() > 0x7fffffff)
                    return error = "vertex-shader block too long", false;
                putI32(out, int32_t(block.size()));
                out.insert(out.end(), block.begin(), block.end());
            }
        }
    }
    return true;
}

} // namespace qelt
