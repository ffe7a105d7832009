// The render states of the effect files (in their own numbering) as draw states.
#include "plugins/dx8/pass_state.h"

#include "plugins/gl/effect/cube_conventions.h"
#include "render/render_material.h"

#include <algorithm>
#include <iterator>

namespace qelt::dx8
{

namespace
{
// Render state numbers of the effect files.
enum eRenderState : int32_t
{
    kZEnable = 7,
    kFillMode = 8,
    kZWriteEnable = 14,
    kAlphaTestEnable = 15,
    kSourceBlend = 19,
    kDestBlend = 20,
    kCullMode = 22,
    kZFunc = 23,
    kAlphaReference = 24,
    kAlphaFunc = 25,
    kAlphaBlendEnable = 27,
    kStencilEnable = 52,
    kStencilFail = 53,
    kStencilDepthFail = 54,
    kStencilPass = 55,
    kStencilFunc = 56,
    kStencilReference = 57,
    kStencilMask = 58,
    kStencilWriteMask = 59,
    kTextureFactor = 60,
    kColourWriteEnable = 168,
    kBlendOp = 171,
};

constexpr uint32_t kCullNone = 1, kCullClockwise = 2;
constexpr uint32_t kFillWireframe = 2;
constexpr uint8_t kCompareAlways = 8;

// A compare function, blend factor or operation kept only when it is one the device knows.
uint8_t inRange(uint32_t value, uint32_t last, uint8_t otherwise)
{
    // Zero or anything past last gives otherwise, e.g. inRange(14, 13, 2) is 2 and inRange(5, 13,
    // 2) is 5; each caller's fallback equals the value resetPassStates gives that field, so an
    // out-of-range record sets it back to the pass default.
    return value >= 1 && value <= last ? uint8_t(value) : otherwise;
}

// Texture-stage state numbers, arguments and operations of stage 0's colour and alpha, and of
// its coordinates.
constexpr int32_t kStageColourOp = 1, kStageColourArg1 = 2, kStageColourArg2 = 3;
constexpr int32_t kStageAlphaOp = 4, kStageAlphaArg1 = 5, kStageAlphaArg2 = 6;
constexpr int32_t kStageCoordinateIndex = 11, kStageTransformFlags = 24;
constexpr uint32_t kArgumentTexture = 2, kArgumentFactor = 3;
constexpr uint32_t kOpSelect1 = 2, kOpSelect2 = 3, kOpModulate = 4, kOpDotProduct = 24;
constexpr uint32_t kTransformProjected = 256;

// Enable and compare arrive as separate records in any order, so both are gathered here and folded
// into key.alphaTest once the whole pass is read.
struct cAlphaTest
{
    bool enabled = false;
    uint8_t compare = kCompareAlways;
};

// Where stage 0 takes its alpha from: the drawn colour and texture stand for every other
// argument, so only the texture factor changes it.
struct cStageAlpha
{
    // With op select-first and both arguments 0, neither the texture nor the factor is named, so a
    // pass that sets no stage-0 operation gets 0 from both stageColour and factorAlpha.
    uint32_t op = kOpSelect1, arguments[2] = {0, 0};

    // Stage 0's colour kind of the shader pair: 1 the texture alone, 2 the dot product of the
    // texture and the texture factor, 0 the texture times the drawn colour.
    uint8_t stageColour() const
    {
        // Only the low four bits of an argument are compared; bits above them are ignored.
        const auto isTexture = [](uint32_t argument)
        { return (argument & 0xF) == kArgumentTexture; };
        if ((op == kOpSelect1 && isTexture(arguments[0])) ||
            (op == kOpSelect2 && isTexture(arguments[1])))
            return 1;
        // The dot product gives 2 whatever its arguments are.
        if (op == kOpDotProduct)
            return 2;
        return 0;
    }

    // applyPass uses this for the alpha as key.factorAlpha and, on the colour operation, for
    // factorColour. Example: modulate with the second argument the factor gives 2; select-second
    // with the factor gives 1.
    uint8_t factorAlpha() const
    {
        const auto isFactor = [](uint32_t argument) { return (argument & 0xF) == kArgumentFactor; };
        if ((op == kOpSelect1 && isFactor(arguments[0])) ||
            (op == kOpSelect2 && isFactor(arguments[1])))
            return 1;
        if (op == kOpModulate && (isFactor(arguments[0]) || isFactor(arguments[1])))
            return 2;
        return 0;
    }
};

// applyPass calls this only for stage-0 records; state numbers not handled here leave everything
// unchanged.
void setStageState(int32_t which, uint32_t value, cStageAlpha& alpha, cStageAlpha& colour,
                   cDrawState& state)
{
    cPipelineKey& key = state.key;
    if (which == kStageCoordinateIndex)
    {
        // The high 16 bits choose where coordinates come from, and anything above 3 falls back to
        // the vertices'; e.g. 0x00020001 gives source 2 and coordinate set 1.
        key.coordinateSource = uint8_t(value >> 16 <= 3 ? value >> 16 : 0);
        // The vertices carry two coordinate sets; a higher index reads the first.
        state.coordinateSet = (value & 0xFFFF) == 1 ? 1 : 0;
    }
    else if (which == kStageTransformFlags)
    {
        // The low byte is the count, with anything above 4 read as no transform; the projected bit
        // is read on its own, so 0x103 gives count 3, projected.
        key.transformCount = uint8_t((value & 0xFF) <= 4 ? value & 0xFF : 0);
        key.projected = (value & kTransformProjected) != 0;
    }
    else if (which == kStageColourOp)
        colour.op = value;
    else if (which == kStageColourArg1)
        colour.arguments[0] = value;
    else if (which == kStageColourArg2)
        colour.arguments[1] = value;
    else if (which == kStageAlphaOp)
        alpha.op = value;
    else if (which == kStageAlphaArg1)
        alpha.arguments[0] = value;
    else if (which == kStageAlphaArg2)
        alpha.arguments[1] = value;
}

void setRenderState(int32_t which, uint32_t value, cDrawState& state, cAlphaTest& alpha)
{
    switch (which)
    {
    case kZEnable: state.depthTest = value != 0; break;
    // Any fill mode other than wireframe, points included, draws solid.
    case kFillMode: state.key.wireframe = value == kFillWireframe; break;
    case kZWriteEnable: state.depthWrite = value != 0; break;
    case kAlphaTestEnable: alpha.enabled = value != 0; break;
    case kSourceBlend: state.key.sourceBlend = inRange(value, 13, 2); break;
    case kDestBlend: state.key.destBlend = inRange(value, 13, 1); break;
    // Example: 1 culls nothing; 2 culls the clockwise faces, which are the stored ones, so Front;
    // any other value, 0 included, gives Back.
    case kCullMode:
        // The value names the faces culled as they are on the screen: the renderer's
        // parameters "dCullCCW" and "dCullCW" have turned them for a mirroring transform.
        state.cull = value == kCullNone        ? eCullFaces::None
                     : value == kCullClockwise ? eCullFaces::Front
                                               : eCullFaces::Back;
        break;
    case kZFunc: state.depthCompare = inRange(value, 8, 4); break;
    // Values above 255 are clamped rather than wrapped: 300 becomes 255.
    case kAlphaReference: state.alphaReference = uint8_t(value > 255 ? 255 : value); break;
    case kAlphaFunc: alpha.compare = inRange(value, 8, kCompareAlways); break;
    case kAlphaBlendEnable: state.key.blend = value != 0; break;
    case kStencilEnable: state.stencil = value != 0; break;
    case kStencilFail: state.stencilFail = inRange(value, 8, 1); break;
    case kStencilDepthFail: state.stencilDepthFail = inRange(value, 8, 1); break;
    case kStencilPass: state.stencilPass = inRange(value, 8, 1); break;
    case kStencilFunc: state.stencilCompare = inRange(value, 8, kCompareAlways); break;
    case kStencilReference: state.stencilReference = value; break;
    case kStencilMask: state.stencilMask = value; break;
    case kStencilWriteMask: state.stencilWriteMask = value; break;
    case kTextureFactor: state.textureFactor = value; break;
    // Only the low four bits, one per channel, are kept.
    case kColourWriteEnable: state.key.colourWrite = uint8_t(value & 0xF); break;
    case kBlendOp: state.key.blendOp = inRange(value, 5, 1); break;
    default: break; // lighting, fog and the rest are the shaders' or have no effect here
    }
}
} // namespace

// Example: "dCullCCW" gives 3 unmirrored and 2 mirrored; "dCullCW" gives 2 unmirrored and 3
// mirrored. These names and "dPRJ" are answered before the material is looked up, so the material
// cannot override them.
bool drawDword(const cRenderMaterial& material, bool mirrored, const std::string& name,
               uint32_t& value)
{
    // The renderer's own values first (they are set last at every draw), then the material's,
    // then the values a technique is validated with.
    if (name == "dCullCCW" || name == "dCullCW")
    {
        // 2 culls the clockwise faces, 3 the counter-clockwise ones; mirroring turns them over.
        value = (name == "dCullCCW") == mirrored ? 2 : 3;
        return true;
    }
    if (name == "dPRJ")
    {
        value = 256; // projected texture coordinates
        return true;
    }
    // A material value wins over the defaults below, so a material can change, for example,
    // dZWriteEnable.
    const auto found = material.dwords.find(name);
    if (found != material.dwords.end())
    {
        value = found->second;
        return true;
    }
    // Any other name returns false with value left unwritten, and applyPass then skips the record.
    // dBLN is 2 only for effects 12, 31 and 32.
    if (name == "dZWriteEnable" || name == "dZEN" || name == "dT0U" || name == "dT0V")
        value = 1;
    else if (name == "dBSR" || name == "dBDS")
        value = 2;
    else if (name == "dBLN")
        value = material.effect == 12 || material.effect == 31 || material.effect == 32
                    ? 2
                    : 0x80808080u;
    else
        return false;
    return true;
}

// mENV is worked out from the view matrix; mCMI and mCNM are fixed tables; value is written only
// when the name is one of these three.
bool rendererCubeMatrix(const std::string& name, const float* view, float value[16])
{
    if (name == "mENV")
        environmentMatrix(view, value);
    else if (name == "mCMI")
        std::copy(std::begin(kCubeIdentityMatrix), std::end(kCubeIdentityMatrix), value);
    else if (name == "mCNM")
        std::copy(std::begin(kCubeNormalsMatrix), std::end(kCubeNormalsMatrix), value);
    else
        return false;
    return true;
}

bool materialMatrix(const cRenderMaterial& material, const std::string& name, float value[16])
{
    const auto found = material.matrices.find(name);
    if (found == material.matrices.end())
        return false;
    std::copy(found->second.begin(), found->second.end(), value);
    return true;
}

// An untextured key has its stage fields cleared, so untextured draws that differ only in stage-0
// settings get equal keys and share a pipeline.
void fitStageToTexture(cDrawState& state, eStageTexture kind)
{
    cPipelineKey& key = state.key;
    if (!key.textured)
    {
        key.textureKind = kStageTexture2D;
        key.coordinateSource = key.transformCount = key.stageColour = 0;
        key.projected = false;
        return;
    }
    key.textureKind = kind;
    // A vertex program makes its own coordinates, so no generated source is kept, and its
    // transform count only when projected.
    if (key.program >= 0)
    {
        key.coordinateSource = 0;
        if (!key.projected)
            key.transformCount = 0;
        return;
    }
    // A pass's transform on a non-cube texture is replaced by a matrix that negates the first two
    // coordinates, whatever the pass gave.
    if (state.hasTextureTransform && kind != kStageTextureCube)
    {
        static constexpr float kHalfTurn[16] = {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        std::copy(std::begin(kHalfTurn), std::end(kHalfTurn), state.textureTransform);
    }
}

// Each pass starts from these, not from the pass before. The blend factors here (one, zero) differ
// from cPipelineKey's defaults. vertexColour, textured, fog, topologyClass, program and
// fixedColour are left alone: drawStateFor and finishPassState set those.
void resetPassStates(cDrawState& state)
{
    state.depthTest = true;
    state.depthWrite = true;
    state.depthCompare = 4;
    state.cull = eCullFaces::Back;
    state.key.wireframe = false;
    state.key.blend = false;
    state.key.sourceBlend = 2; // one
    state.key.destBlend = 1;   // zero
    state.key.blendOp = 1;
    state.key.colourWrite = 0xF;
    state.key.alphaTest = 0;
    state.key.factorAlpha = 0;
    state.alphaReference = 0;
    state.textureFactor = 0xFFFFFFFF;
    state.factorColour = false;
    state.key.textureKind = 0;
    state.key.coordinateSource = 0;
    state.key.transformCount = 0;
    state.key.projected = false;
    state.key.stageColour = 0;
    static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::copy(std::begin(kIdentity), std::end(kIdentity), state.textureTransform);
    state.hasTextureTransform = false;
    state.coordinateSet = 0;
    state.stencil = false;
    state.stencilCompare = kCompareAlways;
    state.stencilFail = state.stencilDepthFail = state.stencilPass = 1;
    state.stencilReference = 0;
    state.stencilMask = state.stencilWriteMask = 0xFFFFFFFF;
}

// Records are applied in file order, so a later record for the same state overwrites an earlier
// one; the stage-0 operations are folded into the key only after the last record.
void applyPass(const cPassDX8& pass, const cDwordLookup& dwords, cDrawState& state,
               std::string& baseTexture, const cMatrixLookup& matrices)
{
    resetPassStates(state);
    baseTexture.clear();
    cAlphaTest alpha;
    cStageAlpha stage, stageColour;
    for (const cStateRecord& record : pass.records)
    {
        // Texture parameters of stages other than 0 are ignored, and of several for stage 0 the
        // last wins.
        if (record.kind == kTextureParameter)
        {
            if (record.index == 0)
                baseTexture = record.name();
            continue;
        }
        if (record.index == 0 && (record.kind == kTextureTransform ||
                                  (isParameterKind(record.kind) &&
                                   valueKindOf(record.kind) == kTextureTransform)))
        {
            // A fixed matrix is taken as written; a named one only when matrices resolves it,
            // otherwise the record changes nothing.
            if (record.kind == kTextureTransform)
            {
                for (int i = 0; i < 16; ++i)
                    state.textureTransform[i] = record.real(i);
                state.hasTextureTransform = true;
            }
            else if (matrices && matrices(record.name(), state.textureTransform))
            {
                state.hasTextureTransform = true;
            }
            continue;
        }
        uint32_t value = record.number();
        const bool named = isParameterKind(record.kind);
        // A named value that cannot be resolved skips the record, so the state keeps its reset or
        // earlier value.
        if (named && !(dwords && dwords(record.name(), value)))
            continue;
        const int32_t kind = named ? valueKindOf(record.kind) : record.kind;
        if (kind == kRenderStateNumber)
        {
            setRenderState(record.state, value, state, alpha);
        }
        else if (kind == kTextureStateNumber && record.index == 0)
        {
            setStageState(record.state, value, stage, stageColour, state);
        }
    }
    // A test comparing with always is stored as 0, the same as no test, so both share one key.
    state.key.alphaTest = alpha.enabled && alpha.compare != kCompareAlways ? alpha.compare : 0;
    state.key.factorAlpha = stage.factorAlpha();
    // Only a colour operation that selects the factor alone sets factorColour; modulating by it
    // gives 2 and leaves it false.
    state.factorColour = stageColour.factorAlpha() == 1;
    state.key.stageColour = stageColour.stageColour();
    // With the dot product the vertex colour is dropped: e.g. factor 0xFF8000FF gives fixedColour
    // {0.502, 0, 1, 1}.
    if (state.key.stageColour == 2)
    {
        // The product's other vector is the texture factor: the pass draws in its colour.
        state.key.vertexColour = false;
        for (int c = 0; c < 4; ++c)
        {
            const int shift = c == 3 ? 24 : 16 - 8 * c; // ARGB
            state.fixedColour[c] = float((state.textureFactor >> shift) & 0xFF) / 255.0f;
        }
    }
}

} // namespace qelt::dx8
