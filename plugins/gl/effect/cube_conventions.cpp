// The cube-map conventions shared by the renderers.
#include "plugins/gl/effect/cube_conventions.h"

#include <cmath>
#include <cstddef>

namespace qelt
{

// Rows of four floats read with row vectors: the rotation part takes camera-space (x, y, z) to (x,
// -z, y), a quarter turn about x.
const float kCubeIdentityMatrix[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
// The same turn with every component negated: (x, y, z) goes to (-x, z, -y).
const float kCubeNormalsMatrix[16] = {-1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};

// Inverts only the upper-left 3x3 of the row-major view, as its adjugate over its determinant; the
// translation is dropped, so out keeps the identity's fourth row and column.
void environmentMatrix(const float* m, float out[16])
{
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        out[i] = kIdentity[i];
    // Cofactor expansion along the first row of the 3x3 part.
    const float det = m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
                      m[2] * (m[4] * m[9] - m[5] * m[8]);
    // Only an exact zero falls back to the identity; a nearly singular rotation is still inverted.
    if (det == 0)
        return;
    const float inverse[9] = {(m[5] * m[10] - m[6] * m[9]) / det, (m[2] * m[9] - m[1] * m[10]) / det,
                              (m[1] * m[6] - m[2] * m[5]) / det,  (m[6] * m[8] - m[4] * m[10]) / det,
                              (m[0] * m[10] - m[2] * m[8]) / det, (m[2] * m[4] - m[0] * m[6]) / det,
                              (m[4] * m[9] - m[5] * m[8]) / det,  (m[1] * m[8] - m[0] * m[9]) / det,
                              (m[0] * m[5] - m[1] * m[4]) / det};
    // Copies the inverse into the 3x3 corner with its second column negated: for an identity view
    // out[5] becomes -1 and the rest stays the identity.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r * 4 + c] = c == 1 ? -inverse[r * 3 + c] : inverse[r * 3 + c];
}

// rgb must hold kSide x kSide x 3 bytes, 3072 for side 32; any face outside 0..4 takes the -z
// branch.
void normalisationCubeFace(int face, uint8_t* rgb)
{
    constexpr int kSide = kNormalisationCubeSide;
    for (int row = 0; row < kSide; ++row)
        for (int column = 0; column < kSide; ++column)
        {
            // Face coordinates as the devices' cube map selection defines them.
            const float s = (2.0f * (float(column) + 0.5f)) / kSide - 1.0f;
            // Texel centres map into (-1, 1): with side 32, column 0 gives s = -0.96875 and column
            // 31 gives 0.96875.
            const float t = (2.0f * (float(row) + 0.5f)) / kSide - 1.0f;
            float v[3];
            switch (face)
            {
            case 0: v[0] = 1; v[1] = -t; v[2] = -s; break;
            case 1: v[0] = -1; v[1] = -t; v[2] = s; break;
            case 2: v[0] = s; v[1] = 1; v[2] = t; break;
            case 3: v[0] = s; v[1] = -1; v[2] = -t; break;
            case 4: v[0] = s; v[1] = -t; v[2] = 1; break;
            default: v[0] = -s; v[1] = -t; v[2] = -1; break;
            }
            // One component is always ±1, so the length is at least 1 and the division below is
            // never by zero.
            const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            uint8_t* out = &rgb[std::size_t((row * kSide + column) * 3)];
            // Rounded to the nearest byte: c = 1 gives 255, c = 0 gives 128, c = -1 gives 1.
            for (int c = 0; c < 3; ++c)
                out[c] = uint8_t(std::lround(128.0f + 127.0f * v[c] / length));
        }
}

} // namespace qelt
