// The constant registers a pass's vertex program reads, free of any device type: zeros, then the
// program's own definitions, then the pass's records in file order (fixed values or named
// vectors), each into its register.
#pragma once

#include "plugins/dx8/effect_store_dx8.h"

#include <functional>
#include <string>

namespace qelt::dx8
{

// The 96 registers as the shader's uniform block holds them.
struct cVertexConstants
{
    float c[kMaxConstantRegisters][4];
};

// The four values a named vector parameter has at this draw; false when it has none (the record
// is then skipped and the register keeps its value beneath).
using cVectorLookup = std::function<bool(const std::string& name, float value[4])>;

void fillVertexConstants(const cPassDX8& pass, const cVectorLookup& vectors, cVertexConstants& out);

// The renderer's named vectors: "mWV0".."mWV3", "mPR0".."mPR3" and "mTO0".."mTO3" the rows of
// the transposed world x view, projection and their product (matrices as the engine gives them,
// row-major for row vectors), "vFOG" the fog vector. False for any other name.
bool rendererVector(const std::string& name, const float* worldView, const float* projection,
                    const float* total, const float* fog, float value[4]);

} // namespace qelt::dx8
