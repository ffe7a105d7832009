// The octree collision index: keeps an entry for every segment given and answers its queries by
// asking each of them, as the list index does. Collision segments carry no bounds of their own
// (they stand for another segment), so a spatial filing would have nothing to sort them by.
#pragma once

#include "index/index_collision_dummy.h"

namespace qelt
{

class cIndexCollisionOctree : public cIndexCollisionDummy
{
  public:
    using cIndexCollisionDummy::cIndexCollisionDummy;

    // "Component.Index.Collision.Octree".
    static cComponentType& staticType();
    const cComponentType& getType() const override;
};

} // namespace qelt
