// The effect step of the OpenGL renderer as one fixed-function pass per effect: the material's
// base texture modulated by the vertex colour (or the effect's fixed colour), blended for the
// blended class. It stands until the effect interpreter takes this file's place.
#include "plugins/gl/effect_pass.h"

#include "plugins/gl/renderer_gl.h"
#include "plugins/gl/texture_manager_gl.h"
#include "render/effect_table.h"
#include "render/render_material.h"

#include <chrono>

namespace qelt::gl
{

struct cEffectSet
{
    bool valid[kEffectCount] = {};
    bool used[kEffectCount] = {};
    // The draw under way.
    int effect = -1;
    const cTextureHandle* texture = nullptr; // not owned: the material's, for this draw
    float colour[4] = {1, 1, 1, 1};
    bool blended = false;
};

namespace
{
float channel(uint32_t argb, int shift)
{
    return float((argb >> shift) & 0xFF) / 255.0f;
}
} // namespace

cEffectSet* createEffects(cRendererGL& renderer)
{
    auto* effects = new cEffectSet;
    for (int id = 0; id < kEffectCount; ++id)
    {
        // Vertex-program effects need the vertex programs; the rest runs on the fixed pipeline.
        effects->valid[id] = kEffectTable[id].shaderKind != kShaderVertexProgram ||
                             renderer.caps().arbVertexProgram;
        renderer.logf("Effect %d uses Technique %s\n", id, "FixedFunction");
    }
    return effects;
}

void destroyEffects(cRendererGL&, cEffectSet* effects)
{
    delete effects;
}

bool isEffectValid(const cEffectSet* effects, int effect)
{
    return effects && effect >= 0 && effect < kEffectCount && effects->valid[effect];
}

bool wasEffectUsed(const cEffectSet* effects, int effect)
{
    return effects && effect >= 0 && effect < kEffectCount && effects->used[effect];
}

int beginEffect(cRendererGL& renderer, cEffectSet* effects, cRenderMaterial& material,
                const cRenderContext*)
{
    if (!effects || material.effect >= uint32_t(kEffectCount))
        return 0;
    const int id = int(material.effect);
    effects->used[id] = true;
    effects->effect = id;
    effects->texture = nullptr;
    effects->colour[0] = effects->colour[1] = effects->colour[2] = effects->colour[3] = 1.0f;
    effects->blended = kEffectTable[id].effectClass == kEffectClassBlended;

    // The base texture, else the first texture that has a handle.
    for (const auto& [name, texture] : material.textures)
    {
        if (!texture.handle)
            continue;
        if (name == "tBAS" || !effects->texture)
            effects->texture = texture.handle.get();
    }
    if (const auto fixed = material.dwords.find("dFIX"); fixed != material.dwords.end())
    {
        effects->colour[0] = channel(fixed->second, 16);
        effects->colour[1] = channel(fixed->second, 8);
        effects->colour[2] = channel(fixed->second, 0);
        effects->colour[3] = channel(fixed->second, 24);
    }
    if (const auto opacity = material.dwords.find("dOPC"); opacity != material.dwords.end())
        effects->colour[3] = channel(opacity->second, 24);
    return 1;
}

void beginPass(cRendererGL& renderer, cEffectSet* effects, int pass, cPassArrays& arrays)
{
    const uint32_t format = kEffectTable[effects->effect].vertexFormat;
    auto* textures = static_cast<cTextureManagerGL*>(renderer.textureManager());
    if (effects->texture && (format & eVertexTex0) != 0 && textures)
    {
        // Video textures show the frame of the time since they started.
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        const cTextureEntryGL* entry = textures->entryOf(effects->texture);
        const double seconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(now).count() * 0.001;
        const int64_t timeMs = entry ? int64_t((seconds - entry->aviStartTime) * 1000.0) : 0;
        textures->bind(0, effects->texture, timeMs);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glEnable(GL_TEXTURE_2D);
        arrays.texCoordSet[0] = 0;
    }
    else if (textures)
    {
        textures->bind(0, nullptr, 0);
    }
    for (int c = 0; c < 4; ++c)
        arrays.colour[c] = effects->colour[c];
    glDisable(GL_LIGHTING);
    if (effects->blended)
    {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    else
    {
        glDisable(GL_BLEND);
    }
}

void endEffect(cRendererGL&, cEffectSet* effects)
{
    if (effects)
        effects->texture = nullptr;
}

} // namespace qelt::gl
