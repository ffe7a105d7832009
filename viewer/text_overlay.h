// Lines of text over the view: drawn into a picture with the system's monospace font on a dark
// panel, shown on a quad in screen space with the UI effect after the scene and before the frame
// is shown. The help (H, F1) and the frame statistics (I) are drawn so.
#pragma once

#include "core/ref_count.h"
#include "render/render_material.h"

#include <string>
#include <vector>

namespace qelt
{

class cRendererVBHandle;

// View thread only, under the viewer lock. The renderer objects are made on the first draw and
// dropped by release (the view ends, or its renderer goes).
class cTextOverlay
{
  public:
    enum class Corner
    {
        UpperLeft,
        UpperRight,
    };

    // textureName names the picture in the renderer's texture list.
    cTextOverlay(const char* textureName, Corner corner);
    ~cTextOverlay();
    cTextOverlay(const cTextOverlay&) = delete;
    cTextOverlay& operator=(const cTextOverlay&) = delete;

    // The picture is drawn again from these lines on the next draw.
    void setLines(std::vector<std::string> lines);
    // Draws the panel in its corner of a view of that size; a view too small for it shows the
    // panel scaled down to fit.
    void draw(int viewWidth, int viewHeight);
    void release();

  private:
    bool make();

    const char* textureName_;
    Corner corner_;
    std::vector<std::string> lines_;
    bool stale_ = true;          // the picture does not show lines_ yet
    int width_ = 0, height_ = 0; // of the picture
    cRenderMaterial picture_;
    cRef<cRendererVBHandle> quad_;
};

} // namespace qelt
