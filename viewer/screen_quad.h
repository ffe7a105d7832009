// The unit quad the view's screen pictures are drawn on (the loading screen, the help): corners
// (0, 0) to (1, 1) with the picture's top row at y = 1, drawn as one triangle fan.
#pragma once

#include "core/ref_count.h"
#include "render/renderer.h"
#include "render/renderer_handle.h"

#include <algorithm>
#include <vector>

namespace qelt
{

inline const std::vector<cPrimitiveBatch> kScreenQuadBatches{
    {cPrimitiveBatch::TriangleFan, 0, 0, 2}};

// A new quad of the renderer's; null when it cannot make one.
inline cRef<cRendererVBHandle> makeScreenQuad(cRenderer& renderer)
{
    const std::vector<cVertexRange> ranges{{0, 3}};
    cRef<cRendererVBHandle> quad =
        renderer.createVertexBuffer(eVertexPosition | eVertexTex0, 0, ranges, false);
    if (!quad)
        return quad;
    static const float positions[12] = {0, 1, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0};
    static const float coordinates[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    if (void* p = quad->lock(eVertexPosition, 0, 0, 3, 1))
    {
        std::copy(positions, positions + 12, static_cast<float*>(p));
        quad->unlock(eVertexPosition, 0);
    }
    if (void* p = quad->lock(eVertexTex0, 0, 0, 3, 1))
    {
        std::copy(coordinates, coordinates + 8, static_cast<float*>(p));
        quad->unlock(eVertexTex0, 0);
    }
    return quad;
}

} // namespace qelt
