// The bounding-volume hierarchy over a cell's objects: boxes in cell space, so that a box found
// outside the view or hidden skips everything under it.
#pragma once

#include "vis/dpvs.h"

#include <cstdint>
#include <vector>

namespace DPVS
{

struct BvhNode
{
    Vector3 minimum, maximum;
    int32_t first = 0; // a leaf's first item, else its first child (the second follows it)
    int32_t count = 0; // a leaf's item count; 0 for an inner node
};

class Bvh
{
  public:
    static constexpr int kLeafSize = 4;

    // Rebuilt whole from the objects' cell boxes; node 0 is the root when there is any object.
    void build(const std::vector<Object*>& objects);
    const std::vector<BvhNode>& nodes() const { return nodes_; }
    const std::vector<Object*>& items() const { return items_; }

  private:
    void buildRange(int32_t first, int32_t count);

    std::vector<BvhNode> nodes_;
    std::vector<Object*> items_; // not owned
};

} // namespace DPVS
