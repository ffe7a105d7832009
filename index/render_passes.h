// The order in which the visibility indices draw what they found: passes 1 and 2 through the list
// front to back, the later passes back to front.
#pragma once

#include "render/render_context.h"

#include <cstddef>
#include <cstdint>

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

} // namespace qelt
