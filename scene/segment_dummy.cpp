// The grouping segment.
#include "scene/segment_dummy.h"

#include "core/component_type.h"

namespace qelt
{
namespace
{
// Reading the type at static initialisation registers "Dummy" under the segment type before any
// scene asks for it by name.
[[maybe_unused]] const cComponentType& registered = cSegmentDummy::staticType();
} // namespace

cSegmentDummy::cSegmentDummy(std::string name) : cSegment(std::move(name))
{
    // The qualified call sets only this segment's own state, since a new dummy has no children to
    // pass it on to.
    cSegment::setEnabled(true);
}

cComponentType& cSegmentDummy::staticType()
{
    static cComponentType type("Dummy", &cSegment::staticType(), &createComponentOf<cSegmentDummy>);
    return type;
}

const cComponentType& cSegmentDummy::getType() const
{
    return staticType();
}

// Children are walked by index with a hold; the tree's depth is bounded, so is the recursion.
void cSegmentDummy::setEnabled(bool enabled)
{
    cSegment::setEnabled(enabled);
    for (std::size_t i = 0; i < children_.size(); ++i)
        if (const cRef<cSegment> child = children_[i])
            child->setEnabled(enabled);
}

bool cSegmentDummy::rayTest(const cRay& ray, cHitRecord& hit)
{
    // A disabled dummy hides its whole subtree from the test, even children that are enabled
    // themselves.
    if (!isEnabled())
        return false;
    bool any = false;
    for (std::size_t i = 0; i < children_.size(); ++i)
        if (const cRef<cSegment> child = children_[i])
            any = child->rayTest(ray, hit) || any;
    return any;
}

bool cSegmentDummy::collisionTest(const cSphere& sphere, cHitRecord& hit)
{
    if (!isEnabled())
        return false;
    bool any = false;
    for (std::size_t i = 0; i < children_.size(); ++i)
        if (const cRef<cSegment> child = children_[i])
            any = child->collisionTest(sphere, hit) || any;
    return any;
}

} // namespace qelt
