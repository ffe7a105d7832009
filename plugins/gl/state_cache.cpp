// The OpenGL renderer's state cache.
#include "plugins/gl/state_cache.h"

namespace qelt::gl
{

// Every tracked value goes back to a sentinel (-1 for units and client arrays, ~0u for buffers, an
// empty known mask for the pass bits), so the next request of each state differs from it and
// reaches GL.
void cGlStateCache::reset()
{
    for (cUnit& unit : units_)
        unit = cUnit{};
    active_ = -1;
    clientActive_ = -1;
    vertexArray_ = normalArray_ = colourArray_ = -1;
    arrayBuffer_ = elementBuffer_ = ~0u;
    passKnown_ = 0;
}

namespace
{
// The capabilities of the pass state's one-bit fields, in bit order.
constexpr GLenum kSwitchCaps[cPassState::kSwitches] = {
    GL_DEPTH_TEST, 0 /* depth write: glDepthMask */, GL_BLEND, GL_CULL_FACE,
    0 /* front face: glFrontFace */, GL_FOG, GL_ALPHA_TEST, GL_LIGHTING, GL_NORMALIZE, GL_DITHER,
    GL_STENCIL_TEST};
} // namespace

// Maps a 4-bit index from the packed word to its GL factor; index 15, the one value a 4-bit field
// can hold past the table, gives GL_ONE.
GLenum cPassState::blendFactor(uint32_t index)
{
    static const GLenum kFactors[15] = {
        GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA,
        GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_DST_COLOR,
        GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA_SATURATE, GL_CONSTANT_COLOR,
        GL_ONE_MINUS_CONSTANT_COLOR, GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA};
    return index < 15 ? kFactors[index] : GL_ONE;
}

void cGlStateCache::applyPassState(const cPassState& wanted)
{
    // A field counts as changed when its bits differ from passBits_ or it has not been set since
    // reset, and only fields in the wanted mask count. Example: kBlend on and known in passBits_,
    // wanted sets kBlend on and kFog off with fog unknown, so changed holds only kFog.
    const uint32_t changed = ((wanted.bits ^ passBits_) | ~passKnown_) & wanted.mask;
    if (changed == 0)
        return;
    // The cache is updated before the GL calls, merging only masked fields so fields the pass left
    // out keep what GL has.
    passBits_ = (passBits_ & ~wanted.mask) | (wanted.bits & wanted.mask);
    passKnown_ |= wanted.mask;
    const uint32_t bits = passBits_;
    for (int bit = 0; bit < cPassState::kSwitches; ++bit)
    {
        const uint32_t field = 1u << bit;
        // Depth write and front face sit in the bit order with capability 0; they have their own
        // entry points below and are skipped here.
        if ((changed & field) == 0 || kSwitchCaps[bit] == 0)
            continue;
        if (bits & field)
            glEnable(kSwitchCaps[bit]);
        else
            glDisable(kSwitchCaps[bit]);
    }
    if (changed & cPassState::kDepthWrite)
        glDepthMask((bits & cPassState::kDepthWrite) ? GL_TRUE : GL_FALSE);
    if (changed & cPassState::kFrontCounterClockwise)
        glFrontFace((bits & cPassState::kFrontCounterClockwise) ? GL_CCW : GL_CW);
    // The 3-bit field is an offset from GL_NEVER, and the GL compare functions are consecutive
    // from it, so offset 3 gives GL_LEQUAL.
    if (changed & cPassState::kDepthFunction)
        glDepthFunc(GL_NEVER + ((bits & cPassState::kDepthFunction) >>
                                cPassState::kDepthFunctionShift));
    // Both factors share one 8-bit field, so a change to either resends both.
    if (changed & cPassState::kBlendFactors)
        glBlendFunc(cPassState::blendFactor((bits >> cPassState::kBlendSourceShift) & 15u),
                    cPassState::blendFactor((bits >> cPassState::kBlendDestinationShift) & 15u));
}

// A switch capability goes through a one-field pass state, so later passes compare against it; the
// first match in kSwitchCaps returns.
void cGlStateCache::capability(GLenum cap, bool on)
{
    for (int bit = 0; bit < cPassState::kSwitches; ++bit)
    {
        if (kSwitchCaps[bit] != cap)
            continue;
        cPassState state;
        state.flag(1u << bit, on);
        applyPassState(state);
        return;
    }
    // A capability outside the switches is not tracked, so every call reaches GL.
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
}

void cGlStateCache::clientArray(GLenum array, bool on)
{
    // Any array other than vertex or normal is tracked in the colour slot.
    int8_t* state = array == GL_VERTEX_ARRAY   ? &vertexArray_
                    : array == GL_NORMAL_ARRAY ? &normalArray_
                                               : &colourArray_;
    // -1 (unknown) equals neither 0 nor 1, so the first call after reset reaches GL.
    if (*state == (on ? 1 : 0))
        return;
    *state = on ? 1 : 0;
    if (on)
        glEnableClientState(array);
    else
        glDisableClientState(array);
}

void cGlStateCache::activeUnit(int unit)
{
    // Without multitexture no GL call is made and active_ is left as it was.
    if (!multitexture_ || unit == active_)
        return;
    active_ = unit;
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
}

void cGlStateCache::clientActiveUnit(int unit)
{
    if (!multitexture_ || unit == clientActive_)
        return;
    clientActive_ = unit;
    glClientActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
}

void cGlStateCache::texCoordArray(int unit, bool on)
{
    // Units outside the count given to setUnits are ignored.
    if (unit < 0 || unit >= unitCount_)
        return;
    cUnit& state = units_[unit];
    // known is false after reset, so the first request for a unit reaches GL whatever texCoords
    // holds.
    if (state.known && state.texCoords == on)
        return;
    // The texture coordinate array switch acts on the client-active unit, so that unit is selected
    // first.
    clientActiveUnit(unit);
    if (on)
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    else
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    state.texCoords = on;
    state.known = true;
}

void cGlStateCache::bindTexture(int unit, GLenum target, GLuint name)
{
    if (unit < 0 || unit >= unitCount_)
        return;
    cUnit& state = units_[unit];
    // A request with target 0 never returns early: it unbinds whatever target the unit had.
    if (state.target == target && state.name == name && target != 0)
        return;
    activeUnit(unit);
    // A unit tracks one target; switching target first binds 0 to the old one so only one target
    // stays bound there.
    if (state.target != 0 && state.target != target)
        glBindTexture(state.target, 0);
    if (target != 0)
        glBindTexture(target, name);
    state.target = target;
    state.name = name;
}

void cGlStateCache::bindArrayBuffer(GLuint buffer)
{
    // After reset ~0u differs from any name requested below it, 0 included, so the first bind
    // reaches GL.
    if (buffer == arrayBuffer_)
        return;
    arrayBuffer_ = buffer;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
}

void cGlStateCache::bindElementBuffer(GLuint buffer)
{
    if (buffer == elementBuffer_)
        return;
    elementBuffer_ = buffer;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
}

} // namespace qelt::gl
