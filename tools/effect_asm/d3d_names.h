// The Direct3D 8 names of render states, texture-stage states and their values, as effect
// sources write them.
#pragma once

#include <cstdint>
#include <string>

namespace qelt::effect_asm
{

// The number of a render state ("D3DRS_CULLMODE") or texture-stage state ("D3DTSS_COLOROP");
// false for an unknown name.
bool renderStateNumber(const std::string& name, int32_t& state);
bool textureStateNumber(const std::string& name, int32_t& state);
// The name of a state number, or null.
const char* renderStateName(int32_t state);
const char* textureStateName(int32_t state);

// The value of a value name of any family ("D3DCULL_CCW", "D3DTOP_MODULATE", "TRUE"); false for
// an unknown name.
bool valueOfName(const std::string& name, uint32_t& value);

// The text of a value of a state, in the names of that state's family where they say it exactly
// (flags joined with "|"), else a number (hexadecimal for colours and masks).
std::string renderStateValueText(int32_t state, uint32_t value);
std::string textureStateValueText(int32_t state, uint32_t value);

} // namespace qelt::effect_asm
