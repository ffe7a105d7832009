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

// The 16 floats of a named matrix at this draw; false when it has none.
using cMatrixLookup = std::function<bool(const std::string& name, float value[16])>;

// The value of a named 32-bit parameter at a draw of material: the renderer's own ("dCullCCW"
// and "dCullCW" by mirroring, "dPRJ"), else the material's, else the value the effect's
// technique is validated with; false for a name none of them sets.
bool drawDword(const cRenderMaterial& material, bool mirrored, const std::string& name,
               uint32_t& value);

// The renderer's own matrices for cube textures ("mENV" from the view, "mCMI", "mCNM"), as the
// GL renderer hands them over; false for other names.
bool rendererCubeMatrix(const std::string& name, const float* view, float value[16]);
// The material's matrix of that name; false when it has none.
bool materialMatrix(const cRenderMaterial& material, const std::string& name, float value[16]);

// Stage 0's texture kinds, as the pipeline key holds them.
enum eStageTexture : uint8_t
{
    kStageTexture2D = 0,
    kStageTextureCube = 1,
    kStageTextureVolume = 2,
};

// Fits stage 0's coordinates to the texture the pass reads (kind, after applyPass): a pass without
// a texture keeps none of them, so it shares its pipeline; a vertex program makes its own
// coordinates (only their division stays); a texture transform given for a texture that is not
// a cube turns it half round about z instead, as the GL renderer does.
void fitStageToTexture(cDrawState& state, eStageTexture kind);

// The value every state a pass may set takes before the pass's records.
void resetPassStates(cDrawState& state);

// Resets the pass states of state and lays the pass's records over them. The name of the texture
// parameter the pass binds to stage 0 goes to baseTexture (empty when it binds none); stage 0's
// texture transform, fixed or named (looked up in matrices), to state.textureTransform.
void applyPass(const cPassDX8& pass, const cDwordLookup& dwords, cDrawState& state,
               std::string& baseTexture, const cMatrixLookup& matrices = nullptr);

} // namespace qelt::dx8
