// The constant registers of a pass's vertex program.
#include "plugins/dx8/vertex_constants.h"

#include <cstring>

namespace qelt::dx8
{

// Builds the register block in three layers, each able to overwrite the one before: zeros, then
// the program's own definitions, then the pass's records in the order they are stored.
void fillVertexConstants(const cPassDX8& pass, const cVectorLookup& vectors, cVertexConstants& out)
{
    // Zeroing first means any register that no layer writes reads as 0.0 in the shader.
    std::memset(&out, 0, sizeof out);
    // A definition whose register lies outside 0..kMaxConstantRegisters-1 is dropped rather than
    // written past the array.
    for (const cShaderConstant& constant : pass.program.constants)
        if (constant.reg >= 0 && constant.reg < kMaxConstantRegisters)
            std::memcpy(out.c[constant.reg], constant.value, sizeof constant.value);
    for (const cStateRecord& record : pass.records)
    {
        // The store refused passes with registers out of range; they are checked again here.
        if (record.index < 0 || record.index >= kMaxConstantRegisters)
            continue;
        if (record.kind == kVertexShaderConstant)
        {
            for (int i = 0; i < 4; ++i)
                out.c[record.index][i] = record.real(i);
        }
        else if (isParameterKind(record.kind) && valueKindOf(record.kind) == kVertexShaderConstant)
        {
            float value[4];
            // With an empty lookup, or one that returns false, the register keeps the value the
            // earlier layers gave it.
            if (vectors && vectors(record.name(), value))
                std::memcpy(out.c[record.index], value, sizeof value);
        }
    }
}

bool rendererVector(const std::string& name, const float* worldView, const float* projection,
                    const float* total, const float* fog, float value[4])
{
    if (name == "vFOG")
    {
        std::memcpy(value, fog, 4 * sizeof(float));
        return true;
    }
    // Only "vFOG" and four-character names ending in a digit 0 to 3 go further; "mTO2", for
    // example, gives the prefix "mTO" and i = 2.
    if (name.size() != 4 || name[3] < '0' || name[3] > '3')
        return false;
    const std::string prefix = name.substr(0, 3);
    const float* m = prefix == "mWV"   ? worldView
                     : prefix == "mPR" ? projection
                     : prefix == "mTO" ? total
                                       : nullptr;
    if (!m)
        return false;
    // Row i of the transpose is column i.
    const int i = name[3] - '0';
    // With i = 2 the values are m[2], m[6], m[10] and m[14]: the third column of the row-major
    // matrix, which is the third row of its transpose.
    for (int row = 0; row < 4; ++row)
        value[row] = m[row * 4 + i];
    return true;
}

} // namespace qelt::dx8
