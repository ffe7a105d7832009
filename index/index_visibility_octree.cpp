// The octree visibility index: filing entries by their world bounds, the walk of the cubes in the
// view front to back, and the pass walks.
#include "index/index_visibility_octree.h"

#include "core/component_type.h"
#include "index/frustum.h"
#include "index/render_passes.h"
#include "render/render_context.h"
#include "scene/segment.h"
#include "scene/view_point.h"

#include <algorithm>
#include <cmath>

namespace qelt
{
namespace
{
// Asking for the type while statics are initialised builds the "Octree" type object before main
// runs, not on first use.
[[maybe_unused]] const cComponentType& registered = cIndexVisibilityOctree::staticType();

// A box with an infinite or NaN corner fails this, and file then keeps its entry in the outside
// list.
bool isFiniteBox(const cBox3f& box)
{
    return std::isfinite(box.minimum.x) && std::isfinite(box.minimum.y) &&
           std::isfinite(box.minimum.z) && std::isfinite(box.maximum.x) &&
           std::isfinite(box.maximum.y) && std::isfinite(box.maximum.z);
}

// The cube spans centre ± halfSize on each axis: the root, with halfSize 5000, spans 10000 on a
// side.
cBox3f cellBox(const cOctreeCell& cell)
{
    const cVector3f half{cell.halfSize, cell.halfSize, cell.halfSize};
    return {cell.centre - half, cell.centre + half};
}

// Both ends are inclusive, so a box lying flush against a face of the cube still counts as held.
bool holds(const cOctreeCell& cell, const cBox3f& box)
{
    const cBox3f outer = cellBox(cell);
    return box.minimum.x >= outer.minimum.x && box.minimum.y >= outer.minimum.y &&
           box.minimum.z >= outer.minimum.z && box.maximum.x <= outer.maximum.x &&
           box.maximum.y <= outer.maximum.y && box.maximum.z <= outer.maximum.z;
}

// The child (bit 0 x, bit 1 y, bit 2 z set for the upper half) that holds the box whole, or -1
// when the box reaches across a middle plane.
int childHolding(const cOctreeCell& cell, const cBox3f& box)
{
    // For a cell centred at (0,0,0) and a box with x 1..2, y -3..-1, z 4..5, the bits are x 1 and
    // z 4, so the child is 5; an x range of -1..1 gives -1. A low edge exactly on the middle plane
    // counts as upper, a high edge exactly on it as lower.
    int child = 0;
    const float low[3] = {box.minimum.x, box.minimum.y, box.minimum.z};
    const float high[3] = {box.maximum.x, box.maximum.y, box.maximum.z};
    const float middle[3] = {cell.centre.x, cell.centre.y, cell.centre.z};
    for (int axis = 0; axis < 3; ++axis)
    {
        if (low[axis] >= middle[axis])
            child |= 1 << axis;
        else if (high[axis] > middle[axis])
            return -1;
    }
    return child;
}

// The child holding the point, by the same bits: the nearest child to a camera there.
int childAt(const cOctreeCell& cell, cVector3f p)
{
    // A point on a middle plane counts as the upper half, the same tie rule as childHolding.
    return (p.x >= cell.centre.x ? 1 : 0) | (p.y >= cell.centre.y ? 2 : 0) |
           (p.z >= cell.centre.z ? 4 : 0);
}

} // namespace

// Taking the entry out here leaves no dangling pointer in a cell list, in the outside list or in
// order_.
cIndexEntryVisibilityOctree::~cIndexEntryVisibilityOctree()
{
    if (index_ != nullptr)
        index_->unfile(this);
}

// Unfiling and filing again chooses the cell from the new world bounds. Children made for the old
// place stay in the tree.
void cIndexEntryVisibilityOctree::transformChanged()
{
    if (index_ == nullptr)
        return;
    index_->unfile(this);
    index_->file(this);
}

cIndexVisibilityOctree::cIndexVisibilityOctree(std::string name) : cIndexVisibility(std::move(name))
{
    // The root spans kRootHalfSize to each side of its centre; deeper cubes are made by file only
    // as entries need them.
    root_.halfSize = kRootHalfSize;
}

cIndexVisibilityOctree::~cIndexVisibilityOctree()
{
    // Walks the tree with an explicit stack and detaches every entry, so their later destructors
    // skip unfile. The cells themselves are freed by their unique_ptr owners.
    std::vector<const cOctreeCell*> cells{&root_};
    while (!cells.empty())
    {
        const cOctreeCell* cell = cells.back();
        cells.pop_back();
        for (cIndexEntryVisibilityOctree* entry : cell->entries)
            entry->detach();
        for (const std::unique_ptr<cOctreeCell>& child : cell->children)
            if (child)
                cells.push_back(child.get());
    }
    for (cIndexEntryVisibilityOctree* entry : outside_)
        entry->detach();
}

cComponentType& cIndexVisibilityOctree::staticType()
{
    static cComponentType type("Octree", &cIndexVisibility::staticType(),
                               &createComponentOf<cIndexVisibilityOctree>);
    return type;
}

const cComponentType& cIndexVisibilityOctree::getType() const
{
    return staticType();
}

cIndexEntry* cIndexVisibilityOctree::createEntry(cSegment& segment)
{
    // The drawn role is checked first, so a segment that both draws and is a viewpoint gets a
    // filed entry, not a camera entry.
    const uint32_t roles = segment.roles();
    if ((roles & eSegmentRoleDrawn) != 0)
    {
        auto* entry = new cIndexEntryVisibilityOctree(segment, this);
        // Each drawn entry gets the next count. sortNearestFirst uses it to break distance ties
        // the same way every frame.
        entry->joined = joined_++;
        file(entry);
        return entry;
    }
    if ((roles & eSegmentRoleViewpoint) != 0)
        return new cIndexEntryVisibilityOctreeCamera(segment);
    return nullptr;
}

void cIndexVisibilityOctree::file(cIndexEntryVisibilityOctree* entry)
{
    const cBox3f& bounds = entry->segment().worldBounds();
    // These entries are never culled by a cube: render tests each of them against the frustum
    // every frame.
    if (isEmpty(bounds) || !isFiniteBox(bounds) || !holds(root_, bounds))
    {
        entry->cell = nullptr;
        outside_.push_back(entry);
        return;
    }
    cOctreeCell* cell = &root_;
    // Descent ends at kMaxDepth or where the box crosses a middle plane. At depth 8 a cube's half
    // size is 5000/256, about 19.5.
    while (cell->depth < kMaxDepth)
    {
        const int child = childHolding(*cell, bounds);
        if (child < 0)
            break;
        std::unique_ptr<cOctreeCell>& next = cell->children[child];
        if (!next)
        {
            next = std::make_unique<cOctreeCell>();
            // A child's centre sits a quarter of the parent's size off, signed by its bits: root
            // child 3 lies at +2500 x, +2500 y, -2500 z from the root centre, half size 2500.
            const float quarter = cell->halfSize / 2;
            next->centre = cell->centre + cVector3f{(child & 1) ? quarter : -quarter,
                                                    (child & 2) ? quarter : -quarter,
                                                    (child & 4) ? quarter : -quarter};
            next->halfSize = quarter;
            next->depth = cell->depth + 1;
        }
        cell = next.get();
    }
    entry->cell = cell;
    cell->entries.push_back(entry);
}

void cIndexVisibilityOctree::unfile(cIndexEntryVisibilityOctree* entry)
{
    // A null cell means the entry was in the outside list, so that list is the one searched.
    std::vector<cIndexEntryVisibilityOctree*>& list =
        entry->cell != nullptr ? entry->cell->entries : outside_;
    const auto found = std::find(list.begin(), list.end(), entry);
    if (found != list.end())
        list.erase(found);
    entry->cell = nullptr;
    // The slot is cleared, not erased, so a pass walk in progress keeps its positions; draw skips
    // null slots.
    const auto drawn = std::find(order_.begin(), order_.end(), entry);
    if (drawn != order_.end())
        *drawn = nullptr;
}

void cIndexVisibilityOctree::collect(const cOctreeCell& cell, const cFrustum& frustum,
                                     cVector3f eye)
{
    bool wholly = false;
    // A cube outside the frustum skips its own entries and every cube below it.
    if (!frustum.test(cellBox(cell), wholly))
        return;
    for (cIndexEntryVisibilityOctree* entry : cell.entries)
        if (frustum.test(entry->segment().worldBounds(), entry->whollyInside))
            order_.push_back(entry);
    // i ^ nearest visits the nearest child first: with nearest 5 the order is 5, 4, 7, 6, 1, 0, 3,
    // 2.
    const int nearest = childAt(cell, eye);
    for (int i = 0; i < 8; ++i)
        if (const cOctreeCell* child = cell.children[i ^ nearest].get())
            collect(*child, frustum, eye);
}

void cIndexVisibilityOctree::render(cRenderContext& context)
{
    const cViewPoint* view = viewPointOf(context);
    // Without a view point nothing is drawn, and order_ keeps the last frame's list.
    if (view == nullptr)
        return;
    const cFrustum frustum(view->viewProjection);
    // collect only appends, so the list must start empty.
    order_.clear();
    collect(root_, frustum, view->eye);
    for (cIndexEntryVisibilityOctree* entry : outside_)
        if (!isEmpty(entry->segment().worldBounds()) &&
            frustum.test(entry->segment().worldBounds(), entry->whollyInside))
            order_.push_back(entry);
    // The cube order is only rough; this sort is the final order, and it matches the occlusion
    // index's.
    sortNearestFirst(
        order_, order_.size(), view->eye,
        [](const cIndexEntryVisibilityOctree* entry) { return entry->joined; }, keys_);

    // Entries are reached by position and may be cleared (null) when a drawing segment leaves
    // the index during the walk.
    const auto draw = [&](std::size_t i, int32_t pass)
    {
        // The size is read again at each step, so a position may already lie past the end.
        cIndexEntryVisibilityOctree* entry = i < order_.size() ? order_[i] : nullptr;
        if (entry == nullptr)
            return;
        context.pass = pass;
        context.whollyInside = entry->whollyInside;
        entry->segment().render(context);
    };
    drawInPasses([this] { return order_.size(); }, draw);
}

} // namespace qelt
