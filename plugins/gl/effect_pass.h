// The effect step of a draw in the OpenGL renderer: which passes an effect has and the states
// of each. The renderer calls only these functions; effect_fixed.cpp answers them with one
// fixed-function pass per effect until the effect interpreter replaces that file.
#pragma once

#include <cstdint>

namespace qelt
{
class cRenderMaterial;
class cVertexShader;
struct cRenderContext;
} // namespace qelt

namespace qelt::gl
{

class cRendererGL;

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
cEffectSet* createEffects(cRendererGL& renderer);
// Drops the GL objects of the effects and the records.
void destroyEffects(cRendererGL& renderer, cEffectSet* effects);
// True when the effect can be drawn on this device.
bool isEffectValid(const cEffectSet* effects, int effect);
// Whether the effect was ever drawn.
bool wasEffectUsed(const cEffectSet* effects, int effect);

// Starts the material's effect for a draw and hands it the material's parameters; the number of
// passes, 0 when there is nothing to draw.
int beginEffect(cRendererGL& renderer, cEffectSet* effects, cRenderMaterial& material,
                const cRenderContext* context);
// Sets the states of one pass (textures bound on their units through the state cache).
void beginPass(cRendererGL& renderer, cEffectSet* effects, int pass, cPassArrays& arrays);
// Ends the effect started by beginEffect.
void endEffect(cRendererGL& renderer, cEffectSet* effects);

} // namespace qelt::gl
