// The draw state of an effect: the simplest valid rendering of each of the 40 effects until the
// effects get techniques of their own.
#include "plugins/dx8/draw_state.h"

#include "render/effect_table.h"
#include "render/render_material.h"
#include "render/renderer.h"

namespace qelt::dx8
{

namespace
{
// The wire-frame effects: "WireFrameFixedColor" and "WireFrameVertexColor".
bool isWireframe(int effect)
{
    return effect == 1 || effect == 2;
}

// The effects whose passes blend by alpha, as their sources in data/effects/ set them (the
// table's opaque flag says how a scene sorts an effect, not whether it blends: the screen
// effect "UI" is sorted as opaque and blends).
bool blendsByAlpha(int effect)
{
    switch (effect)
    {
    case 8: case 9: case 12: case 13: case 14: case 17: case 21: case 22: case 23: case 24:
    case 25: case 26: case 27: case 29: case 30: case 31: case 32:
        return true;
    default:
        return false;
    }
}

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

cDrawState drawStateFor(const cRenderMaterial& material, uint32_t bufferFormat, bool mirrored,
                        bool hasTexture, bool fogEnabled)
{
    cDrawState state;
    const cEffectInfo* info = effectInfo(int(material.effect));
    const uint32_t format = info ? info->vertexFormat : eVertexPosition | eVertexColour;
    state.key.vertexColour = (format & eVertexColour) && (bufferFormat & eVertexColour);
    state.key.textured = hasTexture && (format & eVertexTex0);
    state.key.fog = fogEnabled;
    state.key.blend = blendsByAlpha(int(material.effect));
    state.key.wireframe = isWireframe(int(material.effect));
    if (const uint32_t* fixed = dword(material, "dFIX"))
    {
        // An ARGB value, as the effects take it.
        state.fixedColour[0] = float((*fixed >> 16) & 0xFF) / 255.0f;
        state.fixedColour[1] = float((*fixed >> 8) & 0xFF) / 255.0f;
        state.fixedColour[2] = float(*fixed & 0xFF) / 255.0f;
        state.fixedColour[3] = float(*fixed >> 24) / 255.0f;
    }
    const uint32_t* write = dword(material, "dZWriteEnable");
    if (!write)
        write = dword(material, "dZEN");
    state.depthWrite = !write || *write != 0;
    state.cullClockwise = mirrored;
    return state;
}

} // namespace qelt::dx8
