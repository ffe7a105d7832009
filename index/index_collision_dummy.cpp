// The list collision index.
#include "index/index_collision_dummy.h"

#include "core/component_type.h"
#include "render/collision_query.h"
#include "scene/segment.h"

#include <algorithm>

namespace qelt
{
namespace
{
// Calls staticType while the program's statics are made, so the type object exists before main.
[[maybe_unused]] const cComponentType& registered = cIndexCollisionDummy::staticType();
} // namespace

cIndexEntryCollisionDummy::~cIndexEntryCollisionDummy()
{
    if (index_ != nullptr)
        index_->unlink(this);
}

cIndexCollisionDummy::~cIndexCollisionDummy()
{
    // Entries are owned by their segments and may outlive the index; detaching stops them from
    // unlinking from it.
    for (cIndexEntryCollisionDummy* entry : entries_)
        entry->detach();
}

cComponentType& cIndexCollisionDummy::staticType()
{
    static cComponentType type("Dummy", &cIndexCollision::staticType(),
                               &createComponentOf<cIndexCollisionDummy>);
    return type;
}

const cComponentType& cIndexCollisionDummy::getType() const
{
    return staticType();
}

cIndexEntry* cIndexCollisionDummy::createEntry(cSegment& segment)
{
    // No role check: every segment given gets an entry and joins the list.
    auto* entry = new cIndexEntryCollisionDummy(segment, this);
    entries_.push_back(entry);
    return entry;
}

void cIndexCollisionDummy::unlink(cIndexEntryCollisionDummy* entry)
{
    // An entry that is not listed is ignored.
    const auto found = std::find(entries_.begin(), entries_.end(), entry);
    if (found != entries_.end())
        entries_.erase(found);
}

bool cIndexCollisionDummy::rayQuery(const cRay& ray, cHitRecord& hit)
{
    bool any = false;
    for (std::size_t i = 0; i < entries_.size(); ++i)
        any = entries_[i]->segment().rayTest(ray, hit) || any;
    return any;
}

bool cIndexCollisionDummy::sphereQuery(const cSphere& sphere, cHitRecord& hit)
{
    bool any = false;
    for (std::size_t i = 0; i < entries_.size(); ++i)
        any = entries_[i]->segment().collisionTest(sphere, hit) || any;
    return any;
}

} // namespace qelt
