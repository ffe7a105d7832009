// The pop-up picture: one picture file shown in the top-left quarter of the view, made by the
// scene action "popup", which may close at the next key.
#pragma once

#include "core/event_sink.h"
#include "render/render_material.h"
#include "scene/segment.h"

#include <string>

namespace qelt
{

// Not a registered type: its type query answers that of cSegment and nothing of its own is
// stored. Lives while the scene's overlay reference and the world root hold it. View thread only.
class cOverlaySegment : public cSegment
{
  public:
    // Named by the file name as given; loads the picture at once.
    cOverlaySegment(const std::string& fileName, bool closeOnKey);
    ~cOverlaySegment() override;

    cIndex* getIndex() override;
    int renderClasses() override { return 32; }
    // Draws in the screen pass only.
    void render(cRenderContext& context) override;

    // "Key" (and "Key.Down", "Key.Up"): with closeOnKey, leaves the current scene's overlay.
    void keyPressed();
    // "Renderer.Invalidate" and "Renderer.Restore".
    void releaseTextures();
    void loadTextures();

    // The name a picture is loaded by: the name itself when such a file exists, else its stem
    // and its extension without folders.
    static std::string pictureName(const std::string& fileName);

    cRenderMaterial renderMaterial;
    bool closeOnKey = false;

  private:
    cEventSinkMember<cOverlaySegment> keySink_{*this, &cOverlaySegment::keyPressed};
    cEventSinkMember<cOverlaySegment> invalidateSink_{*this, &cOverlaySegment::releaseTextures};
    cEventSinkMember<cOverlaySegment> restoreSink_{*this, &cOverlaySegment::loadTextures};
};

} // namespace qelt
