// The help over the view (H and F1): every key and mouse action of the view on a dark panel in
// the view's upper left corner.
#pragma once

#include "viewer/text_overlay.h"

namespace qelt
{

// View thread only, under the viewer lock.
class cHelpOverlay
{
  public:
    cHelpOverlay();

    void toggle() { visible_ = !visible_; }
    bool visible() const { return visible_; }
    // Draws the panel over a view of that size when visible.
    void draw(int viewWidth, int viewHeight);
    void release() { panel_.release(); }

  private:
    bool visible_ = false;
    cTextOverlay panel_{"help overlay", cTextOverlay::Corner::UpperLeft};
};

} // namespace qelt
