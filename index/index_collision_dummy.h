// The list collision index: every filed segment in one list; a query asks each of them in order.
#pragma once

#include "scene/index.h"

#include <vector>

namespace qelt
{

class cIndexCollisionDummy;

class cIndexEntryCollisionDummy : public cIndexEntry
{
  public:
    cIndexEntryCollisionDummy(cSegment& segment, cIndexCollisionDummy* index)
        : cIndexEntry(segment), index_(index)
    {
    }
    ~cIndexEntryCollisionDummy() override;
    void detach() override { index_ = nullptr; }

  private:
    cIndexCollisionDummy* index_; // not owned; null once the index is gone
};

class cIndexCollisionDummy : public cIndexCollision
{
  public:
    using cIndexCollision::cIndexCollision;
    ~cIndexCollisionDummy() override;

    // "Component.Index.Collision.Dummy".
    static cComponentType& staticType();
    const cComponentType& getType() const override;
    // Every segment gets an entry.
    cIndexEntry* createEntry(cSegment& segment) override;
    // Every entry's segment in list order, no early stop, all with the same record.
    bool rayQuery(const cRay& ray, cHitRecord& hit) override;
    bool sphereQuery(const cSphere& sphere, cHitRecord& hit) override;

    const std::vector<cIndexEntryCollisionDummy*>& entries() const { return entries_; }
    void unlink(cIndexEntryCollisionDummy* entry);

  private:
    std::vector<cIndexEntryCollisionDummy*> entries_; // not owned; the segments own them
};

} // namespace qelt
