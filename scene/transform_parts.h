// A transform taken apart into rotation, translation, scale and stretch rotation, so that two
// recorded poses can be blended part by part.
#pragma once

#include "core/matrix.h"
#include "core/quaternion.h"
#include "core/vector.h"

namespace qelt
{

// For row vectors the upper 3 x 3 part is stretch x rotation, the stretch being
// toMatrix(stretch)^T x scale x toMatrix(stretch): the polar decomposition, with the stretch's
// axes as a rotation of their own. A mirroring transform keeps its sign in the scale.
struct cTransformParts
{
    cQuaternionf rotation;
    cVector3f translation{0, 0, 0};
    cVector3f scale{1, 1, 1};
    cQuaternionf stretch;
};

// Never gives NaN: a singular or non-finite transform takes apart into the nearest parts it can
// (no rotation, the row lengths as scale).
cTransformParts decomposeTransform(const cMatrix4f& m);
cMatrix4f composeTransform(const cTransformParts& parts);
// The parts of a at f = 0 to those of b at f = 1: rotations by spherical interpolation,
// translation and scale linearly.
cTransformParts blendTransformParts(const cTransformParts& a, const cTransformParts& b, float f);

} // namespace qelt
