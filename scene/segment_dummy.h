// The grouping segment: switches its whole subtree on and off and passes tests on to its
// children. The world root is one.
#pragma once

#include "scene/segment.h"

namespace qelt
{

class cSegmentDummy : public cSegment
{
  public:
    explicit cSegmentDummy(std::string name = {});

    // "Component.Segment.Dummy".
    static cComponentType& staticType();
    const cComponentType& getType() const override;
    // Sets its own state, then the same on every child, recursively through child dummies.
    void setEnabled(bool enabled) override;
    // False when disabled; else every child is tested, all of them even after a hit.
    bool rayTest(const cRay& ray, cHitRecord& hit) override;
    bool collisionTest(const cSphere& sphere, cHitRecord& hit) override;
    int renderClasses() override { return 0; }
};

} // namespace qelt
