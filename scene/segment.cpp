// The segment: the per-frame walk (listeners, timeline, transforms, children, bounds, index
// entry), the hierarchy and its repair after reading, and the stored form.
#include "scene/segment.h"

#include "core/component_type.h"
#include "core/field.h"
#include "core/log_manager.h"
#include "scene/index.h"
#include "scene/scene.h"
#include "scene/timeline.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

namespace qelt
{
namespace
{

// Each description ties a field name to accessors: writing "transform" goes through setTransform,
// which marks the local transform changed, and writing "worldTransform" goes through
// setWorldTransform, which converts it into a local transform under the parent.
const cFieldDescriptionRefMethod<cSegment, cMatrix4f>
    transformField("transform", &cSegment::getTransformField, &cSegment::setTransform);
const cFieldDescriptionRefMethod<cSegment, cMatrix4f>
    worldTransformField("worldTransform", &cSegment::getWorldTransformField,
                        &cSegment::setWorldTransform);
// "parent" is read-only here; the parent can only change through addChild, removeChild or
// repairHierarchy.
const cFieldDescriptionROMethod<cSegment, cSegment*> parentField("parent", &cSegment::parent);
const cFieldDescriptionMethod<cSegment, float>
    visibilityField("visibility", &cSegment::setVisibility, &cSegment::visibility);

// Calling staticType during static initialisation builds the type object before any other use of
// it.
[[maybe_unused]] const cComponentType& registered = cSegment::staticType();

// The bits of the low byte an update leaves standing.
constexpr uint32_t kClearedAfterUpdate = 0xFFu & ~(eSegmentKept | eSegmentInIndex);

// A single NaN or infinity among the sixteen entries makes the matrix unusable.
bool isFinite(const cMatrix4f& m)
{
    for (float f : m.m)
        if (!std::isfinite(f))
            return false;
    return true;
}

} // namespace

// A box whose minimum equals its maximum on every axis is a point, not empty.
bool isEmpty(const cBox3f& box)
{
    return box.minimum.x > box.maximum.x || box.minimum.y > box.maximum.y ||
           box.minimum.z > box.maximum.z;
}

// Corner bits choose the extremes: corner 5 (bits 1 and 4) is (max.x, min.y, max.z). The result is
// the axis-aligned box around the eight carried corners, which can be larger than the carried box
// itself.
cBox3f transformBox(const cBox3f& box, const cMatrix4f& m)
{
    if (isEmpty(box))
        return box;
    // Starting from kEmptyBox (minimum 1e30, maximum -1e30) lets the first corner set both ends.
    cBox3f out = kEmptyBox;
    for (int corner = 0; corner < 8; ++corner)
    {
        const cVector3f p{(corner & 1) ? box.maximum.x : box.minimum.x,
                          (corner & 2) ? box.maximum.y : box.minimum.y,
                          (corner & 4) ? box.maximum.z : box.minimum.z};
        const cVector3f q = transformPoint(p, m);
        out.minimum = {std::min(out.minimum.x, q.x), std::min(out.minimum.y, q.y),
                       std::min(out.minimum.z, q.z)};
        out.maximum = {std::max(out.maximum.x, q.x), std::max(out.maximum.y, q.y),
                       std::max(out.maximum.z, q.z)};
    }
    return out;
}

cSegment::cSegment(std::string name) : cComponent(std::move(name)) {}

// Children outlive their parent only by the references others hold; their parent pointer goes.
cSegment::~cSegment()
{
    // The index entry is deleted before any child is released.
    unregisterFromIndex();
    // A child already moved to another parent keeps that parent.
    for (const cRef<cSegment>& child : children_)
        if (child && child->parent_ == this)
            child->parent_ = nullptr;
}

cComponentType& cSegment::staticType()
{
    // A function-local static, so it is built once, on the first call.
    static cComponentType type(
        "Segment", &cComponent::staticType(), &createComponentOf<cSegment>,
        {&transformField, &worldTransformField, &parentField, &visibilityField});
    return type;
}

const cComponentType& cSegment::getType() const
{
    return staticType();
}

// ---- the walk -----------------------------------------------------------------------------------

// Children are visited by index with a counted hold, so an action run inside an update may add or
// remove children (or the segment itself) without breaking the walk.
void cSegment::update(const cUpdateContext& context, cComponent* source)
{
    // Keeps this segment alive if a listener or a child's update drops the last other reference to
    // it.
    const cRef<cSegment> hold(this);
    // After any update, the next write stores the live flags instead of the flags that were read.
    keepsStoredFlags_ = false;
    // Reached passes down only while the parent still has it, which holds because the parent
    // clears its flags only after its children are walked.
    if (parent_ != nullptr && parent_->hasFlag(eSegmentReached))
        flags_ |= eSegmentReached;

    cComponent::update(context, source);

    // The first enabled timeline becomes current; when none is enabled, the previous current
    // timeline stays.
    for (const cRef<cTimeline>& timeline : timelines_)
        if (timeline && timeline->isEnabled())
        {
            if (currentTimeline_ != timeline)
                currentTimeline_ = timeline;
            break;
        }

    // The world transform is computed before the children, so they combine with this frame's
    // value; bounds and the index entry follow the children.
    preUpdate(context, source);
    computeWorldTransform(context, source);
    for (std::size_t i = 0; i < children_.size(); ++i)
    {
        // The copied reference keeps the child alive if it is removed during its own update. The
        // stamp check stops a child from being updated twice in one tick.
        const cRef<cSegment> child = children_[i];
        if (child && child->updateStamp() != context.tick)
        {
            child->setUpdateStamp(context.tick);
            child->update(context, this);
        }
    }
    postUpdate(context, source);
    computeWorldBounds(context, source);
    updateIndexEntry(context, source);
    // Clears Reached, the change bits and Reindex, keeping Kept, InIndex and every bit above the
    // low byte.
    flags_ &= ~kClearedAfterUpdate;
}

// World transform is local times the parent's world transform. It is recomputed only when the
// local transform or the parent's world transform changed this frame, and setting WorldChanged
// makes the children follow.
void cSegment::computeWorldTransform(const cUpdateContext&, cComponent*)
{
    if (parent_ != nullptr)
    {
        if (!hasFlag(eSegmentLocalChanged) && !parent_->hasFlag(eSegmentWorldChanged))
            return;
        worldTransform_ = transform_ * parent_->worldTransform_;
    }
    else
    {
        if (!hasFlag(eSegmentLocalChanged))
            return;
        worldTransform_ = transform_;
    }
    flags_ |= eSegmentWorldChanged;
}

void cSegment::computeWorldBounds(const cUpdateContext&, cComponent*)
{
    // Both a moved transform and new local bounds require the world bounds to be recomputed.
    if (!hasFlag(eSegmentWorldChanged) && !hasFlag(eSegmentBoundsChanged))
        return;
    worldBounds_ = transformBox(localBounds_, worldTransform_);
    flags_ |= eSegmentWorldBoundsChanged;
}

void cSegment::updateIndexEntry(const cUpdateContext&, cComponent*)
{
    // Only a segment that was reached and is enabled is kept in the index.
    const bool active = hasFlag(eSegmentReached) && isEnabled();
    if (!hasFlag(eSegmentInIndex))
    {
        if (active)
            registerInIndex();
        return;
    }
    if (!active)
    {
        unregisterFromIndex();
        return;
    }
    // A move alone only notifies the entry; changed bounds or a Reindex request recreate it.
    if (hasFlag(eSegmentWorldChanged) && indexEntry_ != nullptr)
        indexEntry_->transformChanged();
    if (hasFlag(eSegmentBoundsChanged) || hasFlag(eSegmentReindex))
    {
        unregisterFromIndex();
        registerInIndex();
    }
}

void cSegment::registerInIndex()
{
    if (hasFlag(eSegmentInIndex))
        return;
    // With no index, the flag stays clear, so every later update tries again.
    cIndex* index = getIndex();
    if (index == nullptr)
        return;
    flags_ |= eSegmentInIndex;
    indexEntry_ = index->createEntry(*this);
}

void cSegment::unregisterFromIndex()
{
    if (!hasFlag(eSegmentInIndex))
        return;
    flags_ &= ~eSegmentInIndex;
    // The pointer is nulled before the entry is deleted.
    delete std::exchange(indexEntry_, nullptr);
}

void cSegment::unregisterSubtree()
{
    // Children are unregistered before their parent, by index, each under a counted hold.
    for (std::size_t i = 0; i < children_.size(); ++i)
    {
        const cRef<cSegment> child = children_[i];
        if (child)
            child->unregisterSubtree();
    }
    unregisterFromIndex();
}

// The lists are emptied aside and released afterwards, since a release may destroy objects that
// come back here.
void cSegment::dropReferences()
{
    // Members are emptied by swapping first; the locals release children, timelines and the
    // current timeline only when the function returns.
    std::vector<cRef<cSegment>> children;
    children.swap(children_);
    for (const cRef<cSegment>& child : children)
        if (child && child->parent_ == this)
            child->parent_ = nullptr;
    std::vector<cRef<cTimeline>> timelines;
    timelines.swap(timelines_);
    cRef<cTimeline> current = std::move(currentTimeline_);
    setListeners({});
}

// ---- hierarchy ----------------------------------------------------------------------------------

void cSegment::addChild(cSegment* child)
{
    // Re-adding a current child does nothing.
    if (child == nullptr || child->parent_ == this)
        return;
    if (std::find(children_.begin(), children_.end(), child) != children_.end())
        return;
    // depth ends as the level the child would take: for a root, the loop runs once and depth
    // becomes 2.
    int depth = 1;
    for (const cSegment* s = this; s != nullptr; s = s->parent_, ++depth)
        if (s == child)
        {
            debugf("Segment %s cannot hang below itself\n", child->name().c_str());
            return;
        }
    // The height of the subtree that comes along.
    int height = 0;
    std::vector<std::pair<const cSegment*, int>> stack{{child, 0}};
    // The search stops as soon as depth plus height exceeds the cap, so a deep subtree is not
    // walked to the end.
    while (!stack.empty() && depth + height <= kMaxSegmentDepth)
    {
        const auto [s, h] = stack.back();
        stack.pop_back();
        height = std::max(height, h);
        for (const cRef<cSegment>& c : s->children_)
            if (c)
                stack.emplace_back(c.get(), h + 1);
    }
    if (depth + height > kMaxSegmentDepth)
    {
        debugf("Segment %s would hang deeper than %d\n", child->name().c_str(), kMaxSegmentDepth);
        return;
    }
    // The hold keeps the child alive while its old parent drops its reference.
    const cRef<cSegment> hold(child);
    // Removal from the old parent also takes the child's subtree out of the index.
    if (child->parent_ != nullptr)
        child->parent_->removeChild(child);
    children_.emplace_back(child);
    child->parent_ = this;
}

void cSegment::removeChild(cSegment* child)
{
    if (child == nullptr)
        return;
    const cRef<cSegment> hold(child);
    std::vector<cRef<cSegment>> kept;
    std::vector<cRef<cSegment>> dropped;
    kept.reserve(children_.size());
    // Every occurrence is partitioned out; when child is not found, the list is rebuilt in the
    // same order and nothing else changes.
    for (cRef<cSegment>& c : children_)
        (c.get() == child ? dropped : kept).push_back(std::move(c));
    children_.swap(kept);
    if (dropped.empty())
        return;
    child->unregisterSubtree();
    if (child->parent_ == this)
        child->parent_ = nullptr;
}

cTimeline* cSegment::findTimeline() const
{
    for (const cSegment* s = this; s != nullptr; s = s->parent_)
        if (s->currentTimeline_)
            return s->currentTimeline_.get();
    return nullptr;
}

void cSegment::repairHierarchy(std::span<cSegment* const> roots)
{
    // Segments that some candidate lists as a child are walked from their parent, not as roots,
    // unless nothing else reaches them (a cycle).
    std::unordered_set<const cSegment*> listed;
    // Only the direct children of the roots count as listed.
    for (cSegment* root : roots)
        if (root != nullptr)
            for (const cRef<cSegment>& c : root->children_)
                listed.insert(c.get());
    std::vector<cSegment*> order;
    order.reserve(roots.size());
    // The walk order is the first root, then roots no other root lists, then every root, so a root
    // reached only through a cycle is still walked at the end; visited skips repeats.
    if (!roots.empty() && roots.front() != nullptr)
        order.push_back(roots.front());
    for (cSegment* root : roots)
        if (root != nullptr && !listed.count(root))
            order.push_back(root);
    for (cSegment* root : roots)
        if (root != nullptr)
            order.push_back(root);

    std::unordered_set<const cSegment*> visited;
    // Dropped links are released only after every list is rebuilt, since a release may destroy
    // segments.
    std::vector<cRef<cSegment>> dropped; // released after the walk
    std::vector<std::pair<cSegment*, int>> stack;
    for (cSegment* root : order)
    {
        if (!visited.insert(root).second)
            continue;
        // Each walked root becomes a top-level segment.
        root->parent_ = nullptr;
        stack.emplace_back(root, 0);
        while (!stack.empty())
        {
            const auto [s, depth] = stack.back();
            stack.pop_back();
            std::vector<cRef<cSegment>> kept;
            kept.reserve(s->children_.size());
            for (cRef<cSegment>& c : s->children_)
            {
                // The first walker to reach a segment claims it; a later link to it, a null link
                // or one past kMaxSegmentDepth (counting the root as 0) is dropped.
                if (!c || depth + 1 > kMaxSegmentDepth || !visited.insert(c.get()).second)
                {
                    debugf("Segment %s: child link %s dropped\n", s->name().c_str(),
                           c ? c->name().c_str() : "(null)");
                    dropped.push_back(std::move(c));
                    continue;
                }
                c->parent_ = s;
                stack.emplace_back(c.get(), depth + 1);
                kept.push_back(std::move(c));
            }
            s->children_.swap(kept);
        }
    }
}

// ---- transforms ---------------------------------------------------------------------------------

void cSegment::setTransform(const cMatrix4f& m)
{
    transform_ = m;
    flags_ |= eSegmentLocalChanged;
    keepsStoredFlags_ = false;
}

void cSegment::setWorldTransform(const cMatrix4f& m)
{
    if (parent_ != nullptr)
    {
        cMatrix4f inverseParent;
        // Since world equals local times the parent's world transform, local is world times the
        // parent's inverse. The parent's stored world transform is used, which may predate its
        // latest change.
        const bool invertible = inverse(parent_->worldTransform_, inverseParent);
        const cMatrix4f local = m * inverseParent;
        if (!invertible || !isFinite(local))
        {
            debugf("Segment %s: the parent's world transform cannot be inverted; transform kept\n",
                   name().c_str());
            return;
        }
        transform_ = local;
    }
    else
        transform_ = m;
    flags_ |= eSegmentLocalChanged;
    keepsStoredFlags_ = false;
}

// Parents first; the hierarchy is no deeper than kMaxSegmentDepth, so the recursion is bounded.
void cSegment::refreshWorldTransform()
{
    if (parent_ != nullptr)
    {
        // Flags are not touched, so the next update still decides from the change bits.
        parent_->refreshWorldTransform();
        worldTransform_ = transform_ * parent_->worldTransform_;
    }
    else
        worldTransform_ = transform_;
}

void cSegment::setLocalBounds(const cBox3f& box)
{
    localBounds_ = box;
    flags_ |= eSegmentBoundsChanged;
    keepsStoredFlags_ = false;
}

void cSegment::addTimeline(cTimeline* timeline)
{
    // A null timeline is ignored; the same timeline may be added twice.
    if (timeline != nullptr)
        timelines_.emplace_back(timeline);
}

// ---- stored form --------------------------------------------------------------------------------

namespace
{

// A list of counted references of class T: a count, the references, the end of the list. Read
// lists grow as elements arrive; a stored element of another class reads as null.
template <class T> void ioList(cStream& stream, std::vector<cRef<T>>& list, const char* what)
{
    // Writing stores the count, each element, then the list's end.
    if (!stream.isLoading())
    {
        stream.writeCount(static_cast<uint32_t>(list.size()));
        for (cRef<T>& element : list)
            ioTyped(stream, element, what);
        stream.endList();
        return;
    }
    // Reading fills a separate list, stops at the first failure and replaces the member only on
    // success, so a failed read leaves the old list.
    std::vector<cRef<T>> read;
    for (uint32_t n = stream.readCount(); n > 0 && !stream.failed(); --n)
        ioTyped(stream, read.emplace_back(), what);
    stream.endList();
    if (!stream.failed())
        list.swap(read);
}

} // namespace

void cSegment::serialise(cStream& stream)
{
    cComponent::serialise(stream);
    // Between a read and any change or update, the flags that were read are written again
    // unchanged.
    uint32_t flags = keepsStoredFlags_ ? storedFlags_ : flags_;
    stream.io(flags);
    stream.io(transform_);
    stream.io(localBounds_);
    ioList(stream, timelines_, "timeline");
    ioTyped(stream, currentTimeline_, "current timeline");
    if (stream.isLoading())
    {
        // The old children lose their parent pointer, including those that are listed again;
        // repairHierarchy sets the new parents.
        std::vector<cRef<cSegment>> old = children_;
        ioList(stream, children_, "child segment");
        for (const cRef<cSegment>& child : old)
            if (child && child->parent_ == this)
                child->parent_ = nullptr;
        // The parent is set from the children lists when the hierarchy is repaired.
        cRef<cSegment> storedParent;
        // The stored parent is read and discarded.
        ioTyped(stream, storedParent, "parent segment");
        if (stream.failed())
            return;
        storedFlags_ = flags;
        keepsStoredFlags_ = true;
        // InIndex is kept, and local and bounds are marked changed, so the next update recomputes
        // the world transform and bounds.
        flags_ = (flags_ & eSegmentInIndex) | eSegmentLocalChanged | eSegmentBoundsChanged;
        return;
    }
    ioList(stream, children_, "child segment");
    stream.writeComponent(parent_);
}

} // namespace qelt
