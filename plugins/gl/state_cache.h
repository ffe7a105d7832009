// The OpenGL renderer's one state cache: client arrays, texture binds per unit, buffer binds and
// the states a pass sets (depth, blend, cull, fog and the switches beside them). A call that
// would set what is already set touches no GL entry point; on a software rasteriser every
// redundant call is CPU time. Used only by the thread that holds the context.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>

namespace qelt::gl
{

// The states one pass sets, packed in one word, and the mask of the fields it set. The cache
// compares a pass with what GL has in one XOR, and only the fields that differ reach GL.
struct cPassState
{
    static constexpr uint32_t kDepthTest = 1u << 0;
    static constexpr uint32_t kDepthWrite = 1u << 1;
    static constexpr uint32_t kBlend = 1u << 2;
    static constexpr uint32_t kCullFace = 1u << 3;
    static constexpr uint32_t kFrontCounterClockwise = 1u << 4;
    static constexpr uint32_t kFog = 1u << 5;
    static constexpr uint32_t kAlphaTest = 1u << 6;
    static constexpr uint32_t kLighting = 1u << 7;
    static constexpr uint32_t kNormalize = 1u << 8;
    static constexpr uint32_t kDither = 1u << 9;
    static constexpr uint32_t kStencilTest = 1u << 10;
    static constexpr int kSwitches = 11; // the one-bit fields above
    // GL_NEVER + 0..7.
    static constexpr int kDepthFunctionShift = 12;
    static constexpr uint32_t kDepthFunction = 7u << kDepthFunctionShift;
    // Indices into the blend factors (blendFactor): both are set together.
    static constexpr int kBlendSourceShift = 16;
    static constexpr int kBlendDestinationShift = 20;
    static constexpr uint32_t kBlendFactors = 0xFFu << kBlendSourceShift;

    uint32_t bits = 0;
    uint32_t mask = 0;

    void set(uint32_t field, uint32_t value)
    {
        bits = (bits & ~field) | (value & field);
        mask |= field;
    }
    void flag(uint32_t field, bool on) { set(field, on ? field : 0); }
    // A compare function GL_NEVER..GL_ALWAYS.
    void depthFunction(GLenum function)
    {
        set(kDepthFunction, uint32_t(function - GL_NEVER) << kDepthFunctionShift);
    }
    // Factors by their index in blendFactor.
    void blend(uint32_t source, uint32_t destination)
    {
        set(kBlendFactors, (source & 15u) << kBlendSourceShift |
                               (destination & 15u) << kBlendDestinationShift);
    }
    // The GL factor of an index 0..14: zero, one, source colour, one minus source colour,
    // source alpha, one minus source alpha, destination alpha, one minus destination alpha,
    // destination colour, one minus destination colour, source alpha saturated, then the
    // constant colour, one minus it, the constant alpha and one minus it.
    static GLenum blendFactor(uint32_t index);
};

class cGlStateCache
{
  public:
    static constexpr int kMaxUnits = 8;

    // Forgets everything: the next request of each state reaches GL.
    void reset();

    // Enables or disables one client array (GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY).
    void clientArray(GLenum array, bool on);
    // Enables or disables the coordinate array of a texture unit.
    void texCoordArray(int unit, bool on);
    // Binds a texture of a target (2D, cube, 3D) on a unit; the unit's other targets are unbound.
    void bindTexture(int unit, GLenum target, GLuint name);
    // The texture bound on a unit (0 for none) and its target.
    GLuint boundTexture(int unit) const { return unit >= 0 && unit < kMaxUnits ? units_[unit].name : 0; }
    void activeUnit(int unit);
    void clientActiveUnit(int unit);
    // Sets the fields of a pass state that differ from what GL has (every field of its mask
    // after a reset).
    void applyPassState(const cPassState& wanted);
    // Enables or disables one of the pass state's switches (GL_FOG, GL_BLEND, ...) through it;
    // any other capability goes straight to GL.
    void capability(GLenum cap, bool on);
    void bindArrayBuffer(GLuint buffer);
    void bindElementBuffer(GLuint buffer);

    // How many units exist and whether more than one can be selected.
    void setUnits(int units, bool multitexture)
    {
        unitCount_ = units > kMaxUnits ? kMaxUnits : units;
        multitexture_ = multitexture;
    }

  private:
    struct cUnit
    {
        GLenum target = 0;
        GLuint name = 0;
        bool texCoords = false;
        bool known = false;
    };
    cUnit units_[kMaxUnits];
    int unitCount_ = 1;
    bool multitexture_ = false;
    int active_ = -1;
    int clientActive_ = -1;
    int8_t vertexArray_ = -1; // -1 unknown, 0 off, 1 on
    int8_t normalArray_ = -1;
    int8_t colourArray_ = -1;
    uint32_t passBits_ = 0;  // the pass state as GL has it
    uint32_t passKnown_ = 0; // the fields of passBits_ set since the last reset
    GLuint arrayBuffer_ = ~0u;
    GLuint elementBuffer_ = ~0u;
};

} // namespace qelt::gl
