// The few sums the visibility library needs on its row-vector matrices.
#pragma once

#include "vis/dpvs.h"

#include <cmath>

namespace DPVS
{

struct Vector4
{
    float x = 0, y = 0, z = 0, w = 0;
};

inline Vector4 transformPoint(const Vector3& p, const Matrix4x4& a)
{
    const float* m = a.m;
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12],
            p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14],
            p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15]};
}

// a then b.
inline Matrix4x4 multiply(const Matrix4x4& a, const Matrix4x4& b)
{
    Matrix4x4 r;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
        {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a.m[row * 4 + k] * b.m[k * 4 + column];
            r.m[row * 4 + column] = sum;
        }
    return r;
}

inline bool isFinite(const Matrix4x4& a)
{
    for (float v : a.m)
        if (!std::isfinite(v))
            return false;
    return true;
}

inline bool isFinite(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The inverse of a; false, out untouched, when a is not finite or (nearly) singular.
bool invert(const Matrix4x4& a, Matrix4x4& out);

} // namespace DPVS
