// The overlay segment: a quad in clip space drawn over the finished picture with a render
// material of its own, placed by the segment's local transform.
#pragma once

#include "core/event_sink.h"
#include "render/render_material.h"
#include "scene/segment.h"

namespace qelt
{

// View thread only, like every segment.
class cSegmentOverlay : public cSegment
{
  public:
    explicit cSegmentOverlay(std::string name = {});
    ~cSegmentOverlay() override;

    // "Component.Segment.Overlay"; stored as a plain segment.
    static cComponentType& staticType();
    const cComponentType& getType() const override;
    cIndex* getIndex() override;
    int renderClasses() override { return 32; }
    // Draws in the screen pass only.
    void render(cRenderContext& context) override;

    // "Renderer.Invalidate" and "Renderer.Restore".
    void releaseTextures();
    void loadTextures();

    cMatrix4f screenMatrix = cMatrix4f::identity();
    cRenderMaterial renderMaterial;

  private:
    cEventSinkMember<cSegmentOverlay> invalidateSink_{*this, &cSegmentOverlay::releaseTextures};
    cEventSinkMember<cSegmentOverlay> restoreSink_{*this, &cSegmentOverlay::loadTextures};
};

} // namespace qelt
