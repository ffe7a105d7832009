// The light segment: stored light data; it asks the visibility index for an entry but never draws.
#pragma once

#include "core/colour.h"
#include "scene/segment.h"

namespace qelt
{

class cSegmentLight : public cSegment
{
  public:
    explicit cSegmentLight(std::string name = {});

    // "Component.Segment.Light": fields "point", "innerCone", "outerCone", "colour".
    static cComponentType& staticType();
    const cComponentType& getType() const override;
    void serialise(cStream& stream) override;
    cIndex* getIndex() override;
    int renderClasses() override { return 0; }

    bool point = false;
    float innerCone = 6.283185f; // radians
    float outerCone = 6.283185f; // radians
    cColouri colour = cColouri::fromBytes(255, 255, 255, 0);
};

} // namespace qelt
