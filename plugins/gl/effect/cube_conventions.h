// What the renderers hand to the effects that read cube textures, the same on every renderer so
// one cube map shows the same faces on each: the environment matrix that turns camera-space
// reflections into the cube's frame, the two fixed matrices of the outline effect and the
// texels of the normalisation cube map.
#pragma once

#include <cstdint>

namespace qelt
{

// "mENV" for a view matrix (row vectors, 16 floats): the inverse of the view's rotation part
// with its second column negated, so a world direction (x, y, z) reads the cube at (x, -y, z),
// where the "_UP" face is +z and "_BK" is -y. The identity when the rotation part is singular.
void environmentMatrix(const float* view, float out[16]);

// "mCMI" and "mCNM": the cube's frame from camera space turned about x, and the same pointing
// the other way.
extern const float kCubeIdentityMatrix[16];
extern const float kCubeNormalsMatrix[16];

// The side of the normalisation cube map ("tCNM", "tCN2").
constexpr int kNormalisationCubeSide = 32;
// Its face in the devices' order (+x, -x, +y, -y, +z, -z), rows from the first texture row:
// every texel the unit vector from the centre through the texel's centre, each component c
// stored as the byte 128 + 127 c (128 c would not fit a byte at c = 1). Red, green, blue bytes,
// kNormalisationCubeSide squared texels.
void normalisationCubeFace(int face, uint8_t* rgb);

} // namespace qelt
