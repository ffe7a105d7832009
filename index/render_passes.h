// The order in which the visibility indices draw what they found: passes 1 and 2 through the list
// front to back, the later passes back to front.
#pragma once

#include "render/render_context.h"
#include "scene/index.h"
#include "scene/segment.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace qelt
{

// Calls draw(position, pass) over a list of size() entries, the size read again at every step: a
// draw may make a segment leave the index and the list shorter, so draw checks the position.
template <class Size, class Draw> void drawInPasses(Size size, Draw draw)
{
    for (int32_t pass : {eRenderPassFirst, eRenderPassOpaque})
        for (std::size_t i = 0; i < size(); ++i)
            draw(i, pass);
    for (int32_t pass : {eRenderPass4, eRenderPassBlended, eRenderPass16, eRenderPassScreen})
        for (std::size_t i = size(); i-- > 0;)
            draw(i, pass);
}

// Sorts the entries nearest first by the squared distance from eye to the centre of their
// segments' world bounds, equal distances in the order the entries joined their index (joined(e)).
// The octree and the occlusion index both draw in this order, so the segments both find are drawn
// in the same order and give the same picture, also where two surfaces meet at one depth.
template <class Iterator, class Joined>
void sortNearestFirst(Iterator first, Iterator last, const cVector3f& eye, Joined joined)
{
    const auto distance = [&eye](const cIndexEntry* entry)
    {
        const cBox3f& box = entry->segment().worldBounds();
        const cVector3f centre = (box.minimum + box.maximum) * 0.5f;
        const cVector3f d = centre - eye;
        const float squared = dot(d, d);
        // Empty or broken bounds sort last, so the order stays a strict one.
        return std::isfinite(squared) ? squared : std::numeric_limits<float>::infinity();
    };
    std::sort(first, last,
              [&](const auto* a, const auto* b)
              {
                  const float da = distance(a), db = distance(b);
                  if (da != db)
                      return da < db;
                  return joined(a) < joined(b);
              });
}

} // namespace qelt
