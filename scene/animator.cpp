// The animator types: their stored form and their updates, which evaluate animations at the
// driven segment's timeline output and write the result into the target field.
#include "scene/animator.h"

#include "core/component_type.h"
#include "core/field.h"
#include "core/log_manager.h"
#include "scene/segment.h"
#include "scene/timeline.h"

namespace qelt
{
namespace
{

// "Component.Animator.Bool" exists by name only: it has no class and cannot be created.
cComponentType& boolAnimatorType()
{
    static cComponentType type("Bool", &cAnimator::staticType(), nullptr);
    return type;
}

// Registered in this order when the module loads.
[[maybe_unused]] const bool registered = []
{
    cAnimatorTrigger::staticType();
    cAnimatorScalar::staticType();
    boolAnimatorType();
    cAnimatorPRS::staticType();
    return true;
}();

} // namespace

cMatrix4f animatorRotation(const cQuaternionf& q)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    cMatrix4f r = cMatrix4f::identity();
    r.m[0] = 1 - 2 * (y * y + z * z);
    r.m[1] = 2 * (x * y - w * z);
    r.m[2] = 2 * (x * z + w * y);
    r.m[4] = 2 * (x * y + w * z);
    r.m[5] = 1 - 2 * (x * x + z * z);
    r.m[6] = 2 * (y * z - w * x);
    r.m[8] = 2 * (x * z - w * y);
    r.m[9] = 2 * (y * z + w * x);
    r.m[10] = 1 - 2 * (x * x + y * y);
    return r;
}

// ---- the base -----------------------------------------------------------------------------------

cComponentType& cAnimator::staticType()
{
    static cComponentType type("Animator", &cComponent::staticType(), nullptr);
    return type;
}

const cComponentType& cAnimator::getType() const
{
    return staticType();
}

bool cAnimator::setTarget(cComponent* owner, std::string_view field)
{
    const cFieldDescription* description = owner ? owner->fieldDescription(field) : nullptr;
    target_ = description ? description->newRefValue(*owner) : nullptr;
    return target_ != nullptr;
}

// The stream hands back a value that does not count its owner; the animator keeps a counting one,
// so the target cannot die under it once the stream is gone.
void cAnimator::serialise(cStream& stream)
{
    cComponent::serialise(stream);
    if (!stream.isLoading())
        stream.writeFieldValue(target_.get());
    else if (!stream.failed())
    {
        const std::unique_ptr<cFieldValue> read = stream.readFieldValue();
        if (!stream.failed())
            target_ = read ? read->description().newRefValue(*read->owner()) : nullptr;
    }
    serialiseAnimations(stream);
}

cTimeline* cAnimator::timelineOf(cComponent* source)
{
    const auto* segment = dynamic_cast<const cSegment*>(source);
    return segment ? segment->findTimeline() : nullptr;
}

// ---- scalar -------------------------------------------------------------------------------------

cComponentType& cAnimatorScalar::staticType()
{
    static cComponentType type("Scalar", &cAnimator::staticType(),
                               &createComponentOf<cAnimatorScalar>);
    return type;
}

const cComponentType& cAnimatorScalar::getType() const
{
    return staticType();
}

void cAnimatorScalar::update(const cUpdateContext& context, cComponent* source)
{
    if (target_ && animation)
        if (const cTimeline* timeline = timelineOf(source))
        {
            const int32_t t = timeline->output();
            if (t != lastTime)
            {
                lastTime = t;
                float value = 0;
                if (animation->evaluate(t, value))
                    target_->setFloat(value);
            }
        }
    cComponent::update(context, source);
}

void cAnimatorScalar::serialiseAnimations(cStream& stream)
{
    ioTyped(stream, animation, "scalar animation");
}

// ---- trigger ------------------------------------------------------------------------------------

cComponentType& cAnimatorTrigger::staticType()
{
    static cComponentType type("Trigger", &cAnimator::staticType(),
                               &createComponentOf<cAnimatorTrigger>);
    return type;
}

const cComponentType& cAnimatorTrigger::getType() const
{
    return staticType();
}

// The crossings are what limit the firing to once per crossing; there is no time check. The list
// is read by index because writing the target may run anything, even another update.
void cAnimatorTrigger::update(const cUpdateContext& context, cComponent* source)
{
    if (target_ && animation)
        if (cTimeline* timeline = timelineOf(source))
        {
            const cRef<cTimeline> hold(timeline);
            for (std::size_t i = 0; i < timeline->crossings.size() && target_; ++i)
            {
                const cTimeline::cCrossing crossing = timeline->crossings[i];
                if (animation->hasKeyIn(crossing.lo, crossing.hi))
                    target_->setBool(true);
            }
        }
    cComponent::update(context, source);
}

void cAnimatorTrigger::serialiseAnimations(cStream& stream)
{
    ioTyped(stream, animation, "bool animation");
}

// ---- position, rotation, scale ------------------------------------------------------------------

cComponentType& cAnimatorPRS::staticType()
{
    static cComponentType type("PRS", &cAnimator::staticType(), &createComponentOf<cAnimatorPRS>);
    return type;
}

const cComponentType& cAnimatorPRS::getType() const
{
    return staticType();
}

// transpose(U) x S x U x R x T: row vectors are scaled along the axes of the scale rotation,
// rotated, then translated.
cMatrix4f cAnimatorPRS::evaluate(int32_t t) const
{
    cVector3f p{0, 0, 0};
    cQuaternionf r{0, 0, 0, 1};
    cQuaternionf u{0, 0, 0, 1};
    cVector3f s{1, 1, 1};
    if (position)
        position->evaluate(t, p);
    if (rotation)
        rotation->evaluate(t, r);
    if (scaleRotation)
        scaleRotation->evaluate(t, u);
    if (scale)
        scale->evaluate(t, s);
    const cMatrix4f axes = animatorRotation(u);
    return transposed(axes) * scalingMatrix(s) * axes * animatorRotation(r) * translationMatrix(p);
}

void cAnimatorPRS::update(const cUpdateContext& context, cComponent* source)
{
    if (target_)
        if (const cTimeline* timeline = timelineOf(source))
        {
            const int32_t t = timeline->output();
            if (t != lastTime)
            {
                lastTime = t;
                target_->setMatrix4(evaluate(t));
            }
        }
    cComponent::update(context, source);
}

void cAnimatorPRS::serialiseAnimations(cStream& stream)
{
    ioTyped(stream, position, "position animation");
    ioTyped(stream, rotation, "rotation animation");
    ioTyped(stream, scaleRotation, "scale rotation animation");
    ioTyped(stream, scale, "scale animation");
}

} // namespace qelt
