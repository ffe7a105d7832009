// The parameter at which a ray enters an axis-aligned box, in double precision: the reference the
// visibility tests compare the indices' pictures with.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace qelt::testing
{

// Where origin + t * direction, t in [0, limit], first lies in the box from low to high.
inline std::optional<double> rayEntersBox(const double origin[3], const double direction[3],
                                          const double low[3], const double high[3], double limit)
{
    double enter = 0, leave = limit;
    for (int axis = 0; axis < 3; ++axis)
    {
        if (std::fabs(direction[axis]) < 1e-15)
        {
            if (origin[axis] < low[axis] || origin[axis] > high[axis])
                return std::nullopt;
            continue;
        }
        double a = (low[axis] - origin[axis]) / direction[axis];
        double b = (high[axis] - origin[axis]) / direction[axis];
        if (a > b)
            std::swap(a, b);
        enter = std::max(enter, a);
        leave = std::min(leave, b);
    }
    if (enter > leave)
        return std::nullopt;
    return enter;
}

} // namespace qelt::testing
