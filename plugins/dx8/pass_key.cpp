// The pass's program, texture and fill laid over its draw state; the batch's topology.
#include "plugins/dx8/pass_key.h"

#include "render/effect_table.h"
#include "render/renderer.h"

namespace qelt::dx8
{

void finishPassState(const cPassDX8& pass, const cEffectInfo* info,
                     std::optional<eStageTexture> texture, const std::string& named,
                     bool wireframeAllowed, cDrawState& state)
{
    state.key.program = int16_t(pass.module);
    if (pass.module >= 0)
    {
        // A program makes the colour, unless the pass selects the texture factor's.
        state.key.vertexColour = !state.factorColour;
        for (int c = 0; state.factorColour && c < 4; ++c)
        {
            const int shift = c == 3 ? 24 : 16 - 8 * c; // ARGB
            state.fixedColour[c] = float((state.textureFactor >> shift) & 0xFF) / 255.0f;
        }
    }
    // A vertex program makes its own coordinates: it is textured by the texture it names; the
    // shader pair by the vertices' coordinates or those the stage generates.
    const bool hasTexture = texture.has_value();
    state.key.textured =
        pass.module >= 0 ? hasTexture && !named.empty()
                         : hasTexture && ((info && (info->vertexFormat & eVertexTex0)) ||
                                          state.key.coordinateSource != 0);
    state.key.wireframe = state.key.wireframe && wireframeAllowed;
    fitStageToTexture(state, state.key.textured ? *texture : kStageTexture2D);
}

cPipelineKey batchKey(const cPipelineKey& passKey, int batchType, bool colourStream)
{
    cPipelineKey key = passKey;
    key.topologyClass = topologyClassOf(batchType);
    // A colour component never written has no stream: the fixed colour shows instead.
    key.vertexColour = key.vertexColour && (key.program >= 0 || colourStream);
    return key;
}

} // namespace qelt::dx8
