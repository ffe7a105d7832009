// The shader choice of a draw: colour from the vertices or the fixed colour, the base texture,
// fog. The states of each pass are laid over it (pass_state.h).
#include "plugins/dx8/draw_state.h"

#include "render/effect_table.h"
#include "render/render_material.h"
#include "render/renderer.h"

namespace qelt::dx8
{

namespace
{
const uint32_t* dword(const cRenderMaterial& material, const char* name)
{
    const auto found = material.dwords.find(name);
    return found == material.dwords.end() ? nullptr : &found->second;
}
} // namespace

int topologyClassOf(int batchType)
{
    switch (batchType)
    {
    case cPrimitiveBatch::PointList: return 0;
    case cPrimitiveBatch::LineList:
    case cPrimitiveBatch::LineStrip: return 1;
    case cPrimitiveBatch::TriangleList:
    case cPrimitiveBatch::TriangleStrip:
    case cPrimitiveBatch::TriangleFan: return 2;
    default: return -1;
    }
}

cDrawState drawStateFor(const cRenderMaterial& material, uint32_t bufferFormat, bool hasTexture,
                        bool fogEnabled)
{
    cDrawState state;
    const cEffectInfo* info = effectInfo(int(material.effect));
    const uint32_t format = info ? info->vertexFormat : eVertexPosition | eVertexColour;
    state.key.vertexColour = (format & eVertexColour) && (bufferFormat & eVertexColour);
    state.key.textured = hasTexture && (format & eVertexTex0);
    state.key.fog = fogEnabled;
    if (const uint32_t* fixed = dword(material, "dFIX"))
    {
        // An ARGB value, as the effects take it.
        state.fixedColour[0] = float((*fixed >> 16) & 0xFF) / 255.0f;
        state.fixedColour[1] = float((*fixed >> 8) & 0xFF) / 255.0f;
        state.fixedColour[2] = float(*fixed & 0xFF) / 255.0f;
        state.fixedColour[3] = float(*fixed >> 24) / 255.0f;
    }
    return state;
}

} // namespace qelt::dx8
