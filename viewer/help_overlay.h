// The help over the view (H and F1): every key and mouse action of the view on a dark panel in
// the view's upper left corner, drawn with the UI effect after the scene and before the frame is
// shown.
#pragma once

#include "core/ref_count.h"
#include "render/render_material.h"

namespace qelt
{

class cRendererVBHandle;

// View thread only, under the viewer lock. The renderer objects are made on the first draw and
// dropped by release (the view ends, or its renderer goes).
class cHelpOverlay
{
  public:
    cHelpOverlay();
    ~cHelpOverlay();
    cHelpOverlay(const cHelpOverlay&) = delete;
    cHelpOverlay& operator=(const cHelpOverlay&) = delete;

    void toggle() { visible_ = !visible_; }
    bool visible() const { return visible_; }
    // Draws the panel over a view of that size when visible; a view too small for it shows the
    // panel scaled down to fit.
    void draw(int viewWidth, int viewHeight);
    void release();

  private:
    bool make();

    bool visible_ = false;
    int width_ = 0, height_ = 0; // of the picture
    cRenderMaterial picture_;
    cRef<cRendererVBHandle> quad_;
};

} // namespace qelt
