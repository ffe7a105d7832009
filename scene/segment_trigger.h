// The trigger segment: a collision segment filed in the trigger index.
#pragma once

#include "scene/segment_collision.h"

namespace qelt
{

class cSegmentTrigger : public cSegmentCollision
{
  public:
    explicit cSegmentTrigger(std::string name = {});

    // "Component.Segment.Collision.Trigger".
    static cComponentType& staticType();
    const cComponentType& getType() const override;
    cIndex* getIndex() override;
};

} // namespace qelt
