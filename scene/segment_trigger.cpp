// The trigger segment.
#include "scene/segment_trigger.h"

#include "core/component_type.h"
#include "scene/index.h"
#include "scene/scene.h"

namespace qelt
{
namespace
{
// Asking for the type during static initialisation builds it before any trigger is made.
[[maybe_unused]] const cComponentType& registered = cSegmentTrigger::staticType();
} // namespace

cSegmentTrigger::cSegmentTrigger(std::string name) : cSegmentCollision(std::move(name)) {}

cComponentType& cSegmentTrigger::staticType()
{
    static cComponentType type("Trigger", &cSegmentCollision::staticType(),
                               &createComponentOf<cSegmentTrigger>);
    return type;
}

const cComponentType& cSegmentTrigger::getType() const
{
    return staticType();
}

cIndex* cSegmentTrigger::getIndex()
{
    // Returns null outside a scene. Inside one, the trigger index is used, and it decides where
    // this collision segment is filed.
    return scene() ? scene()->triggerIndex() : nullptr;
}

} // namespace qelt
