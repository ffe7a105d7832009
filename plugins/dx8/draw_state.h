// What a draw asks of the device, worked out from the effect, the material and the vertex
// buffer, free of any device type: the shader variant, the blend, fill, depth and stencil states
// and the colour used when the vertices carry none.
#pragma once

#include <cstdint>

namespace qelt
{
class cRenderMaterial;
}

namespace qelt::dx8
{

// The part of the state that selects a pipeline; equal keys share one. Blend factors, blend
// operation and compare functions keep the effect files' numbering.
struct cPipelineKey
{
    bool vertexColour = false; // the colour comes from the vertices, else from fixedColour
    bool textured = false;     // the base texture multiplies the colour
    bool fog = false;
    bool blend = false;        // blending over what is drawn
    bool wireframe = false;
    int topologyClass = 2;     // 0 points, 1 lines, 2 triangles
    uint8_t sourceBlend = 5;   // source alpha
    uint8_t destBlend = 6;     // one minus source alpha
    uint8_t blendOp = 1;       // add
    uint8_t colourWrite = 0xF; // red, green, blue, alpha bits
    uint8_t alphaTest = 0;     // the compare function of the alpha test, 0 for none
    uint8_t factorAlpha = 0;   // stage 0's alpha: 0 as drawn, 1 the texture factor's, 2 times it
    int16_t program = -1;      // the compiled vertex program drawn, -1 for the shader pair's
    // Stage 0's texture and its coordinates: what it samples, where its coordinates come from,
    // how many of them the texture transform keeps (0 for no transform), whether they are
    // divided by the last one, how it makes the colour.
    uint8_t textureKind = 0;      // 0 2D, 1 cube, 2 volume (pass_state.h's eStageTexture)
    uint8_t coordinateSource = 0; // 0 vertices'; camera-space 1 normal, 2 position, 3 reflection
    uint8_t transformCount = 0;   // 0 .. 4
    bool projected = false;
    uint8_t stageColour = 0;      // 0 texture times colour, 1 the texture's, 2 dot3 with the factor

    uint64_t packed() const
    {
        return uint64_t(textureKind & 3) << 48 | uint64_t(coordinateSource & 3) << 50 |
               uint64_t(transformCount & 7) << 52 | uint64_t(projected) << 55 |
               uint64_t(stageColour & 3) << 56 | uint64_t(uint16_t(program + 1)) << 32 |
               uint32_t(vertexColour) | uint32_t(textured) << 1 | uint32_t(fog) << 2 |
               uint32_t(blend) << 3 | uint32_t(wireframe) << 4 | uint32_t(topologyClass & 3) << 5 |
               uint32_t(sourceBlend & 15) << 7 | uint32_t(destBlend & 15) << 11 |
               uint32_t(blendOp & 7) << 15 | uint32_t(colourWrite & 15) << 18 |
               uint32_t(alphaTest & 15) << 22 | uint32_t(factorAlpha & 3) << 26;
    }
};

// Which faces a draw culls, named by the faces a scene stores (clockwise on the screen).
enum class eCullFaces
{
    None,
    Back,  // counter-clockwise ones: the usual culling
    Front, // the stored faces themselves, so only the back faces show (silhouettes)
};

struct cDrawState
{
    cPipelineKey key;
    bool depthTest = true;  // compared less-or-equal against what is drawn
    bool depthWrite = true;
    eCullFaces cull = eCullFaces::Back; // as on the screen: mirroring is in the parameters
    float fixedColour[4] = {1, 1, 1, 1};
    uint8_t depthCompare = 4; // less or equal
    uint8_t alphaReference = 0;
    uint32_t textureFactor = 0xFFFFFFFF; // ARGB
    bool factorColour = false; // stage 0's colour is the texture factor's, selected alone
    // Stage 0's texture transform for row vectors, and whether the pass gives one.
    float textureTransform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    bool hasTextureTransform = false;
    int coordinateSet = 0; // the vertices' coordinate set stage 0 reads: 0 or 1
    // The stencil test, its operations (keep, zero, replace, increment saturating, decrement
    // saturating, invert, increment, decrement as 1 .. 8), reference and masks.
    bool stencil = false;
    uint8_t stencilCompare = 8; // always
    uint8_t stencilFail = 1, stencilDepthFail = 1, stencilPass = 1;
    uint32_t stencilReference = 0, stencilMask = 0xFFFFFFFF, stencilWriteMask = 0xFFFFFFFF;
};

// The shader choice for drawing with material's effect from a buffer holding the components of
// bufferFormat, the other states at their defaults. hasTexture: the material's base texture is
// loaded.
cDrawState drawStateFor(const cRenderMaterial& material, uint32_t bufferFormat, bool hasTexture,
                        bool fogEnabled);

// The topology class of a batch type (0 points, 1 lines, 2 triangles); -1 for no type.
int topologyClassOf(int batchType);

} // namespace qelt::dx8
