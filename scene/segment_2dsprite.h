// The 2D sprite segment: a camera-facing picture that animates by distance moved or by time and
// picks its view picture from the direction it is seen from.
#pragma once

#include "core/vector.h"
#include "scene/segment.h"

namespace qelt
{

class c2Dsprite;

class cSegment2Dsprite : public cSegment
{
  public:
    explicit cSegment2Dsprite(std::string name = {});
    ~cSegment2Dsprite() override;

    // "Component.Segment.Segment2Dsprite".
    static cComponentType& staticType();
    const cComponentType& getType() const override;
    void serialise(cStream& stream) override;
    cIndex* getIndex() override;
    // Advances the phase after the world transform (by distance, or by time).
    void computeWorldTransform(const cUpdateContext& context, cComponent* source) override;
    int renderClasses() override { return 8; }
    // Draws the sprite facing the camera, in passes that draw the blended class.
    void render(cRenderContext& context) override;
    void dropReferences() override;

    // The view angle in [0, 2 pi) for a camera at cameraPosition; 0 for a camera straight above
    // or below, or when anything is not finite.
    float viewAngle(const cVector3f& cameraPosition) const;
    // The world matrix of the sprite's quad for a camera at cameraPosition.
    cMatrix4f quadMatrix(const cVector3f& cameraPosition) const;

    cRef<c2Dsprite> sprite;
    cVector3f lastPosition{};
    float phase = 0;
    float size = 1.0f;
    bool fixedView = false;
    bool blendViews = false;
    uint32_t tint = 0xFFFFFFFFu;
    float phaseOffset = 0;
};

} // namespace qelt
