// A pass's render states laid over a draw state, free of any device type: every pass starts from
// the device defaults with the frame's state (fog) and the material's shader choice, then takes
// the states its records set, fixed or from a named parameter.
#pragma once

#include "plugins/dx8/draw_state.h"
#include "plugins/dx8/effect_store_dx8.h"

#include <functional>
#include <string>

namespace qelt::dx8
{

// The 32-bit value a named parameter has at this draw; false when it has none (the record is
// then skipped and the state keeps its value beneath).
using cDwordLookup = std::function<bool(const std::string& name, uint32_t& value)>;

// The value of a named 32-bit parameter at a draw of material: the renderer's own ("dCullCCW"
// and "dCullCW" by mirroring, "dPRJ"), else the material's, else the value the effect's
// technique is validated with; false for a name none of them sets.
bool drawDword(const cRenderMaterial& material, bool mirrored, const std::string& name,
               uint32_t& value);

// The value every state a pass may set takes before the pass's records.
void resetPassStates(cDrawState& state);

// Resets the pass states of state and lays the pass's records over them. The name of the texture
// parameter the pass binds to stage 0 goes to baseTexture (empty when it binds none).
void applyPass(const cPassDX8& pass, const cDwordLookup& dwords, cDrawState& state,
               std::string& baseTexture);

} // namespace qelt::dx8
