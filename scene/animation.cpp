// The animation types, their stored form and the blending of key values.
#include "scene/animation.h"

#include "core/component_type.h"

namespace qelt
{
namespace
{

// Registered in this order when the module loads.
[[maybe_unused]] const bool registered = []
{
    // Each call builds that type's function-local static once, and its parent type is built first
    // through the constructor argument.
    cAnimationScalar::staticType();
    cAnimationBool::staticType();
    cAnimationQuaternion::staticType();
    cAnimationVector3::staticType();
    return true;
}();

} // namespace

cComponentType& cAnimation::staticType()
{
    // The null creator makes this type abstract, so it cannot be created by type.
    static cComponentType type("Animation", &cComponent::staticType(), nullptr);
    return type;
}

const cComponentType& cAnimation::getType() const
{
    return staticType();
}

void cAnimation::serialise(cStream& stream)
{
    cComponent::serialise(stream);
    // One function both saves and loads, so this order is the stored layout.
    stream.io(storedInt).io(storedFlags[0]).io(storedFlags[1]).io(storedFlags[2]);
    serialiseKeys(stream);
}

// ---- blending -----------------------------------------------------------------------------------

float blendKeys(float a, float b, double e)
{
    // An e of 0.25 between 2 and 6 gives 0.75 x 2 + 0.25 x 6 = 3. evaluate only passes e strictly
    // between 0 and 1.
    return static_cast<float>((1 - e) * a + e * b);
}

cVector3f blendKeys(const cVector3f& a, const cVector3f& b, double e)
{
    // Each component blends on its own with the same weight.
    return {blendKeys(a.x, b.x, e), blendKeys(a.y, b.y, e), blendKeys(a.z, b.z, e)};
}

cQuaternionf blendKeys(const cQuaternionf& a, const cQuaternionf& b, double e)
{
    return slerp(a, b, e);
}

// ---- the types ----------------------------------------------------------------------------------

cComponentType& cAnimationScalar::staticType()
{
    // This creator lets the type system make instances by name.
    static cComponentType type("Scalar", &cAnimation::staticType(),
                               &createComponentOf<cAnimationScalar>);
    return type;
}

const cComponentType& cAnimationScalar::getType() const
{
    return staticType();
}

cComponentType& cAnimationBool::staticType()
{
    static cComponentType type("Bool", &cAnimation::staticType(),
                               &createComponentOf<cAnimationBool>);
    return type;
}

const cComponentType& cAnimationBool::getType() const
{
    return staticType();
}

cComponentType& cAnimationQuaternion::staticType()
{
    static cComponentType type("Quaternion", &cAnimation::staticType(),
                               &createComponentOf<cAnimationQuaternion>);
    return type;
}

const cComponentType& cAnimationQuaternion::getType() const
{
    return staticType();
}

cComponentType& cAnimationVector3::staticType()
{
    static cComponentType type("Vector3", &cAnimation::staticType(),
                               &createComponentOf<cAnimationVector3>);
    return type;
}

const cComponentType& cAnimationVector3::getType() const
{
    return staticType();
}

} // namespace qelt
