// The spatial index bases: the index component and the entry a segment keeps while it is filed in
// an index, and the three kinds of index (visibility, collision, audio). The scene owns these
// interfaces and files its segments through them; index/ implements them, filing each segment by
// the roles it declares (cSegment::roles).
#pragma once

#include "core/component.h"

namespace qelt
{

class cIndex;
class cSegment;
class cSegmentCamera;
struct cHitRecord;
struct cRay;
struct cRenderContext;
struct cSphere;

// An entry is owned by its segment (deleted when the segment leaves the index). It unlinks itself
// from its index when deleted; an index that dies first cuts the link, so neither dangles.
class cIndexEntry
{
  public:
    explicit cIndexEntry(cSegment& segment) : segment_(segment) {}
    virtual ~cIndexEntry() = default;
    cIndexEntry(const cIndexEntry&) = delete;
    cIndexEntry& operator=(const cIndexEntry&) = delete;

    // The segment moved.
    virtual void transformChanged() {}
    // The index lets go of the entry before it dies.
    virtual void detach() {}

    cSegment& segment() const { return segment_; }

  private:
    cSegment& segment_; // the owner
};

// Used on the view thread or under the viewer lock, like the scene.
class cIndex : public cComponent
{
  public:
    using cComponent::cComponent;

    // "Component.Index" (abstract).
    static cComponentType& staticType();
    const cComponentType& getType() const override;
    // A new entry for the segment (owned by the caller), or null when the index keeps none.
    virtual cIndexEntry* createEntry(cSegment& segment) = 0;
};

class cIndexVisibility : public cIndex
{
  public:
    using cIndex::cIndex;
    // "Component.Index.Visibility" (abstract).
    static cComponentType& staticType();
    const cComponentType& getType() const override;
    // Draws the visible segments in every pass; nothing in the base.
    virtual void render(cRenderContext& context) {}
};

class cIndexAudio : public cIndex
{
  public:
    using cIndex::cIndex;
    // "Component.Index.Audio" (abstract).
    static cComponentType& staticType();
    const cComponentType& getType() const override;
    // Moves the sound listener to the camera and picks the reverb zone; nothing in the base.
    virtual void updateListener(cSegmentCamera& camera) {}
};

class cIndexCollision : public cIndex
{
  public:
    using cIndex::cIndex;
    // "Component.Index.Collision" (abstract).
    static cComponentType& staticType();
    const cComponentType& getType() const override;
    // A per-frame step; nothing in the base.
    virtual void step() {}
    // Asks the filed segments; true when any reported a hit, the nearest one left in hit.
    virtual bool rayQuery(const cRay& ray, cHitRecord& hit) { return false; }
    virtual bool sphereQuery(const cSphere& sphere, cHitRecord& hit) { return false; }
};

} // namespace qelt
