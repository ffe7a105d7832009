// The effect step of a draw in the OpenGL renderer: which passes an effect has and the states
// of each. The renderer calls only these functions; effect/effect_set_gl.cpp answers them
// through the effect interpreter.
#pragma once

#include "core/matrix.h"

#include <cstdint>

namespace qelt
{
class cRenderMaterial;
class cVertexShader;
struct cRenderContext;
} // namespace qelt

namespace qelt::gl
{

class cGlDevice;

// The frame's matrices (row-vector layout) and the fog vector of setFog, handed to the effects at
// the start of every draw. Not owned.
struct cFrameTransformsGL
{
    const cMatrix4f* world = nullptr;
    const cMatrix4f* view = nullptr;
    const cMatrix4f* projection = nullptr;
    const float* fog = nullptr;
};

// The effects of one renderer; defined by the file that implements this step.
struct cEffectSet;

// What a pass asks of the arrays of a draw.
struct cPassArrays
{
    static constexpr int kUnits = 8;
    int texCoordSet[kUnits]; // the coordinate set (0 or 1) each unit reads; -1 for none
    float colour[4] = {1, 1, 1, 1}; // the current colour when the arrays carry none
    bool vertexProgram = false;
    // With a vertex program: its stream declaration says which component feeds which
    // attribute; format is the effect's vertex format. Not owned.
    const cVertexShader* program = nullptr;
    uint32_t format = 0;
};

// Builds the 40 effect records once the capabilities are known (logs "Effect %d uses
// Technique %s\n" for each); null when nothing could be built.
cEffectSet* createEffects(cGlDevice& device);
// Drops the GL objects of the effects and the records.
void destroyEffects(cGlDevice& device, cEffectSet* effects);
// True when the effect can be drawn on this device.
bool isEffectValid(const cEffectSet* effects, int effect);
// Whether the effect was ever drawn.
bool wasEffectUsed(const cEffectSet* effects, int effect);

// Starts the material's effect for a draw and hands it the material's parameters; the number of
// passes, 0 when there is nothing to draw.
int beginEffect(cGlDevice& device, const cFrameTransformsGL& frame, cEffectSet* effects,
                cRenderMaterial& material, const cRenderContext* context);
// Sets the states of one pass (textures bound on their units through the state cache).
void beginPass(cGlDevice& device, cEffectSet* effects, int pass, cPassArrays& arrays);
// Ends the effect started by beginEffect.
void endEffect(cGlDevice& device, cEffectSet* effects);

} // namespace qelt::gl
