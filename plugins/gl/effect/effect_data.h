// The byte layout of the OpenGL plug-in's effect files and a distrustful reader and a writer for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qelt
{

// ---- layout -----------------------------------------------------------------------------------
// An effect file is little-endian and packed: u8 technique count; per technique u8 pass count;
// per pass u8 record count, that many 76-byte state records, u8 vertex-shader count and that many
// blocks of {i32 byte length, tokens}.
constexpr std::size_t kStateRecordSize = 76;
constexpr std::size_t kStatePayloadSize = 64;
// A parameter name and its terminator fit the payload.
constexpr std::size_t kMaxParameterName = kStatePayloadSize - 1;
// Texture stages, vertex-program constant registers and lights an effect may name.
constexpr int kMaxEffectStages = 8;
constexpr int kMaxConstantRegisters = 96;
constexpr int kMaxEffectLights = 8;

// State-record kinds; kinds 16 and above take their value from a named parameter.
enum eStateKind : int32_t
{
    kRenderStateNumber = 0,
    kRenderStateReal = 1,
    kTextureStateNumber = 2,
    kTextureStateReal = 3,
    kMaterialStateNumber = 4,
    kMaterialStateReal = 5,
    kMaterialStateVector = 6,
    kLightingStateNumber = 7,
    kLightingStateReal = 8,
    kLightingStateVector = 9,
    kVertexShaderConstant = 10,
    kPixelShaderConstant = 11,
    kProjectionTransform = 12,
    kViewTransform = 13,
    kWorldTransform = 14,
    kTextureTransform = 15,
    kFirstParameterKind = 16,
    kTextureParameter = 32,
    kLastKnownKind = 32,
};

// How many u32/float words of the payload a value kind uses (0 for parameter and unknown kinds).
int stateValueWords(int32_t kind);
// True for the kinds 16 .. 32, which carry a parameter name.
inline bool isParameterKind(int32_t kind)
{
    return kind >= kFirstParameterKind && kind <= kLastKnownKind;
}
// The value kind a parameter kind stands for (kind - 16); kind 32 has none and gives -1.
inline int32_t valueKindOf(int32_t parameterKind)
{
    return parameterKind >= kFirstParameterKind && parameterKind < kTextureParameter
               ? parameterKind - kFirstParameterKind
               : -1;
}

// One 76-byte state record as stored.
struct cStateRecord
{
    int32_t kind = 0;
    int32_t state = 0;
    int32_t index = 0;
    uint8_t payload[kStatePayloadSize] = {};

    // The first payload word as a number or a float; word i of up to 16.
    uint32_t number(int word = 0) const;
    float real(int word = 0) const;
    void setNumber(uint32_t value, int word = 0);
    void setReal(float value, int word = 0);
    // The parameter name of a parameter kind (the payload up to its terminator).
    std::string name() const;
    // Stores name (at most kMaxParameterName characters) and clears the rest of the payload.
    bool setName(const std::string& name);
};

struct cPassData
{
    std::vector<cStateRecord> records;             // in file order
    std::vector<std::vector<uint8_t>> shaderBlocks; // the token bytes of each block, in file order
};

struct cTechniqueData
{
    std::vector<cPassData> passes;
};

struct cEffectData
{
    std::vector<cTechniqueData> techniques;
};

// Reads one effect file. Everything is checked against the bytes that are really there: counts
// against the bytes left, stages below kMaxEffectStages, registers below kMaxConstantRegisters,
// light indices below kMaxEffectLights, parameter names terminated within the payload and not
// empty, shader block lengths inside the data, no bytes after the last technique. On failure out
// is cleared, error says what and where, and false is returned. Records of kinds above 32 are
// kept as they are (the interpreter ignores them).
bool readEffectData(const uint8_t* data, std::size_t size, cEffectData& out, std::string& error);

// Writes the file form of an effect; false (with error) when a count or length does not fit
// its field.
bool writeEffectData(const cEffectData& effect, std::vector<uint8_t>& out, std::string& error);

} // namespace qelt
