// Animators: listeners of a segment that evaluate animations at the segment's timeline output and
// write the result into a field of some component (a float, the boolean true, or a transform).
#pragma once

#include "core/component.h"
#include "core/field_value.h"
#include "core/matrix.h"
#include "core/ref_count.h"
#include "scene/animation.h"

#include <climits>
#include <memory>
#include <string_view>

namespace qelt
{

class cTimeline;

// An animator listens (channel 0) to the segment it drives and runs when that segment passes the
// tick on, after the segment's timelines. Used on the view thread or under the viewer lock.
class cAnimator : public cComponent
{
  public:
    explicit cAnimator(std::string name = {}) : cComponent(std::move(name)) {}

    // "Component.Animator", abstract.
    static cComponentType& staticType();
    const cComponentType& getType() const override;
    // The component base, the target as a field value reference (owner, then field name), then
    // the animation references of the subtype.
    void serialise(cStream& stream) override;

    // The field that receives the values; false (and no target) when owner is null or lacks the
    // field. The animator holds the owner counted for as long as it targets it.
    bool setTarget(cComponent* owner, std::string_view field);
    cFieldValue* target() const { return target_.get(); }

    // Timeline output at the last evaluation; starts below every output.
    int32_t lastTime = INT32_MIN;

  protected:
    virtual void serialiseAnimations(cStream& stream) = 0;
    // The timeline of the segment that passed the update on: null when source is not a segment
    // or no segment on its path has one.
    static cTimeline* timelineOf(cComponent* source);

    std::unique_ptr<cFieldValue> target_; // owned; counts its component
};

// "Component.Animator.Scalar": writes its scalar animation's value as a float.
class cAnimatorScalar final : public cAnimator
{
  public:
    using cAnimator::cAnimator;
    static cComponentType& staticType();
    const cComponentType& getType() const override;
    void update(const cUpdateContext& context, cComponent* source) override;

    cRef<cAnimationScalar> animation;

  protected:
    void serialiseAnimations(cStream& stream) override;
};

// "Component.Animator.Trigger": writes true once for every crossing of the timeline that holds a
// key of its bool animation.
class cAnimatorTrigger final : public cAnimator
{
  public:
    using cAnimator::cAnimator;
    static cComponentType& staticType();
    const cComponentType& getType() const override;
    void update(const cUpdateContext& context, cComponent* source) override;

    cRef<cAnimationBool> animation;

  protected:
    void serialiseAnimations(cStream& stream) override;
};

// "Component.Animator.PRS": position, rotation, scale rotation and scale animations composed into
// a 4x4 transform (scale along the scale axes, rotate, translate).
class cAnimatorPRS final : public cAnimator
{
  public:
    using cAnimator::cAnimator;
    static cComponentType& staticType();
    const cComponentType& getType() const override;
    void update(const cUpdateContext& context, cComponent* source) override;

    // The transform at time t from the animations that are set.
    cMatrix4f evaluate(int32_t t) const;

    cRef<cAnimationVector3> position;
    cRef<cAnimationQuaternion> rotation;
    cRef<cAnimationQuaternion> scaleRotation;
    cRef<cAnimationVector3> scale;

  protected:
    void serialiseAnimations(cStream& stream) override;
};

// The rotation matrix of a quaternion (not normalised first), row-major as the animators use it:
// row 0 (1 - 2(y² + z²), 2(xy - wz), 2(xz + wy), 0) and so on.
cMatrix4f animatorRotation(const cQuaternionf& q);

} // namespace qelt
