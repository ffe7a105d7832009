// The list visibility index: every drawing segment in one list, sorted by distance from the
// camera each frame and drawn pass by pass, nearest first in passes 1 and 2, farthest first after.
#pragma once

#include "scene/index.h"

#include <vector>

namespace qelt
{

class cIndexVisibilityDummy;

// A drawing segment's entry: its place in the list and its squared distance to the camera.
class cIndexEntryVisibilityDummy : public cIndexEntry
{
  public:
    cIndexEntryVisibilityDummy(cSegment& segment, cIndexVisibilityDummy* index)
        : cIndexEntry(segment), index_(index)
    {
    }
    ~cIndexEntryVisibilityDummy() override;
    void detach() override { index_ = nullptr; }

    float distance = 0; // squared, to the camera of the last frame
    bool visible = false;
    bool whollyInside = false;

  private:
    cIndexVisibilityDummy* index_; // not owned; null once the index is gone
};

class cIndexVisibilityDummy : public cIndexVisibility
{
  public:
    using cIndexVisibility::cIndexVisibility;
    ~cIndexVisibilityDummy() override;

    // "Component.Index.Visibility.Dummy".
    static cComponentType& staticType();
    const cComponentType& getType() const override;
    // A listed entry for a segment that draws; an unlisted one for a camera; else none.
    cIndexEntry* createEntry(cSegment& segment) override;
    void render(cRenderContext& context) override;

    // The entries in their current order (nearest first after a render).
    const std::vector<cIndexEntryVisibilityDummy*>& entries() const { return entries_; }
    void unlink(cIndexEntryVisibilityDummy* entry);

  private:
    std::vector<cIndexEntryVisibilityDummy*> entries_; // not owned; the segments own them
    std::vector<cIndexEntryVisibilityDummy*> scratch_; // the merge sort's buffer, kept
};

} // namespace qelt
