// The collision segment.
#include "scene/segment_collision.h"

#include "core/component_type.h"
#include "core/expression.h"
#include "core/field.h"
#include "render/collision_query.h"
#include "scene/index.h"
#include "scene/scene.h"

namespace qelt
{
namespace
{
// Every field goes through its accessor methods; the action setters accept any pointer, null
// included.
const cFieldDescriptionMethod<cSegmentCollision, cSegment*>
    segmentField("segment", &cSegmentCollision::setSegment, &cSegmentCollision::segment);
const cFieldDescriptionMethod<cSegmentCollision, cExpression*>
    actionOnField("actionOn", &cSegmentCollision::setActionOn, &cSegmentCollision::actionOn);
const cFieldDescriptionMethod<cSegmentCollision, cExpression*>
    actionOffField("actionOff", &cSegmentCollision::setActionOff, &cSegmentCollision::actionOff);
[[maybe_unused]] const cComponentType& registered = cSegmentCollision::staticType();
} // namespace

cSegmentCollision::cSegmentCollision(std::string name) : cSegment(std::move(name)) {}

cComponentType& cSegmentCollision::staticType()
{
    static cComponentType type("Collision", &cSegment::staticType(),
                               &createComponentOf<cSegmentCollision>,
                               {&segmentField, &actionOnField, &actionOffField});
    return type;
}

const cComponentType& cSegmentCollision::getType() const
{
    return staticType();
}

void cSegmentCollision::serialise(cStream& stream)
{
    cSegment::serialise(stream);
    // The order of these three calls is the stored layout for both saving and loading.
    ioTyped(stream, segment_, "collision segment");
    ioTyped(stream, actionOn_, "actionOn");
    ioTyped(stream, actionOff_, "actionOff");
}

cIndex* cSegmentCollision::getIndex()
{
    // Collision segments are indexed for collision, not visibility, which is where pickIndex and
    // other collision queries can find them.
    return scene() ? scene()->collisionIndex() : nullptr;
}

bool cSegmentCollision::rayTest(const cRay& ray, cHitRecord& hit)
{
    // The local reference keeps the target alive through its test.
    const cRef<cSegment> target = segment_;
    if (!isEnabled() || !target || testing_)
        return false;
    // testing_ stops re-entry: if the target's test reaches this segment again, the inner call
    // returns false instead of recursing. With A naming B and B naming A, A's test runs B's, B's
    // reaches A, and A returns false.
    testing_ = true;
    const bool hitSomething = target->rayTest(ray, hit);
    testing_ = false;
    if (!hitSomething)
        return false;
    // Only hit.segment is replaced; the rest of the record comes from the target's test. Callers
    // such as trackPointer therefore see this segment and its actions.
    hit.segment = this;
    return true;
}

bool cSegmentCollision::collisionTest(const cSphere& sphere, cHitRecord& hit)
{
    const cRef<cSegment> target = segment_;
    if (!isEnabled() || !target || testing_)
        return false;
    testing_ = true;
    // The same guard as the ray test applies, so a circle of collision segments ends here too.
    const bool hitSomething = target->collisionTest(sphere, hit);
    testing_ = false;
    if (!hitSomething)
        return false;
    hit.segment = this;
    return true;
}

void cSegmentCollision::dropReferences()
{
    // The three references are released only when this function returns, after the base class has
    // dropped its own.
    cRef<cSegment> segment = std::move(segment_);
    cRef<cExpression> on = std::move(actionOn_);
    cRef<cExpression> off = std::move(actionOff_);
    cSegment::dropReferences();
}

void cSegmentCollision::setActionOn(cExpression* action)
{
    actionOn_ = action;
}

void cSegmentCollision::setActionOff(cExpression* action)
{
    actionOff_ = action;
}

} // namespace qelt
