// The draw state of an effect: the simplest valid rendering of each of the 40 effects (the states
// of its first pass) until the effects get techniques of their own.
#include "plugins/dx8/draw_state.h"

#include "render/effect_table.h"
#include "render/render_material.h"
#include "render/renderer.h"

namespace qelt::dx8
{

namespace
{
// A state a pass sets to a constant or takes from a material parameter.
enum class eSwitch : uint8_t
{
    Off,
    On,
    Material,
};

// How a pass culls: by the parameter that follows mirroring ("dCullCCW", the back faces, or
// "dCullCW", the front faces), not at all, or always the counter-clockwise faces on the screen.
enum class eCullSource : uint8_t
{
    Back,
    Front,
    None,
    ScreenCounterClockwise,
};

// The states of an effect's first pass as its source in data/effects/ sets them: the simplest
// valid rendering until the effects get techniques of their own. The table's opaque flag says
// how a scene sorts an effect, not whether it blends: the screen effect "UI" is sorted as opaque
// and blends, and draws over everything without depth.
struct cFirstPass
{
    eSwitch depthTest;  // D3DRS_ZENABLE, the material's "dZEN" when a parameter
    eSwitch depthWrite; // D3DRS_ZWRITEENABLE, the material's "dZWriteEnable" when a parameter
    eCullSource cull;
    bool blend; // alpha blending over what is drawn
    bool wireframe;
};

constexpr eSwitch kOff = eSwitch::Off, kOn = eSwitch::On, kMaterial = eSwitch::Material;
constexpr eCullSource kBack = eCullSource::Back, kFront = eCullSource::Front,
                      kNone = eCullSource::None, kScreenCCW = eCullSource::ScreenCounterClockwise;

// clang-format off
constexpr cFirstPass kFirstPasses[kEffectCount] = {
    {kOn,       kOn,       kBack,      false, false}, // 0 SolidColor
    {kMaterial, kOn,       kBack,      false, true},  // 1 WireFrameFixedColor
    {kOn,       kOn,       kNone,      false, true},  // 2 WireFrameVertexColor
    {kOn,       kOn,       kBack,      false, false}, // 3 SolidColorTexture
    {kOn,       kOn,       kBack,      false, false}, // 4 SolidColorEnv
    {kOn,       kOn,       kBack,      false, false}, // 5 SolidFixedColor
    {kOn,       kOn,       kBack,      false, false}, // 6 SolidColorTextureAlphaMap
    {kOn,       kOn,       kBack,      false, false}, // 7 SolidTextureAlphaMap
    {kOn,       kMaterial, kNone,      true,  false}, // 8 SolidColorEnvAlpha
    {kOn,       kMaterial, kBack,      true,  false}, // 9 SolidColorAlpha
    {kOn,       kOn,       kBack,      false, false}, // 10 VertexShaderTest
    {kOn,       kOn,       kBack,      false, false}, // 11 LightTest
    {kOn,       kOff,      kScreenCCW, true,  false}, // 12 FlashTexture
    {kOn,       kOff,      kScreenCCW, true,  false}, // 13 FlashColor
    {kOn,       kOff,      kNone,      true,  false}, // 14 PointSpriteAlpha
    {kOn,       kOn,       kNone,      false, false}, // 15 Billboard
    {kOn,       kOn,       kNone,      false, false}, // 16 BlendBillboard
    {kOff,      kOff,      kBack,      true,  false}, // 17 UI
    {kOn,       kOn,       kBack,      false, false}, // 18 SolidColorTextureEnv
    {kOn,       kOn,       kBack,      false, false}, // 19 SolidTexture
    {kOn,       kOn,       kBack,      false, false}, // 20 SolidColorTwoTextures
    {kOn,       kMaterial, kBack,      true,  false}, // 21 SolidColorTextureAlpha
    {kOn,       kMaterial, kBack,      true,  false}, // 22 SolidTextureAlpha
    {kOn,       kMaterial, kBack,      true,  false}, // 23 SolidEnvAlpha
    {kOn,       kMaterial, kBack,      true,  false}, // 24 SolidColorTextureEnvAlpha
    {kOn,       kMaterial, kBack,      true,  false}, // 25 SolidColorTextureEnvAlphaMap
    {kOn,       kMaterial, kBack,      true,  false}, // 26 SolidColorTwoTexturesAlpha
    {kOn,       kMaterial, kBack,      true,  false}, // 27 SolidColorTwoTexturesAlphaMap
    {kOn,       kOn,       kBack,      false, false}, // 28 SolidColorTint
    {kOn,       kOff,      kBack,      true,  false}, // 29 MaxTransparencyEnv
    {kOn,       kOff,      kBack,      true,  false}, // 30 MaxTransparencyOpacityLevelEnv
    {kOn,       kOff,      kScreenCCW, true,  false}, // 31 FlashStencilInc
    {kOn,       kOff,      kScreenCCW, true,  false}, // 32 FlashStencilDec
    {kOn,       kOn,       kBack,      false, false}, // 33 Outline
    {kOn,       kOn,       kFront,     false, false}, // 34 Silhouette
    {kOn,       kOn,       kBack,      false, false}, // 35 Scetch
    {kOn,       kOn,       kBack,      false, false}, // 36 ScetchBackface
    {kOn,       kOn,       kBack,      false, false}, // 37 Cartoon
    {kOn,       kOn,       kBack,      false, false}, // 38 Pencil
    {kOn,       kOn,       kNone,      false, false}, // 39 Wipe
};
// clang-format on

// What an effect outside the table draws with: the first effect's pass.
const cFirstPass& firstPassOf(uint32_t effect)
{
    return kFirstPasses[effect < uint32_t(kEffectCount) ? effect : 0];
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
    const cFirstPass& pass = firstPassOf(material.effect);
    state.key.blend = pass.blend;
    state.key.wireframe = pass.wireframe;
    if (const uint32_t* fixed = dword(material, "dFIX"))
    {
        // An ARGB value, as the effects take it.
        state.fixedColour[0] = float((*fixed >> 16) & 0xFF) / 255.0f;
        state.fixedColour[1] = float((*fixed >> 8) & 0xFF) / 255.0f;
        state.fixedColour[2] = float(*fixed & 0xFF) / 255.0f;
        state.fixedColour[3] = float(*fixed >> 24) / 255.0f;
    }
    // A parameter the material does not set is on, as the effects take it.
    auto resolve = [&material](eSwitch value, const char* parameter)
    {
        if (value != eSwitch::Material)
            return value == eSwitch::On;
        const uint32_t* set = dword(material, parameter);
        return !set || *set != 0;
    };
    state.depthTest = resolve(pass.depthTest, "dZEN");
    state.depthWrite = resolve(pass.depthWrite, "dZWriteEnable");
    state.cull = pass.cull == eCullSource::None    ? eCullFaces::None
                 : pass.cull == eCullSource::Front ? eCullFaces::Front
                                                   : eCullFaces::Back;
    // The parameters follow mirroring; a constant culling names faces as they are on the screen.
    state.cullClockwise = mirrored && pass.cull != eCullSource::ScreenCounterClockwise;
    return state;
}

} // namespace qelt::dx8
