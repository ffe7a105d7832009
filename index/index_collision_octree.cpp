// The octree collision index: the list index's entries and queries under its own type name.
#include "index/index_collision_octree.h"

#include "core/component_type.h"

namespace qelt
{
namespace
{
[[maybe_unused]] const cComponentType& registered = cIndexCollisionOctree::staticType();
} // namespace

cComponentType& cIndexCollisionOctree::staticType()
{
    static cComponentType type("Octree", &cIndexCollision::staticType(),
                               &createComponentOf<cIndexCollisionOctree>);
    return type;
}

const cComponentType& cIndexCollisionOctree::getType() const
{
    return staticType();
}

} // namespace qelt
