// The segment: a node of the world tree with a local and a world transform, bounds, timelines,
// children and an entry in one of the scene's spatial indices.
#pragma once

#include "core/component.h"
#include "core/matrix.h"
#include "core/ref_count.h"
#include "core/stream.h"
#include "scene/scene_link.h"

#include <cstdint>
#include <span>
#include <vector>

namespace qelt
{

class cIndex;
class cIndexEntry;
class cTimeline;
class cTriMesh;
struct cHitRecord;
struct cRay;
struct cRenderContext;
struct cSphere;

// Segment flag bits.
enum eSegmentFlag : uint32_t
{
    eSegmentReached = 0x01,
    eSegmentKept = 0x02,
    eSegmentLocalChanged = 0x04,
    eSegmentWorldChanged = 0x08,
    eSegmentBoundsChanged = 0x10,
    eSegmentWorldBoundsChanged = 0x20,
    eSegmentInIndex = 0x40,
    eSegmentReindex = 0x80,
};

// What a segment is to the indices that pick whom they file: the visibility indices file what is
// drawn and cameras, the audio index emitters and reverb zones, without asking for classes. (A
// collision index files every segment handed to it: collision, pick and trigger segments.)
enum eSegmentRole : uint32_t
{
    eSegmentRoleDrawn = 0x01,      // draws in some pass (renderClasses() is not 0)
    eSegmentRoleViewpoint = 0x02,  // a camera: the scene is drawn from it
    eSegmentRoleEmitsSound = 0x04, // a sound emitter
    eSegmentRoleReverbZone = 0x08, // a reverb zone; only cSegmentReverb declares it
};

// An axis-aligned box; empty when any minimum exceeds its maximum.
inline constexpr cBox3f kEmptyBox{{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
bool isEmpty(const cBox3f& box);
// The box around the eight corners of box carried by m; empty stays empty.
cBox3f transformBox(const cBox3f& box, const cMatrix4f& m);

// A segment holds its children (counted) and knows its parent (plain pointer; a parent clears it
// in its children when it dies). Addition refuses the segment itself and its ancestors, so the
// tree has no cycles. Used on the view thread or under the viewer lock.
class cSegment : public cComponent
{
  public:
    explicit cSegment(std::string name = {});
    ~cSegment() override;

    // "Component.Segment": fields "transform", "worldTransform", "parent", "visibility".
    static cComponentType& staticType();
    const cComponentType& getType() const override;
    // The update of one frame: listeners, timeline choice, world transform, children, bounds,
    // index entry, flag clearing.
    void update(const cUpdateContext& context, cComponent* source) override;
    void serialise(cStream& stream) override;

    // ---- the segment's operations, in slot order ------------------------------------------------
    virtual void preUpdate(const cUpdateContext& context, cComponent* source) {}
    virtual void computeWorldTransform(const cUpdateContext& context, cComponent* source);
    virtual void postUpdate(const cUpdateContext& context, cComponent* source) {}
    virtual void computeWorldBounds(const cUpdateContext& context, cComponent* source);
    virtual void updateIndexEntry(const cUpdateContext& context, cComponent* source);
    // Fills hit with a nearer hit; true on a hit.
    virtual bool rayTest(const cRay& ray, cHitRecord& hit) { return false; }
    virtual bool collisionTest(const cSphere& sphere, cHitRecord& hit) { return false; }
    // The scene index this type lives in; null for none.
    virtual cIndex* getIndex() { return nullptr; }
    // Draws the segment in the context's pass.
    virtual void render(cRenderContext& context) {}
    // The passes the segment draws in; 0 for none.
    virtual int renderClasses() { return 2; }
    virtual cTriMesh* getMesh() { return nullptr; }
    virtual void registerInIndex();
    virtual void unregisterFromIndex();
    // Unregisters every child's subtree, then itself.
    virtual void unregisterSubtree();
    // Drops every reference this segment holds to other components (children, timelines,
    // listeners and a type's own references); used to break cycles when a scene is dissolved.
    virtual void dropReferences();
    // The roles the indices file this segment by (eSegmentRole bits): drawn when it draws in
    // some pass; types add their own.
    virtual uint32_t roles() { return renderClasses() != 0 ? uint32_t{eSegmentRoleDrawn} : 0u; }

    // ---- hierarchy -----------------------------------------------------------------------------
    // Appends child unless it is null, already a child, this segment, one of its ancestors, or
    // would hang deeper than kMaxSegmentDepth; takes it from its old parent first.
    void addChild(cSegment* child);
    // Removes every occurrence of child, unregisters its subtree and clears its parent.
    void removeChild(cSegment* child);
    cSegment* parent() const { return parent_; }
    const std::vector<cRef<cSegment>>& children() const { return children_; }
    // The nearest current timeline from here up to the root; null when none.
    cTimeline* findTimeline() const;
    // Sets the parents from the children lists of every segment below roots (the first root
    // first): a link to a segment that already has a parent in the walk, to a root, to null or
    // deeper than kMaxSegmentDepth is dropped with a debug line. Used after reading a stream.
    static void repairHierarchy(std::span<cSegment* const> roots);

    // ---- transforms and bounds -----------------------------------------------------------------
    void setTransform(const cMatrix4f& m);
    const cMatrix4f& transform() const { return transform_; }
    // The local transform that gives this world transform under the parent's current one; a
    // parent whose world transform cannot be inverted leaves the local transform as it was.
    void setWorldTransform(const cMatrix4f& m);
    const cMatrix4f& worldTransform() const { return worldTransform_; }
    // Brings the world transform up to date from the local transforms of this segment and its
    // ancestors, for callers that need it between two updates.
    void refreshWorldTransform();
    const cBox3f& localBounds() const { return localBounds_; }
    void setLocalBounds(const cBox3f& box);
    const cBox3f& worldBounds() const { return worldBounds_; }
    float visibility() const { return visibility_; }
    void setVisibility(float visibility) { visibility_ = visibility; }

    // ---- flags, timelines, index ---------------------------------------------------------------
    uint32_t flags() const { return flags_; }
    void setFlags(uint32_t bits) { flags_ |= bits; }
    void clearFlags(uint32_t bits) { flags_ &= ~bits; }
    bool hasFlag(uint32_t bit) const { return (flags_ & bit) != 0; }
    cTimeline* currentTimeline() const { return currentTimeline_.get(); }
    const std::vector<cRef<cTimeline>>& timelines() const { return timelines_; }
    // Appends a timeline (counted) that may drive this segment.
    void addTimeline(cTimeline* timeline);
    cIndexEntry* indexEntry() const { return indexEntry_; }
    // The scene this segment registered with; null when none.
    cScene* scene() const { return link_.scene(); }

    // Field access for the "transform" and "worldTransform" descriptions.
    void getTransformField(cMatrix4f& out) const { out = transform_; }
    void getWorldTransformField(cMatrix4f& out) const { out = worldTransform_; }

  protected:
    uint32_t flags_ = 0;
    cMatrix4f transform_ = cMatrix4f::identity();
    cMatrix4f worldTransform_ = cMatrix4f::identity();
    cBox3f localBounds_ = kEmptyBox;
    cBox3f worldBounds_ = kEmptyBox;
    cIndexEntry* indexEntry_ = nullptr; // owned while eSegmentInIndex is set
    cRef<cTimeline> currentTimeline_;
    std::vector<cRef<cTimeline>> timelines_;
    std::vector<cRef<cSegment>> children_;
    cSegment* parent_ = nullptr; // not owned
    float visibility_ = 1.0f;

  private:
    // The flags word as stored, written back until the segment is changed or updated, so that a
    // stream read and written again is the same bytes.
    uint32_t storedFlags_ = 0;
    bool keepsStoredFlags_ = false;
    cSceneLink link_{*this, eRegistrySegments};
};

// Reads or writes a counted reference of class T; a stored object of another class reads as null
// with a debug line naming what, so a wrong object is never used as a T.
template <class T> void ioTyped(cStream& stream, cRef<T>& variable, const char* what);

} // namespace qelt

#include "scene/segment_io.h"
