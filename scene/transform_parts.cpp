// A transform taken apart into rotation, translation, scale and stretch rotation.
#include "scene/transform_parts.h"

#include <cmath>

namespace qelt
{

namespace
{

using cMat3 = double[3][3];

void multiply(const cMat3 a, const cMat3 b, cMat3 out)
{
    double r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[i][j] = r[i][j];
}

double determinant(const cMat3 a)
{
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

// The transposed inverse; false when singular.
bool inverseTransposed(const cMat3 a, cMat3 out)
{
    const double d = determinant(a);
    if (!std::isfinite(d) || std::fabs(d) < 1e-12)
        return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            out[i][j] = (a[i1][j1] * a[i2][j2] - a[i1][j2] * a[i2][j1]) / d;
        }
    return true;
}

// The orthogonal factor of a (determinant > 0) by the averaging iteration
// Q <- (Q + Q^-T) / 2; false when it does not settle.
bool orthogonalFactor(const cMat3 a, cMat3 q)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            q[i][j] = a[i][j];
    for (int iteration = 0; iteration < 64; ++iteration)
    {
        double t[3][3];
        if (!inverseTransposed(q, t))
            return false;
        double change = 0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
            {
                const double next = 0.5 * (q[i][j] + t[i][j]);
                change += std::fabs(next - q[i][j]);
                q[i][j] = next;
            }
        if (change < 1e-12)
            return true;
    }
    return true;
}

// Eigenvectors (rows of v) and eigenvalues of the symmetric s, by Jacobi rotations.
void symmetricEigen(cMat3 s, cMat3 v, double values[3])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            v[i][j] = i == j ? 1 : 0;
    for (int sweep = 0; sweep < 32; ++sweep)
    {
        const double off = std::fabs(s[0][1]) + std::fabs(s[0][2]) + std::fabs(s[1][2]);
        if (off < 1e-14)
            break;
        for (int p = 0; p < 2; ++p)
            for (int q = p + 1; q < 3; ++q)
            {
                if (std::fabs(s[p][q]) < 1e-300)
                    continue;
                const double theta = (s[q][q] - s[p][p]) / (2 * s[p][q]);
                const double t =
                    (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), sn = t * c;
                for (int k = 0; k < 3; ++k) // s <- J^T s J
                {
                    const double skp = s[k][p], skq = s[k][q];
                    s[k][p] = c * skp - sn * skq;
                    s[k][q] = sn * skp + c * skq;
                }
                for (int k = 0; k < 3; ++k)
                {
                    const double spk = s[p][k], sqk = s[q][k];
                    s[p][k] = c * spk - sn * sqk;
                    s[q][k] = sn * spk + c * sqk;
                }
                for (int k = 0; k < 3; ++k) // rows of v are the eigenvectors
                {
                    const double vpk = v[p][k], vqk = v[q][k];
                    v[p][k] = c * vpk - sn * vqk;
                    v[q][k] = sn * vpk + c * vqk;
                }
            }
    }
    for (int i = 0; i < 3; ++i)
        values[i] = s[i][i];
}

// The quaternion of a rotation matrix for row vectors (the inverse of toMatrix).
cQuaternionf quaternionOf(const cMat3 m)
{
    // toMatrix gives the transposed column-vector matrix: read it as such.
    const double trace = m[0][0] + m[1][1] + m[2][2];
    double x, y, z, w;
    if (trace > 0)
    {
        const double s = 2 * std::sqrt(trace + 1);
        w = s / 4;
        x = (m[1][2] - m[2][1]) / s;
        y = (m[2][0] - m[0][2]) / s;
        z = (m[0][1] - m[1][0]) / s;
    }
    else if (m[0][0] > m[1][1] && m[0][0] > m[2][2])
    {
        const double s = 2 * std::sqrt(1 + m[0][0] - m[1][1] - m[2][2]);
        w = (m[1][2] - m[2][1]) / s;
        x = s / 4;
        y = (m[1][0] + m[0][1]) / s;
        z = (m[2][0] + m[0][2]) / s;
    }
    else if (m[1][1] > m[2][2])
    {
        const double s = 2 * std::sqrt(1 + m[1][1] - m[0][0] - m[2][2]);
        w = (m[2][0] - m[0][2]) / s;
        x = (m[1][0] + m[0][1]) / s;
        y = s / 4;
        z = (m[2][1] + m[1][2]) / s;
    }
    else
    {
        const double s = 2 * std::sqrt(1 + m[2][2] - m[0][0] - m[1][1]);
        w = (m[0][1] - m[1][0]) / s;
        x = (m[2][0] + m[0][2]) / s;
        y = (m[2][1] + m[1][2]) / s;
        z = s / 4;
    }
    return normalised(cQuaternionf{float(x), float(y), float(z), float(w)});
}

// Whether the rows of a are at right angles and of one length (written to size), to about
// float precision.
bool uniformlyScaledRotation(const cMat3 a, double& size)
{
    double gram[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = i; j < 3; ++j)
            gram[i][j] = a[i][0] * a[j][0] + a[i][1] * a[j][1] + a[i][2] * a[j][2];
    const double square = (gram[0][0] + gram[1][1] + gram[2][2]) / 3;
    if (!(square > 1e-24))
        return false;
    const double tolerance = 1e-7 * square;
    for (int i = 0; i < 3; ++i)
        for (int j = i; j < 3; ++j)
            if (std::fabs(gram[i][j] - (i == j ? square : 0)) > tolerance)
                return false;
    size = std::sqrt(square);
    return true;
}

bool finite(const cMatrix4f& m)
{
    for (float v : m.m)
        if (!std::isfinite(v))
            return false;
    return true;
}

} // namespace

cTransformParts decomposeTransform(const cMatrix4f& m)
{
    cTransformParts parts;
    if (!finite(m))
        return parts;
    parts.translation = {m(3, 0), m(3, 1), m(3, 2)};
    double a[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            a[i][j] = m(i, j);
    const double sign = determinant(a) < 0 ? -1 : 1;
    for (auto& row : a)
        for (double& v : row)
            v *= sign;
    // Most segments turn and move without stretching: rows of one length at right angles are the
    // rotation already, scaled evenly (no iteration, and no stretch rotation picked from noise).
    double size = 0;
    if (uniformlyScaledRotation(a, size))
    {
        double q[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                q[i][j] = a[i][j] / size;
        parts.rotation = quaternionOf(q);
        parts.scale = {float(sign * size), float(sign * size), float(sign * size)};
        return parts;
    }
    double q[3][3];
    if (!orthogonalFactor(a, q))
    {
        // Singular: no rotation can be told apart; the row lengths keep the size.
        for (int i = 0; i < 3; ++i)
            (&parts.scale.x)[i] =
                float(sign * std::sqrt(a[i][0] * a[i][0] + a[i][1] * a[i][1] + a[i][2] * a[i][2]));
        return parts;
    }
    // a = s q, so s = a q^T; s = v^T diag(k) v.
    double qt[3][3], s[3][3], v[3][3], k[3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            qt[i][j] = q[j][i];
    multiply(a, qt, s);
    symmetricEigen(s, v, k);
    if (determinant(v) < 0)
        for (double& e : v[2])
            e = -e;
    parts.rotation = quaternionOf(q);
    parts.stretch = quaternionOf(v);
    parts.scale = {float(sign * k[0]), float(sign * k[1]), float(sign * k[2])};
    return parts;
}

cMatrix4f composeTransform(const cTransformParts& parts)
{
    const cMatrix4f u = toMatrix(parts.stretch);
    const cMatrix4f stretch = transposed(u) * scalingMatrix(parts.scale) * u;
    cMatrix4f result = stretch * toMatrix(parts.rotation);
    setTranslation(result, parts.translation);
    return result;
}

cTransformParts blendTransformParts(const cTransformParts& a, const cTransformParts& b, float f)
{
    cTransformParts r;
    r.rotation = normalised(slerp(a.rotation, b.rotation, f));
    r.stretch = normalised(slerp(a.stretch, b.stretch, f));
    r.translation = a.translation + (b.translation - a.translation) * f;
    r.scale = a.scale + (b.scale - a.scale) * f;
    return r;
}

} // namespace qelt
