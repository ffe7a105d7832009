// The OpenGL renderer's state cache.
#include "plugins/gl/state_cache.h"

namespace qelt::gl
{

void cGlStateCache::reset()
{
    for (cUnit& unit : units_)
        unit = cUnit{};
    active_ = -1;
    clientActive_ = -1;
    vertexArray_ = normalArray_ = colourArray_ = -1;
    arrayBuffer_ = elementBuffer_ = ~0u;
}

void cGlStateCache::clientArray(GLenum array, bool on)
{
    int8_t* state = array == GL_VERTEX_ARRAY   ? &vertexArray_
                    : array == GL_NORMAL_ARRAY ? &normalArray_
                                               : &colourArray_;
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
    if (unit < 0 || unit >= unitCount_)
        return;
    cUnit& state = units_[unit];
    if (state.known && state.texCoords == on)
        return;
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
    if (state.target == target && state.name == name && target != 0)
        return;
    activeUnit(unit);
    if (state.target != 0 && state.target != target)
        glBindTexture(state.target, 0);
    if (target != 0)
        glBindTexture(target, name);
    state.target = target;
    state.name = name;
}

void cGlStateCache::bindArrayBuffer(GLuint buffer)
{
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
