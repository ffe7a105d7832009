// Quaternion operations: normalising, axis-angle, matrices and spherical interpolation.
#include "core/quaternion.h"

#include <cmath>

namespace qelt
{

cQuaternionf normalised(cQuaternionf a)
{
    // Length from the dot product with itself; for (3, 0, 0, 4) that is 5, and the result is (0.6,
    // 0, 0, 0.8).
    const float l = std::sqrt(dot(a, a));
    // Written as !(l > 0) so that a NaN length also lands here; the default quaternion is (0, 0,
    // 0, 1), the identity.
    if (!(l > 0))
        return {};
    return a * (1 / l);
}

cQuaternionf rotationAbout(cVector3f axis, float angle)
{
    const cVector3f n = normalised(axis);
    // Half the angle: a turn of pi gives s = 1 and w = cos(pi/2) = 0, so the result is (n, 0).
    const float s = std::sin(angle / 2);
    return {n.x * s, n.y * s, n.z * s, std::cos(angle / 2)};
}

cMatrix4f toMatrix(cQuaternionf q)
{
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    // Starting from the identity leaves the fourth row and column as they are, so there is no
    // translation.
    cMatrix4f r = cMatrix4f::identity();
    r.m[0] = 1 - 2 * (yy + zz);
    r.m[1] = 2 * (xy + wz);
    r.m[2] = 2 * (xz - wy);
    r.m[4] = 2 * (xy - wz);
    r.m[5] = 1 - 2 * (xx + zz);
    r.m[6] = 2 * (yz + wx);
    r.m[8] = 2 * (xz + wy);
    r.m[9] = 2 * (yz - wx);
    r.m[10] = 1 - 2 * (xx + yy);
    return r;
}

cQuaternionf slerp(cQuaternionf a, cQuaternionf b, double e)
{
    // In double: the weights of nearly opposite or nearly equal rotations lose little.
    double cosine = double{a.x} * b.x + double{a.y} * b.y + double{a.z} * b.z + double{a.w} * b.w;
    // q and -q are the same rotation; flipping b makes the cosine non-negative, so the path takes
    // the shorter arc.
    if (cosine < 0)
    {
        cosine = -cosine;
        b = -b;
    }
    double w0 = 1 - e;
    double w1 = e;
    // At a cosine of 0.999 or more the angle is near zero, and the sines would divide by almost
    // nothing, so the linear weights stay.
    if (1 - cosine > 0.001)
    {
        const double angle = std::acos(cosine);
        const double sine = std::sin(angle);
        w0 = std::sin((1 - e) * angle) / sine;
        w1 = std::sin(e * angle) / sine;
    }
    return {static_cast<float>(w0 * a.x + w1 * b.x), static_cast<float>(w0 * a.y + w1 * b.y),
            static_cast<float>(w0 * a.z + w1 * b.z), static_cast<float>(w0 * a.w + w1 * b.w)};
}

} // namespace qelt
