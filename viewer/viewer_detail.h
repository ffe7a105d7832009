// Small helpers shared by the files of the viewer object; internal to viewer/.
#pragma once

#include "render/renderer.h"

#include <chrono>
#include <thread>

namespace qelt::viewer_detail
{

// Renderer parameters never go below this width and height.
inline constexpr int kMinimumSize = 8;

inline void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The renderer parameters of no window, which the null renderer gets when no view runs.
inline cRendererParams idleParams()
{
    cRendererParams params;
    params.right = kMinimumSize;
    params.bottom = kMinimumSize;
    return params;
}

} // namespace qelt::viewer_detail
