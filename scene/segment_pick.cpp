// The pick segment.
#include "scene/segment_pick.h"

#include "core/component_type.h"
#include "core/expression.h"
#include "core/field.h"
#include "scene/index.h"
#include "scene/scene.h"

namespace qelt
{
namespace
{
// Both script fields go through the setter and getter, so a field write holds its reference the
// same way code does.
const cFieldDescriptionMethod<cSegmentPick, cExpression*>
    clickedField("actionClicked", &cSegmentPick::setActionClicked, &cSegmentPick::actionClicked);
const cFieldDescriptionMethod<cSegmentPick, cExpression*>
    unclickedField("actionUnclicked", &cSegmentPick::setActionUnclicked,
                   &cSegmentPick::actionUnclicked);
[[maybe_unused]] const cComponentType& registered = cSegmentPick::staticType();
} // namespace

cSegmentPick::cSegmentPick(std::string name) : cSegmentCollision(std::move(name)) {}

cComponentType& cSegmentPick::staticType()
{
    static cComponentType type("Pick", &cSegmentCollision::staticType(),
                               &createComponentOf<cSegmentPick>, {&clickedField, &unclickedField});
    return type;
}

const cComponentType& cSegmentPick::getType() const
{
    return staticType();
}

// Base fields come first, then the clicked and unclicked scripts; reading and writing must keep
// this order.
void cSegmentPick::serialise(cStream& stream)
{
    cSegmentCollision::serialise(stream);
    ioTyped(stream, actionClicked_, "actionClicked");
    ioTyped(stream, actionUnclicked_, "actionUnclicked");
}

cIndex* cSegmentPick::getIndex()
{
    // Returns null outside a scene, so the segment is then filed in no index.
    return scene() ? scene()->pickIndex() : nullptr;
}

void cSegmentPick::dropReferences()
{
    // Moving the scripts into locals empties the members before the base drops its references. The
    // scripts themselves are let go only when the locals end, after that call returns.
    cRef<cExpression> clicked = std::move(actionClicked_);
    cRef<cExpression> unclicked = std::move(actionUnclicked_);
    cSegmentCollision::dropReferences();
}

void cSegmentPick::setActionClicked(cExpression* action)
{
    actionClicked_ = action;
}

void cSegmentPick::setActionUnclicked(cExpression* action)
{
    actionUnclicked_ = action;
}

} // namespace qelt
