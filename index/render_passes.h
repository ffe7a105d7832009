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
#include <vector>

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

// An entry's place in the draw order: its distance and when it joined its index.
template <class Entry> struct cDrawKey
{
    float distance;
    uint64_t joined;
    Entry* entry;
};

// Sorts the entries nearest first by the squared distance from eye to the centre of their
// segments' world bounds, equal distances in the order the entries joined their index (joined(e)).
// The octree and the occlusion index both draw in this order, so the segments both find are drawn
// in the same order and give the same picture, also where two surfaces meet at one depth. keys is
// the caller's scratch list, kept from frame to frame.
template <class Entry, class Joined>
void sortNearestFirst(std::vector<Entry*>& entries, std::size_t count, const cVector3f& eye,
                      Joined joined, std::vector<cDrawKey<Entry>>& keys)
{
    keys.clear();
    for (std::size_t i = 0; i < count; ++i)
    {
        const cBox3f& box = entries[i]->segment().worldBounds();
        const cVector3f d = (box.minimum + box.maximum) * 0.5f - eye;
        const float squared = dot(d, d);
        // Empty or broken bounds sort last, so the order stays a strict one.
        keys.push_back({std::isfinite(squared) ? squared : std::numeric_limits<float>::infinity(),
                        joined(entries[i]), entries[i]});
    }
    std::sort(keys.begin(), keys.end(),
              [](const cDrawKey<Entry>& a, const cDrawKey<Entry>& b)
              { return a.distance != b.distance ? a.distance < b.distance : a.joined < b.joined; });
    for (std::size_t i = 0; i < count; ++i)
        entries[i] = keys[i].entry;
}

} // namespace qelt
