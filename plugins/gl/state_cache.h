// The OpenGL renderer's one state cache: client arrays, texture binds per unit and buffer binds.
// A call that would set what is already set touches no GL entry point; on a software rasteriser
// every redundant call is CPU time. Used only by the thread that holds the context.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>

namespace qelt::gl
{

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
    GLuint arrayBuffer_ = ~0u;
    GLuint elementBuffer_ = ~0u;
};

} // namespace qelt::gl
