// The pick segment: a collision segment filed in the pick index, with the scripts run when the
// pointer button is pressed and released over it.
#pragma once

#include "scene/segment_collision.h"

namespace qelt
{

class cSegmentPick : public cSegmentCollision
{
  public:
    explicit cSegmentPick(std::string name = {});

    // "Component.Segment.Collision.Pick": fields "actionClicked", "actionUnclicked".
    static cComponentType& staticType();
    const cComponentType& getType() const override;
    void serialise(cStream& stream) override;
    cIndex* getIndex() override;
    void dropReferences() override;

    cExpression* actionClicked() const { return actionClicked_.get(); }
    void setActionClicked(cExpression* action);
    cExpression* actionUnclicked() const { return actionUnclicked_.get(); }
    void setActionUnclicked(cExpression* action);

  private:
    cRef<cExpression> actionClicked_;
    cRef<cExpression> actionUnclicked_;
};

} // namespace qelt
