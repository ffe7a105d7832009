// The OpenGL effect interpreter: effects, techniques and passes read from the built-in effect
// files, their Direct3D-numbered states executed as OpenGL calls, named parameters set per draw.
#include "plugins/gl/effect/effect_gl.h"

#include "plugins/gl/effect/effect_log.h"
#include "plugins/gl/effect/vertex_shader_arb.h"
#include "plugins/gl/effect/vertex_shader_nv.h"
#include "plugins/gl/gl_device.h"
#include "plugins/gl/texture/texture_manager_gl.h"
#include "render/renderer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace qelt::gl
{

namespace
{

// The debug texts of the render states an error names.
const char* renderStateText(int32_t state)
{
    // Names only the states that errors mention; every other number returns null, and the caller
    // then prints the state in hex.
    switch (state)
    {
    case 7: return "D3DRS_ZENABLE";
    case 8: return "D3DRS_FILLMODE";
    case 9: return "D3DRS_SHADEMODE";
    case 14: return "D3DRS_ZWRITEENABLE";
    case 15: return "D3DRS_ALPHATESTENABLE";
    case 19: return "D3DRS_SRCBLEND";
    case 20: return "D3DRS_DESTBLEND";
    case 22: return "D3DRS_CULLMODE";
    case 23: return "D3DRS_ZFUNC";
    case 25: return "D3DRS_ALPHAFUNC";
    case 26: return "D3DRS_DITHERENABLE";
    case 27: return "D3DRS_ALPHABLENDENABLE";
    case 28: return "D3DRS_FOGENABLE";
    case 29: return "D3DRS_SPECULARENABLE";
    case 35: return "D3DRS_FOGTABLEMODE";
    case 48: return "D3DRS_RANGEFOGENABLE";
    case 52: return "D3DRS_STENCILENABLE";
    case 53: return "D3DRS_STENCILFAIL";
    case 54: return "D3DRS_STENCILZFAIL";
    case 55: return "D3DRS_STENCILPASS";
    case 56: return "D3DRS_STENCILFUNC";
    case 137: return "D3DRS_LIGHTING";
    case 141: return "D3DRS_COLORVERTEX";
    case 143: return "D3DRS_NORMALIZENORMALS";
    case 171: return "D3DRS_BLENDOP";
    case 140: return "D3DRS_FOGVERTEXMODE";
    default: return nullptr;
    }
}

// Compare values 1..8 map in order onto OpenGL's eight comparison functions. Anything else gives
// 0, which every caller treats as a refused value.
GLenum compareFunction(uint32_t value)
{
    static const GLenum kFunctions[] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                        GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return value >= 1 && value <= 8 ? kFunctions[value - 1] : 0;
}

// Unpacks a word laid out as alpha, red, green, blue from the high byte down into RGBA floats:
// 0x80FF0000 gives (1, 0, 0, 128/255).
void colourOf(uint32_t argb, float* out)
{
    out[0] = float((argb >> 16) & 0xff) / 255.0f;
    out[1] = float((argb >> 8) & 0xff) / 255.0f;
    out[2] = float(argb & 0xff) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

} // namespace

// ---- pass -------------------------------------------------------------------------------------
cPassGL::cPassGL(cEffectGL& effect, std::string name) : effect_(effect), name_(std::move(name))
{
    effectDebugf("  Pass Create: %s\n", name_.c_str());
}

// list_ stays 0 until the first apply and is also 0 when glGenLists gave no list.
cPassGL::~cPassGL()
{
    if (list_ != 0)
        glDeleteLists(list_, 1);
}

// Every refused state and every failed operation comes through here, so a single refusal marks the
// whole pass invalid and, while techniques are being chosen, rejects its technique.
void cPassGL::error(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    effectDebugf("%s", text);
    valid_ = false;
}

// Splits the records into fixed ones, applied as stored, and parameter ones, whose values arrive
// by name for each draw; each parameter name is also registered with the effect.
void cPassGL::parse(const cPassData& data)
{
    for (const cStateRecord& record : data.records)
    {
        // Negative kinds are dropped as well.
        if (record.kind > kLastKnownKind || record.kind < 0)
            continue; // kinds above 32 are ignored
        cStateRecord stored = record;
        // Real-valued texture states, fixed or parameter, are folded into the number form, so
        // setTextureState receives the payload's bits as a number.
        if (stored.kind == kTextureStateReal)
            stored.kind = kTextureStateNumber;
        if (isParameterKind(stored.kind))
        {
            if (stored.kind == kFirstParameterKind + kTextureStateReal)
                stored.kind = kFirstParameterKind + kTextureStateNumber;
            // Its value starts out unset; the effect's setters or the validation defaults fill it
            // later.
            cParameterRecord parameter;
            parameter.kind = stored.kind;
            parameter.state = stored.state;
            parameter.index = stored.index;
            parameter.name = stored.name();
            parameters_.push_back(parameter);
            // The effect collects names from every technique, but later only the chosen
            // technique's records can be reached by name.
            effect_.addParameter(parameter.name);
        }
        else
            fixed_.push_back(stored);
    }
    // ARB vertex programs are preferred over NV ones, and each block gets its own shader object.
    const cVertexProgramCaps& caps = effect_.programCaps();
    for (const std::vector<uint8_t>& block : data.shaderBlocks)
    {
        std::unique_ptr<cVertexShader> shader;
        if (caps.arbVertexProgram)
            shader = std::make_unique<cVertexShaderARB>(caps);
        else if (caps.nvVertexProgram)
            shader = std::make_unique<cVertexShaderNV>(caps);
        if (!shader)
        {
            // Without vertex programs only a block without code can be drawn.
            cVertexShaderARB probe{cVertexProgramCaps{}};
            // The probe has no capabilities and serves only to learn whether the block holds code;
            // a block with code, or one that fails to parse, makes the pass invalid and is then
            // dropped.
            probe.parseTokens(block.data(), block.size());
            if (probe.needsProgram() || !probe.valid())
                valid_ = false;
            continue;
        }
        // When vertex programs are available every block is kept, even one that fails to parse;
        // apply marks the pass invalid for it later.
        shader->parse(block.data(), block.size());
        shaders_.push_back(std::move(shader));
    }
}

// Forgets what the last execution gathered. -1 marks a half or stage value this execution has not
// set, and flushPending acts only on values of 0 and up.
void cPassGL::resetExecution()
{
    srcBlend_ = destBlend_ = alphaFunc_ = alphaRef_ = -1;
    stencilFunc_ = stencilRef_ = stencilMask_ = -1;
    stencilOps_[0] = stencilOps_[1] = stencilOps_[2] = -1;
    textureFactor_ = -1;
    for (cStage& stage : stages_)
        stage = cStage();
    disableFrom_ = -1;
    cleanupStage_ = -1;
}

// Runs the pass for one draw. It binds the first compiled vertex program and replays the compiled
// render states. It then resolves the split states, the parameter values and the texture stages,
// and last hands the collected pass state to the device's state cache.
void cPassGL::apply(cPassDraw& draw)
{
    draw_ = &draw;
    draw.program = nullptr;
    cGlDevice& device = effect_.device();
    // A shader that failed to parse, or that needs a program which was not compiled, makes the
    // pass invalid; the pass still runs.
    for (const std::unique_ptr<cVertexShader>& shader : shaders_)
        if (!shader->valid() || (shader->needsProgram() && !shader->compiled()))
            valid_ = false;
    // Only the first shader is bound and reported to the draw; without one, ARB vertex-program
    // mode is switched off so that a program from an earlier pass does not stay active.
    if (!shaders_.empty() && shaders_[0]->compiled())
    {
        shaders_[0]->bind();
        draw.program = shaders_[0].get();
    }
    else if (device.caps().arbVertexProgram)
        glDisable(GL_VERTEX_PROGRAM_ARB);
    // Clears the halves before compiling, so values from an earlier execution cannot mix into the
    // list build.
    resetExecution();
    // The fixed states that never differ per execution go into the display list, made once.
    if (!compiled_)
    {
        compiled_ = true;
        list_ = glGenLists(1);
        compiling_ = true;
        // The pass state stays out of the list: it goes through the state cache, which must
        // know what GL has.
        state_ = cPassState();
        if (list_ != 0)
            glNewList(list_, GL_COMPILE);
        // Only plain render-state numbers are compiled. Their direct GL calls are recorded, while
        // blend, alpha, stencil and texture-factor values only reach the pending halves, and flags
        // only reach state_.
        for (const cStateRecord& record : fixed_)
            if (record.kind == kRenderStateNumber)
                setRenderState(record.state, record.number());
        if (list_ != 0)
            glEndList();
        compiling_ = false;
        // Keeps the flags the fixed render states set, so each execution can restore them; the
        // list itself holds none of them.
        fixedState_ = state_;
    }
    // Everything else is decided at every execution: the split halves of the fixed records
    // meet the parameters' halves, the stage table is filled from both.
    device.state().activeUnit(0);
    if (list_ != 0)
        glCallList(list_);
    state_ = fixedState_;
    // The halves set while compiling were only pending, so they are cleared here and set again
    // below.
    resetExecution();
    for (const cStateRecord& record : fixed_)
    {
        cParameterValue value;
        value.hasValue = true;
        // Copies as many payload words as the kind uses: 16 for a matrix, 4 for a vector, 1 for a
        // scalar, none for anything else.
        const int words = stateValueWords(record.kind);
        for (int i = 0; i < words; ++i)
            value.floats[i] = record.real(i);
        value.dword = record.number();
        if (record.kind == kRenderStateNumber)
        {
            // Only the halves: the rest came from the list.
            const int32_t s = record.state;
            // States 19 and 20 (blend factors), 24 and 25 (alpha reference and function), 53 to 58
            // (stencil) and 60 (texture factor) only store pending values, and compilation cleared
            // those; every other render state is already in the list.
            if (s == 19 || s == 20 || s == 24 || s == 25 || (s >= 53 && s <= 58) || s == 60)
                setRenderState(s, record.number());
            continue;
        }
        // Fixed records pass an empty name, so the dBLN case applies only to parameters.
        applyRecord(record.kind, record.state, record.index, value, std::string());
    }
    // A parameter with no value, set neither by a caller nor by the validation defaults, is
    // skipped.
    for (const cParameterRecord& parameter : parameters_)
        if (parameter.value.hasValue)
            applyRecord(parameter.kind, parameter.state, parameter.index, parameter.value,
                        parameter.name);
    // The order matters. The pending halves meet only after every record and parameter has been
    // seen, the stages are built last from the complete table, and unit 0 is made active again
    // before the flags go to the cache.
    flushPending();
    flushStages();
    device.state().activeUnit(0);
    device.state().applyPassState(state_);
}

// A parameter kind (16 plus the value kind) shares the handling of its fixed kind; only the source
// of the value differs.
void cPassGL::applyRecord(int32_t kind, int32_t state, int32_t index,
                          const cParameterValue& value, const std::string& name)
{
    cGlDevice& device = effect_.device();
    switch (kind)
    {
    case kRenderStateNumber:
    case kFirstParameterKind + kRenderStateNumber:
        setRenderState(state, value.dword);
        return;
    case kTextureStateNumber:
    case kFirstParameterKind + kTextureStateNumber:
        // For dBLN the record's state is ignored and the value is a stage operation: with index 1,
        // both operations of stage 1 receive the value and stages from 2 on are switched off.
        if (name == "dBLN")
        {
            // The operation of its stage in colour and alpha; the stage after it is switched off.
            setTextureState(1, index, value.dword);
            setTextureState(4, index, value.dword);
            disableFrom_ = index + 1;
            return;
        }
        setTextureState(state, index, value.dword);
        return;
    case kVertexShaderConstant:
    case kFirstParameterKind + kVertexShaderConstant:
        // Constants are loaded only for ARB programs and only when this pass bound one; otherwise
        // the record is dropped without an error.
        if (device.caps().arbVertexProgram && draw_ && draw_->program)
            glProgramLocalParameter4fvARB(GL_VERTEX_PROGRAM_ARB, GLuint(index), value.floats);
        return;
    case kProjectionTransform:
    case kFirstParameterKind + kProjectionTransform:
        // The projection goes into its own matrix stack, and modelview is made current again
        // because the other transform records load into it.
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(value.floats);
        glMatrixMode(GL_MODELVIEW);
        return;
    case kViewTransform:
    case kFirstParameterKind + kViewTransform:
        // The view replaces the whole modelview matrix; no world matrix is combined with it here.
        glLoadMatrixf(value.floats);
        return;
    case kWorldTransform:
    case kFirstParameterKind + kWorldTransform:
        device.state().activeUnit(index);
        glLoadMatrixf(value.floats);
        return;
    case kTextureTransform:
    case kFirstParameterKind + kTextureTransform:
        // The matrix is only noted here; flushStages loads it once the stage's target and
        // coordinates are known.
        stages_[index].transform = value.floats;
        return;
    case kTextureParameter:
        // For a texture parameter the record's state field is the stage, which the file reader
        // checked against the stage limit.
        bindTexture(state, value);
        return;
    case kRenderStateReal:
    case kFirstParameterKind + kRenderStateReal:
        // Every kind the interpreter does not carry out marks the pass invalid through error.
        return error("\t\terror : setRenderStateReal\n");
    case kMaterialStateNumber:
    case kFirstParameterKind + kMaterialStateNumber:
        return error("\t\terror : setMaterialStateNumber\n");
    case kMaterialStateReal:
    case kFirstParameterKind + kMaterialStateReal:
        return error("\t\terror : setMaterialStateReal\n");
    case kMaterialStateVector:
    case kFirstParameterKind + kMaterialStateVector:
        return error("\t\terror : setMaterialStateVector\n");
    case kLightingStateNumber:
    case kFirstParameterKind + kLightingStateNumber:
        return error("\t\terror : setLightingStateNumber\n");
    case kLightingStateReal:
    case kFirstParameterKind + kLightingStateReal:
        return error("\t\terror : setLightingStateReal\n");
    case kLightingStateVector:
    case kFirstParameterKind + kLightingStateVector:
        return error("\t\terror : setLightingStateVector\n");
    case kFirstParameterKind + kPixelShaderConstant:
        return error("\t\terror : setPixelShaderConst\n");
    default:
        return; // pixel-shader constants of the fixed pipeline: nothing
    }
}

// ---- render states ----------------------------------------------------------------------------
void cPassGL::setRenderState(int32_t state, uint32_t value)
{
    // An accepted value either changes a flag in state_, stores a pending half for flushPending,
    // or issues its GL call at once. An out-of-range value goes through bad, which names the state
    // when renderStateText knows it.
    const cGlCapabilities& caps = effect_.device().caps();
    const char* text = renderStateText(state);
    auto bad = [&]
    {
        if (text)
            error("\t\terror : %s\n", text);
        else
            error("\t\terror : state %x value %x\n", unsigned(state), value);
    };
    switch (state)
    {
    case 7:
        // Like the other on/off states, this one accepts only 0 or 1.
        return value <= 1 ? state_.flag(cPassState::kDepthTest, value == 1) : bad();
    case 8:
    {
        static const GLenum kModes[] = {GL_POINT, GL_LINE, GL_FILL};
        // Fill values 1, 2 and 3 become points, lines and filled polygons, for both faces.
        return value >= 1 && value <= 3 ? glPolygonMode(GL_FRONT_AND_BACK, kModes[value - 1])
                                        : bad();
    }
    case 9:
        // Value 1 gives flat shading; 2 and 3 both give smooth shading, the only other model
        // OpenGL has.
        return value >= 1 && value <= 3 ? glShadeModel(value == 1 ? GL_FLAT : GL_SMOOTH) : bad();
    case 14:
        return value <= 1 ? state_.flag(cPassState::kDepthWrite, value == 1) : bad();
    case 15:
        return value <= 1 ? state_.flag(cPassState::kAlphaTest, value == 1) : bad();
    case 19:
    case 20:
    {
        // Values 1..11 are the plain factors and 0x8001..0x8004 the four constant-colour ones,
        // which need blend-colour support. An accepted value is only stored as a pending half: the
        // blend is set in flushPending once both source and destination are known.
        const bool constant = value >= 0x8001 && value <= 0x8004;
        if (!((value >= 1 && value <= 11) || constant))
            return bad();
        if (constant && !caps.blendColour)
        {
            static const char* const kNames[] = {"CONSTANTCOLOR", "INVCONSTANTCOLOR",
                                                 "CONSTANTALPHA", "INVCONSTANTALPHA"};
            return error("\t\terror : %s : %s requires GL_EXT_blend_color\n", text,
                         kNames[value - 0x8001]);
        }
        (state == 19 ? srcBlend_ : destBlend_) = value;
        return;
    }
    case 22:
        if (value == 1)
            return state_.flag(cPassState::kCullFace, false);
        if (value != 2 && value != 3)
            return bad();
        // The device culls front faces, so the faces the mode names are made the front: 2 culls
        // clockwise faces, 3 counter-clockwise ones (scenes store their faces clockwise).
        state_.flag(cPassState::kCullFace, true);
        state_.flag(cPassState::kFrontCounterClockwise, value == 3);
        return;
    case 23:
        // compareFunction gives 0 for an invalid value, which routes the call to bad().
        return compareFunction(value) ? state_.depthFunction(compareFunction(value)) : bad();
    case 24:
        // Any value is taken as the alpha reference; flushPending scales it.
        alphaRef_ = value;
        return;
    case 25:
        if (!compareFunction(value))
            return bad();
        alphaFunc_ = value;
        return;
    case 26:
        return value <= 1 ? state_.flag(cPassState::kDither, value == 1) : bad();
    case 27:
        return value <= 1 ? state_.flag(cPassState::kBlend, value == 1) : bad();
    case 28:
        return value <= 1 ? state_.flag(cPassState::kFog, value == 1) : bad();
    case 29:
        // Only 0 (specular off) is accepted.
        return value == 0 ? void() : bad();
    case 34:
    {
        float colour[4];
        colourOf(value, colour);
        // Applied at once; for a fixed record the call is recorded in the display list.
        glFogfv(GL_FOG_COLOR, colour);
        return;
    }
    case 35:
    case 140:
    {
        if (value > 3)
            return bad();
        // The table-mode state asks for the nicest fog and the vertex-mode state for the fastest.
        // Value 0 switches fog off, and values 1 to 3 pick exponential, squared exponential and
        // linear fog.
        glHint(GL_FOG_HINT, state == 35 ? GL_NICEST : GL_FASTEST);
        static const GLenum kModes[] = {0, GL_EXP, GL_EXP2, GL_LINEAR};
        if (value == 0)
            state_.flag(cPassState::kFog, false);
        else
            glFogi(GL_FOG_MODE, GLint(kModes[value]));
        return;
    }
    case 47:
        // The one value serves as both factor and units; endEffectState sets the offset back to
        // zero and disables it.
        glPolygonOffset(float(value), float(value));
        glEnable(GL_POLYGON_OFFSET_FILL);
        glEnable(GL_POLYGON_OFFSET_LINE);
        return;
    case 48:
        if (value > 1)
            return bad();
        // Accepted but with no effect beyond the log line.
        effectDebugf("\t\t        D3DRS_RANGEFOGENABLE not supported\n");
        return;
    case 52:
        if (value > 1)
            return bad();
        // Without a stencil buffer the state is accepted and ignored.
        if (caps.hasStencil)
            state_.flag(cPassState::kStencilTest, value == 1);
        return;
    case 53:
    case 54:
    case 55:
        // Operations 1..8 index flushPending's table and are stored at 0, 1, 2 for states 53, 54,
        // 55, which is the fail, depth-fail, pass order that glStencilOp takes.
        if (value < 1 || value > 8)
            return bad();
        if ((value == 4 || value == 5) && !caps.stencilWrap)
            return error("\t\terror : %s = D3DSTENCILOP_%s\n", text,
                         value == 4 ? "INCRSAT" : "DECRSAT");
        stencilOps_[state - 53] = value;
        return;
    case 56:
        if (!compareFunction(value))
            return bad();
        stencilFunc_ = value;
        return;
    case 57:
        // Reference and mask accept any value and only meet the function in flushPending.
        stencilRef_ = value;
        return;
    case 58:
        stencilMask_ = value;
        return;
    case 59:
        // The write mask needs no partner state, so it is set at once.
        if (caps.hasStencil)
            glStencilMask(value);
        return;
    case 60:
        // An ARGB word that flushPending spreads to the places that read a constant colour.
        textureFactor_ = value;
        return;
    case 137:
        return value <= 1 ? state_.flag(cPassState::kLighting, value == 1) : bad();
    case 141:
        // Accepted with no effect.
        return value <= 1 ? void() : bad();
    case 143:
        return value <= 1 ? state_.flag(cPassState::kNormalize, value == 1) : bad();
    case 145:
        return;
    case 171:
        // Only value 1 is accepted; any other value marks the pass invalid.
        return value == 1 ? void() : bad();
    default:
        // Any render state not listed here marks the pass invalid.
        return error("\t\terror : state %x value %x\n", unsigned(state), value);
    }
}

// The halves that meet at execution: set once both (or all three) are known.
void cPassGL::flushPending()
{
    const cGlCapabilities& caps = effect_.device().caps();
    if (srcBlend_ >= 0 && destBlend_ >= 0)
    {
        // Direct3D's 1..11 are the first eleven of the pass state's factors, its constant
        // factors 0x8001..0x8004 the last four.
        auto factor = [](int64_t value) -> uint32_t
        { return value >= 0x8001 ? uint32_t(value - 0x8001 + 11) : uint32_t(value - 1); };
        // Maps onto the pass state's factor numbers: 5 gives 4, and 0x8002 gives 12.
        state_.blend(factor(srcBlend_), factor(destBlend_));
    }
    // The byte reference becomes a fraction: 128 gives 0.5.
    if (alphaFunc_ >= 0 && alphaRef_ >= 0)
        glAlphaFunc(compareFunction(uint32_t(alphaFunc_)), float(alphaRef_) / 256.0f);
    if (caps.hasStencil)
    {
        // Each GL call needs all of its parts set by this pass; a half set alone is dropped.
        if (stencilFunc_ >= 0 && stencilRef_ >= 0 && stencilMask_ >= 0)
            glStencilFunc(compareFunction(uint32_t(stencilFunc_)), GLint(stencilRef_),
                          GLuint(stencilMask_));
        if (stencilOps_[0] >= 0 && stencilOps_[1] >= 0 && stencilOps_[2] >= 0)
        {
            // Direct3D 4 and 5 saturate (OpenGL's GL_INCR, GL_DECR); 7 and 8 wrap.
            static const GLenum kOps[] = {GL_KEEP,          GL_ZERO,          GL_REPLACE,
                                          GL_INCR,          GL_DECR,          GL_INVERT,
                                          GL_INCR_WRAP_EXT, GL_DECR_WRAP_EXT};
            // The stored values are 1-based, so 3 picks GL_REPLACE.
            glStencilOp(kOps[stencilOps_[0] - 1], kOps[stencilOps_[1] - 1],
                        kOps[stencilOps_[2] - 1]);
        }
    }
    if (textureFactor_ >= 0)
    {
        float colour[4];
        colourOf(uint32_t(textureFactor_), colour);
        // The factor goes where this device reads a constant colour: each unit's combiner colour
        // when combiners exist, otherwise the blend colour, otherwise the current colour.
        if (caps.textureEnvCombine)
            for (int unit = 0; unit < caps.textureUnits && unit < kMaxEffectStages; ++unit)
            {
                effect_.device().state().activeUnit(unit);
                // GL_CONSTANT in setCombiner reads this per-unit colour.
                glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
            }
        else if (caps.blendColour)
            glBlendColor(colour[0], colour[1], colour[2], colour[3]);
        else
            glColor4fv(colour);
    }
}

// ---- texture stages ---------------------------------------------------------------------------
void cPassGL::setTextureState(int32_t state, int32_t stage, uint32_t value)
{
    const cGlCapabilities& caps = effect_.device().caps();
    const int units = caps.multitexture ? caps.textureUnits : 1;
    // A stage beyond the device's units is refused, except that a value of 1 is accepted and
    // dropped, so switching a missing stage off does not invalidate the pass.
    if (stage < 0 || stage >= kMaxEffectStages || stage >= units)
    {
        if (value == 1)
            return;
        // A refusal here marks the pass invalid.
        return error("\t\terror : texture unit %d not available\n", int(stage));
    }
    cStage& s = stages_[stage];
    // States 1 and 4 are the colour and alpha operations; 2, 3, 26 and 5, 6, 27 fill the three
    // argument slots of each.
    switch (state)
    {
    case 1:
        s.colourOp = value;
        return;
    case 4:
        s.alphaOp = value;
        return;
    case 2:
    case 3:
    case 26:
        // Slot 0 takes state 2, slot 1 state 3 and slot 2 state 26.
        s.colourArg[state == 2 ? 0 : state == 3 ? 1 : 2] = value;
        return;
    case 5:
    case 6:
    case 27:
        s.alphaArg[state == 5 ? 0 : state == 6 ? 1 : 2] = value;
        return;
    case 11:
        // Indices 0..7 pick an array set. 0x10000, 0x20000 and 0x30000 ask for generated
        // coordinates, the first of them only with cube-map support.
        if (value > 7 && value != 0x10000 && value != 0x20000 && value != 0x30000)
            return error("\t\terror : state %x value %x\n", unsigned(state), value);
        if (value == 0x10000 && !caps.cubeMap)
            return error("\t\terror : state %x value %x\n", unsigned(state), value);
        s.coordIndex = value;
        return;
    case 13:
    case 14:
        // Address values 1..4 are kept per axis, U at 0 and V at 1, and flushStages turns them
        // into wrap modes.
        if (value < 1 || value > 4)
            return error("\t\terror : %s\n", state == 13 ? "D3DTSS_ADDRESSU" : "D3DTSS_ADDRESSV");
        s.address[state - 13] = value;
        return;
    case 16:
    case 17:
    case 18:
    case 24:
    case 25:
        // Accepted and ignored.
        return;
    default:
        return error("\t\terror : state %x value %x\n", unsigned(state), value);
    }
}

void cPassGL::bindTexture(int stage, const cParameterValue& value)
{
    cGlDevice& device = effect_.device();
    const cGlCapabilities& caps = device.caps();
    // Only the upper bound is checked here; the file reader already kept the stage non-negative.
    if (stage >= (caps.multitexture ? caps.textureUnits : 1))
        return error("\t\terror : texture unit %d not available\n", stage);
    auto* textures = static_cast<cTextureManagerGL*>(device.owner().textureManager());
    // The target comes from the manager's entry for the texture; a texture without an entry
    // defaults to 2D and leaves the stage unbound.
    const cTextureEntryGL* entry = textures ? textures->entryOf(value.texture) : nullptr;
    GLenum target = entry ? entry->target : GL_TEXTURE_2D;
    // A raw name is set only through setCubeTexture, so it is always treated as a cube map.
    if (value.rawTexture != 0)
        target = GL_TEXTURE_CUBE_MAP;
    // A target the device lacks falls back to 2D.
    if ((target == GL_TEXTURE_3D && !caps.texture3D) ||
        (target == GL_TEXTURE_CUBE_MAP && !caps.cubeMap))
        target = GL_TEXTURE_2D;
    // A raw name bypasses the texture manager; a managed texture is bound by the manager with the
    // effect's time, as null when it has no entry.
    if (value.rawTexture != 0)
        device.state().bindTexture(stage, target, value.rawTexture);
    else if (textures)
        textures->bind(stage, entry ? value.texture : nullptr, effect_.time());
    // Something has been bound only for a raw name or for a texture the manager knows.
    const bool bound = entry || value.rawTexture != 0;
    device.state().activeUnit(stage);
    // Every target is switched off first, and only the chosen one is then enabled, and only when
    // something was bound.
    glDisable(GL_TEXTURE_2D);
    if (caps.cubeMap)
        glDisable(GL_TEXTURE_CUBE_MAP);
    if (caps.texture3D)
        glDisable(GL_TEXTURE_3D);
    if (bound)
        glEnable(target);
    // Target 0 makes setCombiner read the previous stage instead of a texture and makes
    // flushStages skip the wrap modes.
    stages_[stage].target = bound ? target : 0;
}

void cPassGL::setTextureTransform(int stage, const float* matrix)
{
    cGlDevice& device = effect_.device();
    device.state().activeUnit(stage);
    glMatrixMode(GL_TEXTURE);
    const cStage& s = stages_[stage];
    // Coordinate indices of 0x10000 and above are the generated ones.
    const bool generated = s.coordIndex >= 0x10000;
    // A reflection falling back to a sphere map cannot use a cube's rotation: turned half round.
    if (s.target == GL_TEXTURE_2D && generated)
    {
        static const float kHalfTurn[16] = {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        glLoadMatrixf(kHalfTurn);
        // Noted so that flushStages can switch this stage to sphere mapping after the stage loop.
        cleanupStage_ = stage;
    }
    else
        glLoadMatrixf(matrix);
    glMatrixMode(GL_MODELVIEW);
}

// Programs one half of a stage's combiner, colour or alpha, from an operation number and returns
// false when the operation cannot be expressed; without combiner support it sets nothing and
// accepts only 2, 3 and 4.
bool cPassGL::setCombiner(int stage, bool alpha, uint32_t op)
{
    const cGlCapabilities& caps = effect_.device().caps();
    cStage& s = stages_[stage];
    const int64_t* args = alpha ? s.alphaArg : s.colourArg;
    // Unset arguments read as Direct3D's defaults: the texture first, then the current colour.
    auto source = [&](int64_t arg, int which = 1) -> GLenum
    {
        // The low four bits pick the source: 0 the primary colour, 2 the texture, 3 the constant,
        // anything else the previous stage. An unset first argument counts as 2 and an unset other
        // argument as 1.
        switch (arg < 0 ? (which == 0 ? 2 : 1) : arg & 0x0f)
        {
        case 0: return GL_PRIMARY_COLOR;
        // With no texture bound, the stage passes the previous result on.
        case 2: return s.target != 0 ? GL_TEXTURE : GL_PREVIOUS;
        case 3: return GL_CONSTANT;
        default: return GL_PREVIOUS;
        }
    };
    auto operand = [&](int64_t arg) -> GLenum
    {
        // Bit 0x10 takes the complement and bit 0x20 the alpha; an alpha combiner always reads
        // alpha.
        const bool complement = arg >= 0 && (arg & 0x10) != 0;
        const bool replicate = alpha || (arg >= 0 && (arg & 0x20) != 0);
        return replicate ? (complement ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA)
                         : (complement ? GL_ONE_MINUS_SRC_COLOR : GL_SRC_COLOR);
    };
    const GLenum combine = alpha ? GL_COMBINE_ALPHA : GL_COMBINE_RGB;
    const GLenum sources[3] = {GLenum(alpha ? GL_SOURCE0_ALPHA : GL_SOURCE0_RGB),
                               GLenum(alpha ? GL_SOURCE1_ALPHA : GL_SOURCE1_RGB),
                               GLenum(alpha ? GL_SOURCE2_ALPHA : GL_SOURCE2_RGB)};
    const GLenum operands[3] = {GLenum(alpha ? GL_OPERAND0_ALPHA : GL_OPERAND0_RGB),
                                GLenum(alpha ? GL_OPERAND1_ALPHA : GL_OPERAND1_RGB),
                                GLenum(alpha ? GL_OPERAND2_ALPHA : GL_OPERAND2_RGB)};
    const GLenum scale = alpha ? GL_ALPHA_SCALE : GL_RGB_SCALE;
    // Sets a two-argument mode: the first two arguments go into sources 0 and 1 with a result
    // scale, so op 5 modulates and then doubles.
    auto two = [&](GLenum mode, float factor)
    {
        glTexEnvi(GL_TEXTURE_ENV, combine, GLint(mode));
        glTexEnvi(GL_TEXTURE_ENV, sources[0], GLint(source(args[0], 0)));
        glTexEnvi(GL_TEXTURE_ENV, operands[0], GLint(operand(args[0])));
        glTexEnvi(GL_TEXTURE_ENV, sources[1], GLint(source(args[1])));
        glTexEnvi(GL_TEXTURE_ENV, operands[1], GLint(operand(args[1])));
        glTexEnvf(GL_TEXTURE_ENV, scale, factor);
    };
    // This check comes after the lambdas only because they merely capture; nothing has touched GL
    // yet.
    if (!caps.textureEnvCombine)
        return op == 2 || op == 3 || op == 4;
    switch (op)
    {
    case 2:
    case 3:
        glTexEnvi(GL_TEXTURE_ENV, combine, GL_REPLACE);
        // Op 2 passes the first argument on and op 3 the second, both through source 0 with no
        // scaling.
        glTexEnvi(GL_TEXTURE_ENV, sources[0], GLint(source(args[op == 2 ? 0 : 1], op == 2 ? 0 : 1)));
        glTexEnvi(GL_TEXTURE_ENV, operands[0], GLint(operand(args[op == 2 ? 0 : 1])));
        glTexEnvf(GL_TEXTURE_ENV, scale, 1.0f);
        return true;
    case 4: two(GL_MODULATE, 1.0f); return true;
    case 5: two(GL_MODULATE, 2.0f); return true;
    case 6: two(GL_MODULATE, 4.0f); return true;
    case 7: two(GL_ADD, 1.0f); return true;
    case 8: two(GL_ADD_SIGNED, 1.0f); return true;
    case 9: two(GL_ADD_SIGNED, 2.0f); return true;
    case 10: two(GL_SUBTRACT, 1.0f); return true;
    case 12:
    case 13:
    case 14:
    case 16:
    {
        two(GL_INTERPOLATE, 1.0f);
        // Interpolation weighs the first argument against the second by the alpha of a third
        // source: the primary colour for 12, the texture (or the previous stage with none bound)
        // for 13, the constant for 14, the previous stage for 16.
        const GLenum weight = op == 12   ? GL_PRIMARY_COLOR
                              : op == 13 ? (s.target != 0 ? GL_TEXTURE : GL_PREVIOUS)
                              : op == 14 ? GL_CONSTANT
                                         : GL_PREVIOUS;
        glTexEnvi(GL_TEXTURE_ENV, sources[2], GLint(weight));
        // The weight is always the source's alpha, for colour combiners as for alpha ones.
        glTexEnvi(GL_TEXTURE_ENV, operands[2], GL_SRC_ALPHA);
        return true;
    }
    case 24:
        // The dot product exists only for colour, and only with the device's dot3 combiner.
        if (alpha || !caps.textureEnvDot3)
            return false;
        two(GL_DOT3_RGBA, 1.0f);
        return true;
    default:
        return false;
    }
}

// Turns the stage table gathered this execution into texture-unit state: how far stages run, each
// unit's combiners, its coordinate source, wrap modes and texture matrix.
void cPassGL::flushStages()
{
    cGlDevice& device = effect_.device();
    const cGlCapabilities& caps = device.caps();
    // Without multitexture only stage 0 is built.
    const int units = caps.multitexture ? caps.textureUnits : 1;
    static const char* const kOps[] = {
        nullptr, "DISABLE", "SELECTARG1", "SELECTARG2", "MODULATE", "MODULATE2X", "MODULATE4X",
        "ADD", "ADDSIGNED", "ADDSIGNED2X", "SUBTRACT", nullptr, "BLENDDIFFUSEALPHA",
        "BLENDTEXTUREALPHA", "BLENDFACTORALPHA", nullptr, "BLENDCURRENTALPHA", nullptr,
        "MODULATEALPHA_ADDCOLOR", "MODULATECOLOR_ADDALPHA", "MODULATEINVALPHA_ADDCOLOR",
        "MODULATEINVCOLOR_ADDALPHA", nullptr, nullptr, "DOTPRODUCT3", "MULTIPLYADD"};
    // Stages from disabledFrom onward are switched off; it starts at the dBLN limit, or at the
    // unit count, and drops to the first stage whose colour operation is 1.
    int disabledFrom = disableFrom_ >= 0 ? disableFrom_ : units;
    // A stage the pass leaves alone is off after stage 0, as in Direct3D's defaults.
    for (int stage = 0; stage < units && stage < kMaxEffectStages; ++stage)
    {
        // An unset colour operation counts as 4 on stage 0 and as 1 elsewhere: with stages 0 and 1
        // set and stage 2 untouched, disabledFrom becomes 2 whatever the later stages hold.
        const int64_t op = stages_[stage].colourOp < 0 ? (stage == 0 ? 4 : 1)
                                                       : stages_[stage].colourOp;
        if (op == 1 && stage < disabledFrom)
            disabledFrom = stage;
    }
    for (int stage = 0; stage < units && stage < kMaxEffectStages; ++stage)
    {
        cStage& s = stages_[stage];
        device.state().activeUnit(stage);
        if (stage >= disabledFrom)
        {
            glDisable(GL_TEXTURE_2D);
            if (caps.cubeMap)
                glDisable(GL_TEXTURE_CUBE_MAP);
            if (caps.texture3D)
                glDisable(GL_TEXTURE_3D);
            // -1 tells the draw to feed no coordinates to this unit.
            draw_->texCoordSet[stage] = -1;
            continue;
        }
        // Combine mode has to be on before setCombiner sets sources and operands.
        if (caps.textureEnvCombine)
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        const uint32_t colourOp = s.colourOp < 0 ? (stage == 0 ? 4u : 1u) : uint32_t(s.colourOp);
        // A refused operation is named from kOps when it has a name and printed in hex otherwise;
        // either way the pass becomes invalid.
        if (!setCombiner(stage, false, colourOp))
        {
            const char* name = colourOp < 26 ? kOps[colourOp] : nullptr;
            if (name)
                error("\t\terror : D3DTSS_COLOROP : D3DTOP_%s\n", name);
            else
                error("\t\terror : D3DTSS_COLOROP : %x\n", colourOp);
        }
        // An unset alpha operation is handled as switched off.
        if (s.alphaOp == 1 || s.alphaOp < 0)
        {
            // Alpha switched off: the primary alpha on stage 0, the previous one after it.
            if (caps.textureEnvCombine)
            {
                glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE);
                glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA,
                          stage == 0 ? GL_PRIMARY_COLOR : GL_PREVIOUS);
                glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
                glTexEnvf(GL_TEXTURE_ENV, GL_ALPHA_SCALE, 1.0f);
            }
        }
        else if (!setCombiner(stage, true, uint32_t(s.alphaOp)))
        {
            const uint32_t alphaOp = uint32_t(s.alphaOp);
            const char* name = alphaOp < 26 ? kOps[alphaOp] : nullptr;
            if (name)
                error("\t\terror : D3DTSS_ALPHAOP : D3DTOP_%s\n", name);
            else
                error("\t\terror : D3DTSS_ALPHAOP : %x\n", alphaOp);
        }
        // Coordinates: a set of the arrays, or generated.
        const int64_t index = s.coordIndex < 0 ? stage : s.coordIndex;
        // Reflection mapping is used only when the stage's bound target really is a cube map.
        const bool cube = caps.cubeMap && s.target == GL_TEXTURE_CUBE_MAP;
        // An unset index means the stage's own set, so stage 3 reads set 3. Indices 0..7 are array
        // sets fed by the draw with generation off; larger ones are the generated modes that
        // setTextureState accepted.
        if (index <= 7)
        {
            glDisable(GL_TEXTURE_GEN_S);
            glDisable(GL_TEXTURE_GEN_T);
            glDisable(GL_TEXTURE_GEN_R);
            draw_->texCoordSet[stage] = int(index);
        }
        else
        {
            draw_->texCoordSet[stage] = -1;
            GLint mode = GL_SPHERE_MAP;
            // 0x10000 generates normals and 0x20000 camera-space positions; any other generated
            // index gives a reflection vector on a cube target and a sphere map otherwise.
            if (index == 0x10000)
                mode = GL_NORMAL_MAP;
            else if (index == 0x20000)
                mode = GL_EYE_LINEAR;
            else if (cube)
                mode = GL_REFLECTION_MAP;
            if (mode == GL_EYE_LINEAR)
            {
                // Planes given under an identity modelview read camera-space positions.
                static const float kPlanes[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
                glPushMatrix();
                glLoadIdentity();
                glTexGenfv(GL_S, GL_EYE_PLANE, kPlanes[0]);
                glTexGenfv(GL_T, GL_EYE_PLANE, kPlanes[1]);
                glTexGenfv(GL_R, GL_EYE_PLANE, kPlanes[2]);
                glPopMatrix();
            }
            glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, mode);
            glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, mode);
            glEnable(GL_TEXTURE_GEN_S);
            glEnable(GL_TEXTURE_GEN_T);
            // A sphere map uses two coordinates; the other modes also generate r for the cube or
            // volume lookup.
            if (mode != GL_SPHERE_MAP)
            {
                glTexGeni(GL_R, GL_TEXTURE_GEN_MODE, mode);
                glEnable(GL_TEXTURE_GEN_R);
            }
            else
                glDisable(GL_TEXTURE_GEN_R);
        }
        // Wrap modes belong to the texture in OpenGL, not to the stage: set at every bind, the
        // stage's default (wrap) included, or the last effect's mode would stay on the texture.
        // Direct3D's clamp is clamp to the edge; OpenGL's plain clamp blends in the border.
        for (int axis = 0; axis < 2; ++axis)
            if (s.target != 0)
                glTexParameteri(s.target, axis == 0 ? GL_TEXTURE_WRAP_S : GL_TEXTURE_WRAP_T,
                                s.address[axis] < 0 || s.address[axis] <= 2 ? GL_REPEAT
                                                                            : GL_CLAMP_TO_EDGE);
        // Without a transform the texture matrix is reset, so a matrix from an earlier pass does
        // not stay on the unit.
        if (s.transform)
            setTextureTransform(stage, s.transform);
        else
        {
            glMatrixMode(GL_TEXTURE);
            glLoadIdentity();
            glMatrixMode(GL_MODELVIEW);
        }
    }
    // The stage whose generated coordinates fell back to a 2D texture is switched to sphere
    // mapping here, after the loop set its mode, with r generation and cube texturing off.
    if (cleanupStage_ >= 0)
    {
        device.state().activeUnit(cleanupStage_);
        if (caps.cubeMap)
            glDisable(GL_TEXTURE_CUBE_MAP);
        glDisable(GL_TEXTURE_GEN_R);
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    }
}

// ---- technique --------------------------------------------------------------------------------
cTechniqueGL::cTechniqueGL(cEffectGL& effect, std::string name)
    : effect_(effect), name_(std::move(name))
{
    effectDebugf("Tech Create: %s\n", name_.c_str());
}

void cTechniqueGL::parse(const cTechniqueData& data)
{
    for (std::size_t i = 0; i < data.passes.size(); ++i)
    {
        // Passes are named by position, so the third is P2.
        passes_.push_back(std::make_unique<cPassGL>(effect_, "P" + std::to_string(i)));
        passes_.back()->parse(data.passes[i]);
    }
}

void cTechniqueGL::beginPass(int index, cPassDraw& draw)
{
    // An out-of-range index is ignored and leaves the draw untouched.
    if (index < 0 || index >= passCount())
        return;
    // The technique's name is logged only while debugging is on.
    if (effectDebugOn())
        effectDebugf("Technique %s\n", name_.c_str());
    passes_[index]->apply(draw);
}

// Ending resets what any pass may have changed, whichever passes actually ran.
void cTechniqueGL::end()
{
    endEffectState(effect_.device());
}

// Puts every texture unit, and the states the effects change, back to one baseline, so the next
// effect or a draw without an effect starts from the same state.
void endEffectState(cGlDevice& device)
{
    const cGlCapabilities& caps = device.caps();
    if (caps.arbVertexProgram)
    {
        glBindProgramARB(GL_VERTEX_PROGRAM_ARB, 0);
        glDisable(GL_VERTEX_PROGRAM_ARB);
    }
    auto* textures = static_cast<cTextureManagerGL*>(device.owner().textureManager());
    const int units = caps.multitexture ? caps.textureUnits : 1;
    // Units are visited from the last down; unit 0 is made active again afterwards.
    for (int unit = units - 1; unit >= 0; --unit)
    {
        device.state().activeUnit(unit);
        // Modulate replaces the combine mode that flushStages switched on.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        if (caps.cubeMap)
            glDisable(GL_TEXTURE_CUBE_MAP);
        if (caps.texture3D)
            glDisable(GL_TEXTURE_3D);
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
        glDisable(GL_TEXTURE_GEN_R);
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        // With multitexture, every unit is left with 2D texturing on; a single-unit device is left
        // with texturing off.
        if (caps.multitexture)
            glEnable(GL_TEXTURE_2D);
        else
            glDisable(GL_TEXTURE_2D);
        // The placeholder replaces any effect texture on the unit; 0 is bound when there is no
        // texture manager.
        device.state().bindTexture(unit, GL_TEXTURE_2D, textures ? textures->placeholder() : 0);
    }
    device.state().activeUnit(0);
    // Undoes states 47 and 8, which go straight to GL and are not part of the pass state.
    glPolygonOffset(0, 0);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_POLYGON_OFFSET_LINE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // What the effects change beyond that goes back too, so one effect never leaks into the
    // next; through the cache, which skips what the last pass left as it is.
    cPassState defaults;
    defaults.flag(cPassState::kDepthTest, true);
    defaults.flag(cPassState::kNormalize, false);
    defaults.flag(cPassState::kBlend, false);
    defaults.flag(cPassState::kAlphaTest, false);
    if (caps.hasStencil)
        defaults.flag(cPassState::kStencilTest, false);
    defaults.flag(cPassState::kDepthWrite, true);
    defaults.depthFunction(GL_LEQUAL);
    defaults.flag(cPassState::kLighting, false);
    defaults.flag(cPassState::kCullFace, true);
    defaults.flag(cPassState::kFrontCounterClockwise, false);
    device.state().applyPassState(defaults);
}

// ---- effect -----------------------------------------------------------------------------------
cEffectGL::cEffectGL(cGlDevice& device, int id) : device_(device), id_(id)
{
    // Only the vertex-program capabilities are copied; the passes pick their shader type from
    // them.
    programCaps_.arbVertexProgram = device.caps().arbVertexProgram;
    programCaps_.nvVertexProgram = device.caps().nvVertexProgram;
}

cEffectGL::~cEffectGL() = default;

// Each name is kept once, in first-seen order, across all techniques.
void cEffectGL::addParameter(const std::string& name)
{
    for (const std::string& known : names_)
        if (known == name)
            return;
    names_.push_back(name);
    effectDebugf("    param: %s\n", name.c_str());
}

bool cEffectGL::build(const uint8_t* data, std::size_t size, const char* fileName)
{
    // Forty effects are built at every renderer start: their lines are written only when the
    // effect falls short (unreadable, or its first technique refused by the device).
    cEffectDebugHold hold;
    effectDebugf("\n\n*** %s ***", fileName);
    cEffectData file;
    std::string error;
    // A file that cannot be read leaves the effect with no techniques.
    if (!readEffectData(data, size, file, error))
    {
        effectDebugf("\t\terror : %s : %s\n", fileName, error.c_str());
        hold.release(true);
        return false;
    }
    // Every technique is parsed, though only one is chosen, so names_ holds the parameters of all
    // of them.
    for (std::size_t i = 0; i < file.techniques.size(); ++i)
    {
        techniques_.push_back(std::make_unique<cTechniqueGL>(*this, "T" + std::to_string(i)));
        techniques_.back()->parse(file.techniques[i]);
    }
    // An effect without techniques has nothing to draw and is refused.
    if (techniques_.empty())
    {
        hold.release(true);
        return false;
    }
    chooseTechnique();
    // The held lines are written when the chosen technique is not the first, or when none
    // validated.
    hold.release(chosen_ != techniques_.front().get() || !valid_);
    // Only the chosen technique's parameters can be set. Each name maps to every record across its
    // passes that names it, so one setter call reaches all of them.
    for (int p = 0; p < chosen_->passCount(); ++p)
        for (cParameterRecord& parameter : chosen_->pass(p).parameters())
            parameters_[parameter.name].push_back(&parameter);
    return true;
}

// Tries techniques in file order by executing every pass on the device and keeps the first whose
// passes all stay valid; the techniques after it are not tried.
void cEffectGL::chooseTechnique()
{
    // Values that make every pass run while it is validated.
    const int id = id_;
    auto defaults = [id](cParameterRecord& parameter)
    {
        const std::string& name = parameter.name;
        uint32_t value = 0;
        bool known = true;
        // Only these names get validation defaults; other parameters keep no value and their
        // records are skipped during the trial.
        if (name == "dT0U" || name == "dT0V")
            value = 1;
        else if (name == "dBSR" || name == "dBDS")
            value = 2;
        else if (name == "dBLN")
            value = (id == 12 || id == 31 || id == 32) ? 2 : 0x80808080u;
        else if (name == "dPRJ")
            value = 0;
        else if (name == "dCullCCW" || name == "dCullCW")
            value = 3;
        else if (name == "dZWriteEnable" || name == "dZEN")
            value = 1;
        else
            known = false;
        if (known)
        {
            parameter.value.dword = value;
            parameter.value.hasValue = true;
        }
    };
    effectDebugf("\n");
    chosen_ = nullptr;
    for (std::size_t t = 0; t < techniques_.size(); ++t)
    {
        cTechniqueGL& technique = *techniques_[t];
        effectDebugf("Execute Technique %d\n", int(t));
        for (int p = 0; p < technique.passCount(); ++p)
        {
            effectDebugf("\tExecute Pass %d\n", p);
            for (cParameterRecord& parameter : technique.pass(p).parameters())
                defaults(parameter);
            // Each trial pass draws into a throwaway record, since only validity matters here; the
            // trial also builds the pass's display list, which later draws reuse.
            cPassDraw draw;
            technique.beginPass(p, draw);
            // One invalid pass invalidates the whole technique; the remaining passes still run, so
            // their errors are logged too.
            if (!technique.pass(p).valid())
                technique.setValid(false);
        }
        // end restores the baseline after each trial.
        technique.end();
        effectDebugf("->Technique %d%s available\n\n", int(t), technique.valid() ? "" : " NOT");
        if (technique.valid() && !chosen_)
            chosen_ = &technique;
        if (chosen_)
            break;
    }
    valid_ = chosen_ != nullptr;
    // With no valid technique the last one is kept so that the effect can still draw, and valid_
    // records the failure.
    if (!chosen_)
        chosen_ = techniques_.back().get();
}

// Returns false when no pass of the chosen technique names the parameter; the value then stays in
// the records until it is set again.
bool cEffectGL::setDword(const std::string& name, uint32_t value)
{
    auto found = parameters_.find(name);
    if (found == parameters_.end())
        return false;
    for (cParameterRecord* parameter : found->second)
    {
        parameter->value.dword = value;
        parameter->value.hasValue = true;
    }
    return true;
}

bool cEffectGL::setFloats(const std::string& name, const float* values, int count)
{
    auto found = parameters_.find(name);
    if (found == parameters_.end())
        return false;
    for (cParameterRecord* parameter : found->second)
    {
        // Copies count floats from values into every record that shares the name.
        std::memcpy(parameter->value.floats, values, sizeof(float) * std::size_t(count));
        parameter->value.hasValue = true;
    }
    return true;
}

bool cEffectGL::setCubeTexture(const std::string& name, GLuint texture)
{
    auto found = parameters_.find(name);
    if (found == parameters_.end())
        return false;
    for (cParameterRecord* parameter : found->second)
    {
        // A cube texture and a managed texture exclude each other: setting one clears the other,
        // and a nonzero raw name is what makes bindTexture use a cube target.
        parameter->value.texture = nullptr;
        parameter->value.rawTexture = texture;
        parameter->value.hasValue = true;
    }
    return true;
}

bool cEffectGL::setTexture(const std::string& name, const cTextureHandle* texture)
{
    auto found = parameters_.find(name);
    if (found == parameters_.end())
        return false;
    for (cParameterRecord* parameter : found->second)
    {
        // Clearing rawTexture makes bindTexture take the target from the texture manager again.
        parameter->value.texture = texture;
        parameter->value.rawTexture = 0;
        parameter->value.hasValue = true;
    }
    return true;
}

} // namespace qelt::gl
