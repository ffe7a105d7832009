// The list visibility index: distances, a stable merge sort that reuses its buffer, the frustum
// test and the pass walks.
#include "index/index_visibility_dummy.h"

#include "core/component_type.h"
#include "index/frustum.h"
#include "render/render_context.h"
#include "scene/segment.h"
#include "scene/view_point.h"

#include <algorithm>
#include <cmath>

namespace qelt
{
namespace
{
// Calls staticType while the program's statics are made, so the type object exists before main.
[[maybe_unused]] const cComponentType& registered = cIndexVisibilityDummy::staticType();
} // namespace

cIndexEntryVisibilityDummy::~cIndexEntryVisibilityDummy()
{
    if (index_ != nullptr)
        index_->unlink(this);
}

cIndexVisibilityDummy::~cIndexVisibilityDummy()
{
    // Entries are owned by their segments and may outlive the index; detaching stops them from
    // unlinking from it.
    for (cIndexEntryVisibilityDummy* entry : entries_)
        entry->detach();
}

cComponentType& cIndexVisibilityDummy::staticType()
{
    static cComponentType type("Dummy", &cIndexVisibility::staticType(),
                               &createComponentOf<cIndexVisibilityDummy>);
    return type;
}

const cComponentType& cIndexVisibilityDummy::getType() const
{
    return staticType();
}

cIndexEntry* cIndexVisibilityDummy::createEntry(cSegment& segment)
{
    const uint32_t roles = segment.roles();
    // The drawn role is checked first, so a segment that is both drawn and a viewpoint gets a
    // listed entry.
    if ((roles & eSegmentRoleDrawn) != 0)
    {
        auto* entry = new cIndexEntryVisibilityDummy(segment, this);
        entries_.push_back(entry);
        return entry;
    }
    if ((roles & eSegmentRoleViewpoint) != 0)
        return new cIndexEntry(segment);
    return nullptr;
}

void cIndexVisibilityDummy::unlink(cIndexEntryVisibilityDummy* entry)
{
    const auto found = std::find(entries_.begin(), entries_.end(), entry);
    if (found != entries_.end())
        entries_.erase(found);
}

// Bottom-up merge sort by distance, nearest first; equal distances keep their order. The buffer
// grows only when the list does.
void cIndexVisibilityDummy::render(cRenderContext& context)
{
    const cViewPoint* view = viewPointOf(context);
    if (view == nullptr)
        return;
    const cVector3f eye = view->eye;
    const cFrustum frustum(view->viewProjection);
    for (cIndexEntryVisibilityDummy* entry : entries_)
    {
        // The squared distance is enough to order entries, so no square root is taken.
        const cVector3f d = translationOf(entry->segment().worldTransform()) - eye;
        // A NaN distance (a broken transform) sorts as the farthest.
        const float distance = dot(d, d);
        entry->distance = std::isnan(distance) ? INFINITY : distance;
        const cBox3f& bounds = entry->segment().worldBounds();
        // With empty bounds the frustum test is skipped, and whollyInside keeps its value from an
        // earlier frame.
        entry->visible = !isEmpty(bounds) && frustum.test(bounds, entry->whollyInside);
    }

    const std::size_t n = entries_.size();
    // The scratch buffer only grows, so it is reused across frames.
    if (scratch_.size() < n)
        scratch_.resize(n);
    // Run width doubles each round. Example with n = 5: width 1 merges pairs [0,1], [2,3] and
    // leaves [4]; width 2 merges [0..3] and leaves [4]; width 4 merges [0..3] with [4].
    for (std::size_t width = 1; width < n; width *= 2)
    {
        for (std::size_t left = 0; left < n; left += 2 * width)
        {
            const std::size_t mid = std::min(left + width, n);
            const std::size_t right = std::min(left + 2 * width, n);
            std::size_t a = left, b = mid, out = left;
            while (a < mid && b < right)
                scratch_[out++] =
                    entries_[b]->distance < entries_[a]->distance ? entries_[b++] : entries_[a++];
            while (a < mid)
                scratch_[out++] = entries_[a++];
            while (b < right)
                scratch_[out++] = entries_[b++];
        }
        // Each round copies the merged runs back, so the next round reads from entries_ again.
        std::copy(scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(n),
                  entries_.begin());
    }

    // Entries are reached by position and checked against the list's size, in case a drawing
    // segment leaves the index.
    const auto draw = [&](cIndexEntryVisibilityDummy* entry, int32_t pass)
    {
        if (!entry->visible)
            return;
        context.pass = pass;
        context.whollyInside = entry->whollyInside;
        entry->segment().render(context);
    };
    // The first and opaque passes walk nearest first.
    for (int32_t pass : {eRenderPassFirst, eRenderPassOpaque})
        for (std::size_t i = 0; i < entries_.size(); ++i)
            draw(entries_[i], pass);
    // The later passes walk farthest first; "i-- > 0" stops at zero without wrapping, and the size
    // check covers a list that shrank during drawing.
    for (int32_t pass : {eRenderPass4, eRenderPassBlended, eRenderPass16, eRenderPassScreen})
        for (std::size_t i = entries_.size(); i-- > 0;)
            if (i < entries_.size())
                draw(entries_[i], pass);
}

} // namespace qelt
