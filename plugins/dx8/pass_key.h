// The last steps from a pass's states to the pipeline a draw asks for, shared by the draw and by
// the pipelines made ahead of it (pipeline_warmer_dx8.h), so both name the same keys.
#pragma once

#include "plugins/dx8/draw_state.h"
#include "plugins/dx8/effect_store_dx8.h"
#include "plugins/dx8/pass_state.h"

#include <optional>
#include <string>

namespace qelt
{
struct cEffectInfo;
}

namespace qelt::dx8
{

// After the pass's records are laid over state (applyPass): the pass's vertex program, the
// colour it makes, whether it samples a texture and stage 0's coordinates fitted to it (texture:
// the kind of the loaded texture it binds, none for none; named: the texture parameter it binds,
// empty for none) and the wireframe the device allows.
void finishPassState(const cPassDX8& pass, const cEffectInfo* info,
                     std::optional<eStageTexture> texture, const std::string& named,
                     bool wireframeAllowed, cDrawState& state);

// The key a batch of batchType draws with: its topology class, and vertex colours only when the
// buffer has a colour stream (a vertex program reads its own streams).
cPipelineKey batchKey(const cPipelineKey& passKey, int batchType, bool colourStream);

} // namespace qelt::dx8
