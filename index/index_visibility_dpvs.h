// The occlusion visibility index: each drawing segment an object of the visibility library, large
// segments hiding what lies behind them, and only the segments the library finds visible drawn.
#pragma once

#include "index/render_passes.h"
#include "scene/index.h"
#include "vis/dpvs.h"

#include <unordered_set>
#include <vector>

namespace qelt
{

class cIndexVisibilityDPVS;

// A drawing segment with a usable box: its object in the library's cell, which points back here.
class cIndexEntryVisibilityDPVS : public cIndexEntry
{
  public:
    cIndexEntryVisibilityDPVS(cSegment& segment, cIndexVisibilityDPVS* index, DPVS::Object* object);
    ~cIndexEntryVisibilityDPVS() override;
    // Moves the object with the segment.
    void transformChanged() override;
    void detach() override { index_ = nullptr; }

    DPVS::Object* object() const { return object_; }
    bool whollyInside = false;
    uint64_t joined = 0; // the order in which entries joined the index: ties of the draw order

  private:
    cIndexVisibilityDPVS* index_; // not owned; null once the index is gone
    DPVS::Object* object_;        // counted
};

// A drawing segment without a usable box: drawn every frame, in no order.
class cIndexEntryVisibilityDPVSNoSort : public cIndexEntry
{
  public:
    cIndexEntryVisibilityDPVSNoSort(cSegment& segment, cIndexVisibilityDPVS* index)
        : cIndexEntry(segment), index_(index)
    {
    }
    ~cIndexEntryVisibilityDPVSNoSort() override;
    void detach() override { index_ = nullptr; }

  private:
    cIndexVisibilityDPVS* index_; // not owned; null once the index is gone
};

// What the library asks of the engine: the C heap, the steady clock, and the debug channel for
// its errors ("DPVS Error: %s\n"). One for every index: the library keeps the first it is given
// until its last user leaves.
class cDPVSServices : public DPVS::Library::Services
{
  public:
    void* allocateMemory(std::size_t bytes) override;
    void releaseMemory(void* memory) override;
    double getTime() override;
    void error(const char* message) override;
};

// Collects the entries of the objects a query finds visible; passes the library's text messages
// to the debug channel ("cDPVSComamnder message: %s\n").
class cDPVSCommander : public DPVS::Commander
{
  public:
    explicit cDPVSCommander(std::vector<cIndexEntry*>& visible) : visible_(visible) {}
    void command(Command command) override;

  private:
    std::vector<cIndexEntry*>& visible_; // not owned
};

// Used on the view thread or under the viewer lock, like the scene.
class cIndexVisibilityDPVS : public cIndexVisibility
{
  public:
    // Segments this many scene scales across get a mesh test model, beyond the second also a
    // mesh write model that hides what is behind them.
    static constexpr float kFirstThreshold = 3.0f;
    static constexpr float kSecondThreshold = 3.0f;

    explicit cIndexVisibilityDPVS(std::string name = {});
    ~cIndexVisibilityDPVS() override;

    // "Component.Index.Visibility.DPVS".
    static cComponentType& staticType();
    const cComponentType& getType() const override;
    // An object entry for a drawing segment with a usable box, a no-sort entry for one without, a
    // plain entry for a camera; else none.
    cIndexEntry* createEntry(cSegment& segment) override;
    // Asks the library what the camera sees, then draws it (and the no-sort entries) in every
    // pass: passes 1 and 2 nearest first (sortNearestFirst, the octree's order), the no-sort
    // entries after them, the later passes in reverse.
    void render(cRenderContext& context) override;

    // The entries drawn by the last render, in order; null where an entry left meanwhile.
    const std::vector<cIndexEntry*>& drawn() const { return order_; }
    DPVS::Camera* camera() const { return camera_; }
    void unlink(cIndexEntryVisibilityDPVS* entry);
    void unlink(cIndexEntryVisibilityDPVSNoSort* entry);

  private:
    // The model that stands for the segment; null (after the debug line) when none can be made.
    DPVS::Model* makeMeshModel(cSegment& segment);

    DPVS::Cell* cell_ = nullptr;     // counted
    DPVS::Camera* camera_ = nullptr; // counted
    float thresholds_[2] = {kFirstThreshold, kSecondThreshold};
    bool initialised_ = false;
    int lastWidth_ = -1, lastHeight_ = -1;
    bool lastFlag_ = false;
    std::unordered_set<cIndexEntryVisibilityDPVS*> entries_; // not owned; the segments own them
    std::vector<cIndexEntryVisibilityDPVSNoSort*> noSort_;   // not owned
    std::vector<cIndexEntry*> order_; // the last render's visible entries, then the no-sort ones
    uint64_t joined_ = 0;             // placed entries made so far
    std::vector<cDrawKey<cIndexEntry>> keys_; // the draw order's scratch list
};

} // namespace qelt
