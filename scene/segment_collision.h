// The collision segment: tests the geometry of another segment and reports itself as the hit,
// with the scripts to run when the collision starts and ends.
#pragma once

#include "core/expression.h"
#include "scene/segment.h"

namespace qelt
{

class cExpression;

class cSegmentCollision : public cSegment
{
  public:
    explicit cSegmentCollision(std::string name = {});

    // "Component.Segment.Collision": fields "segment", "actionOn", "actionOff".
    static cComponentType& staticType();
    const cComponentType& getType() const override;
    void serialise(cStream& stream) override;
    cIndex* getIndex() override;
    // False when disabled or without a segment; else the segment's test, the hit naming this one.
    bool rayTest(const cRay& ray, cHitRecord& hit) override;
    bool collisionTest(const cSphere& sphere, cHitRecord& hit) override;
    int renderClasses() override { return 0; }
    void dropReferences() override;

    cSegment* segment() const { return segment_.get(); }
    void setSegment(cSegment* segment) { segment_ = segment; }
    cExpression* actionOn() const { return actionOn_.get(); }
    void setActionOn(cExpression* action);
    cExpression* actionOff() const { return actionOff_.get(); }
    void setActionOff(cExpression* action);

  protected:
    cRef<cSegment> segment_;
    cRef<cExpression> actionOn_;
    cRef<cExpression> actionOff_;

  private:
    bool testing_ = false; // set while a test runs, so references in a circle end there
};

} // namespace qelt
