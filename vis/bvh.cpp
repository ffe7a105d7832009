// Building the hierarchy: each node split at the median of its objects' centres along the longest
// side of the box around those centres.
#include "vis/bvh.h"

#include <algorithm>

namespace DPVS
{
namespace
{

float centre(const Object* o, int axis)
{
    switch (axis)
    {
    case 0:
        return o->cellMinimum.x + o->cellMaximum.x;
    case 1:
        return o->cellMinimum.y + o->cellMaximum.y;
    default:
        return o->cellMinimum.z + o->cellMaximum.z;
    }
}

} // namespace

// Copies the object pointers into items_ and reorders that copy, so the caller's vector keeps its
// order; with no objects, nodes_ stays empty and no root exists.
void Bvh::build(const std::vector<Object*>& objects)
{
    items_ = objects;
    nodes_.clear();
    if (items_.empty())
        return;
    // Only a capacity guess (10 objects give 10*2/4+2 = 7); the tree can still grow past it.
    nodes_.reserve(items_.size() * 2 / kLeafSize + 2);
    // The root's slot must exist first, because each job writes into a node index that is already
    // present.
    nodes_.emplace_back();
    buildRange(0, static_cast<int32_t>(items_.size()));
}

// Fills node 0 with the range and splits it, node by node, without recursion.
void Bvh::buildRange(int32_t first, int32_t count)
{
    struct Job
    {
        int32_t node, first, count;
    };
    std::vector<Job> jobs{{0, first, count}};
    while (!jobs.empty())
    {
        const Job job = jobs.back();
        jobs.pop_back();
        BvhNode box;
        // Seeded from the range's first object, which is valid since every job holds at least one
        // object: a split range has over kLeafSize objects, so both halves are non-empty.
        Vector3 low = items_[static_cast<std::size_t>(job.first)]->cellMinimum;
        Vector3 high = items_[static_cast<std::size_t>(job.first)]->cellMaximum;
        Vector3 centreLow{centre(items_[static_cast<std::size_t>(job.first)], 0),
                          centre(items_[static_cast<std::size_t>(job.first)], 1),
                          centre(items_[static_cast<std::size_t>(job.first)], 2)};
        Vector3 centreHigh = centreLow;
        for (int32_t i = job.first; i < job.first + job.count; ++i)
        {
            const Object* o = items_[static_cast<std::size_t>(i)];
            low = {std::min(low.x, o->cellMinimum.x), std::min(low.y, o->cellMinimum.y),
                   std::min(low.z, o->cellMinimum.z)};
            high = {std::max(high.x, o->cellMaximum.x), std::max(high.y, o->cellMaximum.y),
                    std::max(high.z, o->cellMaximum.z)};
            const Vector3 c{centre(o, 0), centre(o, 1), centre(o, 2)};
            centreLow = {std::min(centreLow.x, c.x), std::min(centreLow.y, c.y),
                         std::min(centreLow.z, c.z)};
            centreHigh = {std::max(centreHigh.x, c.x), std::max(centreHigh.y, c.y),
                          std::max(centreHigh.z, c.z)};
        }
        box.minimum = low;
        box.maximum = high;
        // A range of up to kLeafSize (4) objects becomes a leaf, so ten objects split as 5+5, then
        // each 5 as 2+3.
        if (job.count <= kLeafSize)
        {
            box.first = job.first;
            box.count = job.count;
            nodes_[static_cast<std::size_t>(job.node)] = box;
            continue;
        }
        const float spread[3] = {centreHigh.x - centreLow.x, centreHigh.y - centreLow.y,
                                 centreHigh.z - centreLow.z};
        // Ties go to the lower axis: a spread of {3, 3, 1} picks x.
        const int axis = spread[0] >= spread[1] && spread[0] >= spread[2] ? 0
                         : spread[1] >= spread[2]                         ? 1
                                                                          : 2;
        const int32_t half = job.count / 2;
        const auto begin = items_.begin() + job.first;
        // Moves the median object to begin+half, with no larger centre before it and no smaller
        // one after, in place in items_. An odd count of 9 gives halves of 4 and 5.
        std::nth_element(begin, begin + half, begin + job.count,
                         [axis](const Object* a, const Object* b)
                         { return centre(a, axis) < centre(b, axis); });
        // Read before the two emplace_back calls, so the children land at first and first+1, the
        // layout the node's fields require.
        box.first = static_cast<int32_t>(nodes_.size());
        box.count = 0;
        nodes_[static_cast<std::size_t>(job.node)] = box;
        nodes_.emplace_back();
        nodes_.emplace_back();
        jobs.push_back({box.first, job.first, half});
        jobs.push_back({box.first + 1, job.first + half, job.count - half});
    }
}

} // namespace DPVS
