// The frame statistics over the view (I): the time a frame takes, the draws and triangles of the
// last frame and the renderer's name, on a dark panel in the view's upper right corner. The
// figures are gathered from every frame and shown twice a second.
#pragma once

#include "viewer/text_overlay.h"

#include <chrono>
#include <string>

namespace qelt
{

// View thread only, under the viewer lock.
class cStatisticsOverlay
{
  public:
    using Clock = std::chrono::steady_clock;

    cStatisticsOverlay();

    // Showing starts counting afresh.
    void toggle(Clock::time_point now = Clock::now());
    bool visible() const { return visible_; }
    // After each frame of the view: what the renderer counted in it (draws is 0 from a renderer
    // that does not count them) and the renderer's name.
    void frameDrawn(int triangles, int draws, const std::string& renderer,
                    Clock::time_point now = Clock::now());
    // Draws the panel over a view of that size when visible.
    void draw(int viewWidth, int viewHeight);
    void release() { panel_.release(); }

  private:
    static constexpr std::chrono::milliseconds kShowEvery{500};

    bool visible_ = false;
    Clock::time_point periodStart_{};
    int frames_ = 0; // drawn since periodStart_
    cTextOverlay panel_{"statistics overlay", cTextOverlay::Corner::UpperRight};
};

} // namespace qelt
