// The effect step of the OpenGL renderer through the effect interpreter: one effect record per
// effect id built from the built-in files, the material's and the renderer's parameters handed
// over by name at every draw, the chosen technique's passes run in turn.
#include "plugins/gl/effect/cube_conventions.h"
#include "plugins/gl/effect/effect_files.h"
#include "plugins/gl/effect/effect_gl.h"
#include "plugins/gl/effect/effect_log.h"
#include "plugins/gl/effect_pass.h"
#include "plugins/gl/gl_device.h"
#include "render/effect_table.h"
#include "render/render_context.h"
#include "render/render_material.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace qelt::gl
{

// One record per effect id, made by createEffects and freed by destroyEffects; current is set by
// beginEffect, used by beginPass and cleared by endEffect.
struct cEffectSet
{
    // Indexed by effect id; createEffects fills every slot even when a build fails, so whether an
    // effect can draw is its own valid flag and chosen technique.
    std::unique_ptr<cEffectGL> effects[kEffectCount];
    cEffectGL* current = nullptr; // the effect of the draw under way
    // Reset at every beginEffect and set only when a flash effect's material hands over "mTX0";
    // beginPass reads it to switch on coordinate generation for unit 0.
    bool objectLinear = false;    // the flash effects' "mTX0": positions as coordinates
    GLuint normalisationCube = 0; // "tCNM" and "tCN2", made with the effects; 0 without cubes
};

namespace
{

// The device whose effects are being built or drawn routes their debug lines to its log.
cGlDevice* gLogDevice = nullptr;

// Writes nothing once destroyEffects has cleared the routed device.
void deviceDebug(const char* text)
{
    if (gLogDevice)
        gLogDevice->debug("%s", text);
}

// Determinant of the upper-left 3x3 of a 16-float matrix; its sign tells whether the transform
// flips handedness, e.g. identity gives 1 and a scale of -1 on x gives -1.
float determinant3(const float* m)
{
    return m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
           m[2] * (m[4] * m[9] - m[5] * m[8]);
}

// Hands over the four rows of the transpose of m (the columns of m) as "<prefix>0".."3".
void setRows(cEffectGL& effect, const char* prefix, const float* m)
{
    // A three-letter prefix, one digit and the terminator take 5 bytes, so the names built here
    // fit.
    char name[8];
    for (int i = 0; i < 4; ++i)
    {
        std::snprintf(name, sizeof name, "%s%d", prefix, i);
        // Row i gathers elements i, 4+i, 8+i and 12+i; for i = 1 that is m[1], m[5], m[9], m[13].
        const float row[4] = {m[i], m[4 + i], m[8 + i], m[12 + i]};
        effect.setFloats(name, row, 4);
    }
}

// The normalisation cube map (cube_conventions.h).
GLuint makeNormalisationCube(cGlDevice& device)
{
    constexpr int kSide = kNormalisationCubeSide;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    // Bound through the state cache so the cache matches GL; the face uploads below go to this
    // bound cube.
    device.state().bindTexture(0, GL_TEXTURE_CUBE_MAP, texture);
    std::vector<uint8_t> texels(kSide * kSide * 3);
    for (int face = 0; face < 6; ++face)
    {
        // Every face reuses the one buffer, which is uploaded before the next face overwrites it.
        normalisationCubeFace(face, texels.data());
        // The face index added to the +X target walks GL's face order +X, -X, +Y, -Y, +Z, -Z.
        glTexImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, GL_RGB8, kSide, kSide, 0,
                     GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    }
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Hands unit 0 back to the 2D target with no texture, so the cube is not left as the cached
    // binding.
    device.state().bindTexture(0, GL_TEXTURE_2D, 0);
    return texture;
}

void setRendererParameters(cGlDevice& device, const cFrameTransformsGL& frame, cEffectGL& effect)
{
    const cMatrix4f& world = *frame.world;
    const float* view = frame.view->m;
    const cMatrix4f& projection = *frame.projection;
    // Mirrored when exactly one of world and view flips handedness; when both flip, the negative
    // signs cancel.
    const bool mirrored = determinant3(world.m) * determinant3(view) < 0;
    // In Direct3D numbering 2 culls clockwise and 3 counter-clockwise, so a mirrored transform
    // swaps the two values.
    effect.setDword("dCullCCW", mirrored ? 2 : 3);
    effect.setDword("dCullCW", mirrored ? 3 : 2);
    // Row-vector order: world, then view, then projection, multiplied left to right.
    const cMatrix4f modelview = world * *frame.view;
    const cMatrix4f total = modelview * projection;
    setRows(effect, "mWV", modelview.m);
    setRows(effect, "mPR", projection.m);
    setRows(effect, "mTO", total.m);
    effect.setFloats("vFOG", frame.fog, 4);
    // Without cube maps these three parameters are not handed over.
    if (device.caps().cubeMap)
    {
        // One convention on every renderer (cube_conventions.h).
        float environment[16];
        environmentMatrix(view, environment);
        effect.setFloats("mENV", environment, 16);
        effect.setFloats("mCMI", kCubeIdentityMatrix, 16);
        effect.setFloats("mCNM", kCubeNormalsMatrix, 16);
    }
}

} // namespace

cEffectSet* createEffects(cGlDevice& device)
{
    gLogDevice = &device;
    // Debug lines go to this device's log; the null message-box member keeps the platform default.
    setEffectLogHooks({deviceDebug, nullptr});
    auto* set = new cEffectSet;
    // normalisationCube stays 0 without cube maps, and beginEffect then skips "tCNM" and "tCN2".
    if (device.caps().cubeMap)
        set->normalisationCube = makeNormalisationCube(device);
    for (int id = 0; id < kEffectCount; ++id)
    {
        set->effects[id] = std::make_unique<cEffectGL>(device, id);
        cEffectGL& effect = *set->effects[id];
        if (!effect.build(kEffectFiles[id].data, kEffectFiles[id].size, kEffectFiles[id].fileName))
            device.logf("Effect %d could not be read\n", id);
        else
            device.logf("Effect %d uses Technique %s\n", id, effect.technique()->name().c_str());
    }
    // Building effects can change GL state, so the default state is restored before the first
    // draw.
    endEffectState(device);
    return set;
}

void destroyEffects(cGlDevice& device, cEffectSet* effects)
{
    // A null set is allowed; the cube texture is deleted before the record that names it.
    if (effects && effects->normalisationCube != 0)
        device.deleteTexture(effects->normalisationCube);
    delete effects;
    // The hooks are reset only when this device is the routed one, so tearing down another
    // device's set leaves the routing alone.
    if (gLogDevice == &device)
    {
        gLogDevice = nullptr;
        setEffectLogHooks({});
    }
}

bool isEffectValid(const cEffectSet* effects, int effect)
{
    return effects && effect >= 0 && effect < kEffectCount && effects->effects[effect] &&
           effects->effects[effect]->valid();
}

bool wasEffectUsed(const cEffectSet* effects, int effect)
{
    return effects && effect >= 0 && effect < kEffectCount && effects->effects[effect] &&
           effects->effects[effect]->used();
}

int beginEffect(cGlDevice& device, const cFrameTransformsGL& frame, cEffectSet* effects,
                cRenderMaterial& material, const cRenderContext* context)
{
    // material.effect is unsigned, so one comparison rejects every out-of-range id; 0 passes means
    // the caller draws nothing.
    if (!effects || material.effect >= uint32_t(kEffectCount) || !effects->effects[material.effect])
        return 0;
    cEffectGL& effect = *effects->effects[material.effect];
    if (!effect.technique())
        return 0;
    effect.markUsed();
    // Without a context the time is 0.
    effect.setTime(context != nullptr ? context->time : 0);
    effects->current = &effect;
    const int id = effect.id();
    // Ids 12, 13, 31 and 32 are treated as the flash effects.
    const bool flash = id == 12 || id == 13 || id == 31 || id == 32;
    effects->objectLinear = false;
    // Material parameters go first and the renderer's last, so a renderer name also set by the
    // material ends with the renderer's value; names the effect does not use are ignored by the
    // setters.
    for (const auto& [name, texture] : material.textures)
        effect.setTexture(name, texture.handle.get());
    for (const auto& [name, value] : material.dwords)
        effect.setDword(name, value);
    for (const auto& [name, value] : material.matrices)
    {
        // The flash effects take their coordinates from the object's positions instead.
        if (flash && name == "mTX0")
        {
            effects->objectLinear = true;
            continue;
        }
        effect.setFloats(name, value.data(), 16);
    }
    for (const auto& [name, value] : material.vectors)
        effect.setFloats(name, value.data(), 4);
    setRendererParameters(device, frame, effect);
    if (effects->normalisationCube != 0)
    {
        effect.setCubeTexture("tCNM", effects->normalisationCube);
        effect.setCubeTexture("tCN2", effects->normalisationCube);
    }
    return effect.technique()->passCount();
}

void beginPass(cGlDevice& device, cEffectSet* effects, int pass, cPassArrays& arrays)
{
    cEffectGL* effect = effects ? effects->current : nullptr;
    if (!effect)
        return;
    // A fresh record per pass, so sets and program start at their defaults of -1 and null.
    cPassDraw draw;
    effect->technique()->beginPass(pass, draw);
    for (int unit = 0; unit < cPassArrays::kUnits; ++unit)
        arrays.texCoordSet[unit] = draw.texCoordSet[unit] <= 1 ? draw.texCoordSet[unit] : -1;
    arrays.vertexProgram = draw.program != nullptr;
    arrays.program = draw.program;
    arrays.format = kEffectTable[effect->id()].vertexFormat;
    if (effects->objectLinear)
    {
        // The S plane takes object x and the T plane object y as coordinates.
        static const float kPlaneS[4] = {1, 0, 0, 0};
        static const float kPlaneT[4] = {0, 1, 0, 0};
        // Coordinate generation is per texture unit, so unit 0 is made active first.
        device.state().activeUnit(0);
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
        glTexGenfv(GL_S, GL_OBJECT_PLANE, kPlaneS);
        glTexGenfv(GL_T, GL_OBJECT_PLANE, kPlaneT);
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        // Unit 0's coordinates are generated, so no coordinate array is fed to it.
        arrays.texCoordSet[0] = -1;
    }
}

void endEffect(cGlDevice& device, cEffectSet* effects)
{
    if (!effects || !effects->current)
        return;
    // Clearing current makes a later beginPass without beginEffect do nothing.
    effects->current->technique()->end();
    effects->current = nullptr;
}

} // namespace qelt::gl
