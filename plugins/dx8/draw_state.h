// What a draw asks of the device, worked out from the effect, the material and the vertex
// buffer, free of any device type: the shader variant, the blend, fill and depth states and the
// colour used when the vertices carry none.
#pragma once

#include <cstdint>

namespace qelt
{
class cRenderMaterial;
}

namespace qelt::dx8
{

// The part of the state that selects a pipeline; equal keys share one.
struct cPipelineKey
{
    bool vertexColour = false; // the colour comes from the vertices, else from fixedColour
    bool textured = false;     // the base texture multiplies the colour
    bool fog = false;
    bool blend = false;        // alpha blending over what is drawn
    bool wireframe = false;
    int topologyClass = 2;     // 0 points, 1 lines, 2 triangles

    uint32_t packed() const
    {
        return uint32_t(vertexColour) | uint32_t(textured) << 1 | uint32_t(fog) << 2 |
               uint32_t(blend) << 3 | uint32_t(wireframe) << 4 | uint32_t(topologyClass) << 5;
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
    eCullFaces cull = eCullFaces::Back;
    bool cullClockwise = false; // a mirroring transform turns the faces that are culled
    float fixedColour[4] = {1, 1, 1, 1};
};

// The state for drawing with material's effect from a buffer holding the components of
// bufferFormat. mirrored: det(world) x det(view) is negative. hasTexture: the material's base
// texture is loaded.
cDrawState drawStateFor(const cRenderMaterial& material, uint32_t bufferFormat, bool mirrored,
                        bool hasTexture, bool fogEnabled);

// The topology class of a batch type (0 points, 1 lines, 2 triangles); -1 for no type.
int topologyClassOf(int batchType);

} // namespace qelt::dx8
