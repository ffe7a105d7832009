// The octree visibility index: drawing segments filed in a tree of cubes around the origin, so
// that cubes outside the view are skipped with everything in them.
#pragma once

#include "core/stream.h"
#include "index/render_passes.h"
#include "scene/index.h"

#include <memory>
#include <vector>

namespace qelt
{

class cIndexVisibilityOctree;
struct cFrustum;
struct cOctreeCell;

// A drawing segment's entry: the cube it is filed in, or none while it lies outside the root.
class cIndexEntryVisibilityOctree : public cIndexEntry
{
  public:
    cIndexEntryVisibilityOctree(cSegment& segment, cIndexVisibilityOctree* index)
        : cIndexEntry(segment), index_(index)
    {
    }
    ~cIndexEntryVisibilityOctree() override;
    // Files the entry again by its segment's new world bounds.
    void transformChanged() override;
    void detach() override
    {
        index_ = nullptr;
        cell = nullptr;
    }

    cOctreeCell* cell = nullptr; // not owned; null while in the outside list
    bool whollyInside = false;
    uint64_t joined = 0; // the order in which entries joined the index: ties of the draw order

  private:
    cIndexVisibilityOctree* index_; // not owned; null once the index is gone
};

// A camera's entry: the camera can be drawn from.
class cIndexEntryVisibilityOctreeCamera : public cIndexEntry
{
  public:
    using cIndexEntry::cIndexEntry;
};

// One cube of the tree: its entries and up to eight children of half its size, made on demand.
struct cOctreeCell
{
    cVector3f centre;
    float halfSize = 0;
    int depth = 0;
    std::unique_ptr<cOctreeCell> children[8];          // owned
    std::vector<cIndexEntryVisibilityOctree*> entries; // not owned; the segments own them
};

// Entries go into the deepest cube that holds their world bounds whole, at most kMaxDepth levels
// below the root; those the root does not hold (or with empty bounds) are kept in an outside list
// and drawn and tested like the others. Used on the view thread or under the viewer lock.
class cIndexVisibilityOctree : public cIndexVisibility
{
  public:
    static constexpr float kRootHalfSize = 5000;
    static constexpr int kMaxDepth = 8;

    explicit cIndexVisibilityOctree(std::string name = {});
    ~cIndexVisibilityOctree() override;

    // "Component.Index.Visibility.Octree".
    static cComponentType& staticType();
    const cComponentType& getType() const override;
    // A filed entry for a segment that draws; a camera entry for a camera; else none.
    cIndexEntry* createEntry(cSegment& segment) override;
    // Finds the visible entries by a walk of the cubes in the view, sorts them nearest first
    // (sortNearestFirst), then draws them in every pass: passes 1 and 2 in that order, the later
    // passes in reverse.
    void render(cRenderContext& context) override;

    void file(cIndexEntryVisibilityOctree* entry);
    void unfile(cIndexEntryVisibilityOctree* entry);
    const cOctreeCell& root() const { return root_; }
    const std::vector<cIndexEntryVisibilityOctree*>& outside() const { return outside_; }

  private:
    // Appends the visible entries of cell and of the cubes below it, nearest cube first.
    void collect(const cOctreeCell& cell, const cFrustum& frustum, cVector3f eye);

    cOctreeCell root_;
    std::vector<cIndexEntryVisibilityOctree*> outside_; // not owned
    std::vector<cIndexEntryVisibilityOctree*> order_;   // the visible entries of the last frame
    uint64_t joined_ = 0;                               // entries made so far
    std::vector<cDrawKey<cIndexEntryVisibilityOctree>> keys_; // the draw order's scratch list
};

} // namespace qelt
