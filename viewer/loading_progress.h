// The progress receiver of a scene load and its screen: the loading picture with the progress bar
// over it, drawn through the renderer while the scene loads.
#pragma once

#include "core/event_sink.h"
#include "core/progress.h"
#include "core/ref_count.h"
#include "render/render_material.h"
#include "render/renderer.h"

#include <atomic>

namespace qelt
{

class cRendererVBHandle;

// Owned by the viewer while a scene loads. setValue runs on whichever thread reads the archive
// and only hands over the value (atomically) and asks for repaints; the view thread draws, and
// the renderer objects are made and dropped under the viewer lock.
class cLoadingProgress : public cProgress
{
  public:
    cLoadingProgress();
    ~cLoadingProgress() override;

    // Stores the value and asks the view window to repaint once per 1/256 of the total.
    void setValue(float value) override;
    float shown() const { return shown_; }
    int repaintRequests() const { return repaints_; }
    // The share of the total loaded, in [0, 1]; 0 for a total of 0.
    float fraction() const;

    // "Renderer.Restore": the picture and bar materials and the unit quad.
    void restore();
    // "Renderer.Invalidate": drops them.
    void invalidate();
    // Draws the picture and the bar on target 0 and presents; nothing before restore.
    void draw();

  private:
    float shown_ = 0;
    int repaints_ = 0;
    std::atomic<float> fraction_{0};
    cRenderMaterial picture_;
    cRenderMaterial bar_;
    cRef<cRendererVBHandle> quad_;
    cEventSinkMember<cLoadingProgress> restoreSink_{*this, &cLoadingProgress::restore};
    cEventSinkMember<cLoadingProgress> invalidateSink_{*this, &cLoadingProgress::invalidate};
};

} // namespace qelt
