// The view frustum of a camera as six planes, and the test of a box against it.
#pragma once

#include "core/matrix.h"
#include "core/stream.h"

namespace qelt
{

// The six planes of the view frustum of a view-projection matrix for row vectors: a point p is
// inside when a.p + d >= 0 for each plane (a, d).
struct cFrustum
{
    cVector4f planes[6];

    explicit cFrustum(const cMatrix4f& m)
    {
        const auto column = [&](int c) { return cVector4f{m(0, c), m(1, c), m(2, c), m(3, c)}; };
        const cVector4f x = column(0), y = column(1), z = column(2), w = column(3);
        planes[0] = w + x;
        planes[1] = w - x;
        planes[2] = w + y;
        planes[3] = w - y;
        planes[4] = w + z;
        planes[5] = w - z;
    }

    // Outside, inside in part (false in wholly), or wholly inside.
    bool test(const cBox3f& box, bool& wholly) const
    {
        wholly = true;
        for (const cVector4f& p : planes)
        {
            const cVector3f far{p.x >= 0 ? box.maximum.x : box.minimum.x,
                                p.y >= 0 ? box.maximum.y : box.minimum.y,
                                p.z >= 0 ? box.maximum.z : box.minimum.z};
            const cVector3f near{p.x >= 0 ? box.minimum.x : box.maximum.x,
                                 p.y >= 0 ? box.minimum.y : box.maximum.y,
                                 p.z >= 0 ? box.minimum.z : box.maximum.z};
            if (p.x * far.x + p.y * far.y + p.z * far.z + p.w < 0)
                return false;
            if (p.x * near.x + p.y * near.y + p.z * near.z + p.w < 0)
                wholly = false;
        }
        return true;
    }
};

} // namespace qelt
