// The 2D sprite pictures: frames of views, each view a DDS picture file kept in memory, drawn on
// the shared upright quad for one direction and animation phase.
#pragma once

#include "core/component.h"
#include "core/event_sink.h"
#include "core/matrix.h"
#include "render/renderer_handle.h"
#include "scene/scene_link.h"

#include <cstdint>
#include <vector>

namespace qelt
{

class cComponentType;
struct cRenderContext;

// One picture seen from one direction.
struct c2DspriteView
{
    cRef<cTextureHandle> texture; // counted; null while the renderer resources do not exist
    std::vector<uint8_t> file;    // the complete DDS file
};

// What one draw chose, for the tests and the segment.
struct c2DspriteChoice
{
    int frame = -1; // -1: nothing is drawn
    int view = 0;
    int nextView = -1; // the blended view, -1 without blending
    uint32_t tint = 0;
};

// Shared by many segments; drawn on the view thread. The textures follow the renderer's
// invalidate and restore events.
class c2Dsprite : public cComponent
{
  public:
    explicit c2Dsprite(std::string name = {});
    ~c2Dsprite() override;

    // "Component.2Dsprite".
    static cComponentType& staticType();
    const cComponentType& getType() const override;
    void serialise(cStream& stream) override;

    // Width of one picture over its height.
    virtual float width() const { return width_; }
    // Distance per animation cycle in units of width x size; 0 animates by time.
    virtual float stride() const { return stride_; }
    // Animation cycles per millisecond of timeline.
    virtual float rate() const { return rate_; }
    void setWidth(float w) { width_ = w; }
    void setStride(float s) { stride_ = s; }
    void setRate(float r) { rate_ = r; }

    // The frame, view, blended view and tint a draw at this angle and phase uses.
    c2DspriteChoice choose(float angle, float phase, uint32_t tint, bool blendViews) const;
    // Draws the picture for the angle (radians, direction the camera sees it from) and phase
    // in [0, 1) on the unit quad placed by matrix.
    void draw(cRenderContext& context, float angle, float phase, const cMatrix4f& matrix,
              cPaletteHandle* palette, uint32_t tint, bool blendViews);

    // "Renderer.Restore": a texture for every view; "Renderer.Invalidate": none.
    void makeTextures();
    void releaseTextures();

    std::vector<std::vector<c2DspriteView>> frames;

  private:
    float width_ = 1.0f;
    float stride_ = 0.0f;
    float rate_ = 0.0f;
    cEventSinkMember<c2Dsprite> invalidateSink_{*this, &c2Dsprite::releaseTextures};
    cEventSinkMember<c2Dsprite> restoreSink_{*this, &c2Dsprite::makeTextures};
    cSceneLink link_{*this, eRegistrySprites};
};

} // namespace qelt
