// What the scene asks of its navigation controller: the camera it draws from, one frame of
// movement, and the placements teleporting needs. The input module's controller implements it,
// so the scene model does not depend on input.
#pragma once

#include "core/component.h"

namespace qelt
{

class cSegment;
class cSegmentCamera;

// Used on the view thread or under the viewer lock, like the scene that holds it.
class cNavigator : public cComponent
{
  public:
    using cComponent::cComponent;

    // The camera the view draws from when none is given; null when the navigator has none.
    virtual cSegmentCamera* currentCamera() const = 0;
    // The camera becomes the navigator's, its parent the body that walks.
    virtual void setCamera(cSegmentCamera* camera) = 0;
    // Looks from a fixed camera: nothing walks, the mouse only turns the view.
    virtual void lookFromCamera(cSegmentCamera* camera) = 0;
    // Walks with camera again, its body standing at target raised by heightOffset, heading along
    // target's direction on the ground plane.
    virtual void placeAt(cSegmentCamera* camera, cSegment* target, float heightOffset) = 0;
    // Height of the camera above the body.
    virtual float cameraHeight() const = 0;
};

} // namespace qelt
