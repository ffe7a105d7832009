// The 2D sprite segment: stored form, phase, view angle and the camera-facing draw.
#include "scene/segment_2dsprite.h"

#include "core/component_type.h"
#include "render/render_context.h"
#include "scene/index.h"
#include "scene/scene.h"
#include "scene/segment_camera.h"
#include "scene/sprite_2d.h"
#include "scene/timeline.h"

#include <cmath>
#include <numbers>

namespace qelt
{
namespace
{
// Touching staticType while this file's statics initialise builds the function-local type object
// up front, rather than on its first call.
[[maybe_unused]] const cComponentType& registered = cSegment2Dsprite::staticType();
} // namespace

cSegment2Dsprite::cSegment2Dsprite(std::string name) : cSegment(std::move(name))
{
    // The segment starts enabled; nothing else in this file switches it on.
    cSegment::setEnabled(true);
}

cSegment2Dsprite::~cSegment2Dsprite() = default;

cComponentType& cSegment2Dsprite::staticType()
{
    static cComponentType type("Segment2Dsprite", &cSegment::staticType(),
                               &createComponentOf<cSegment2Dsprite>);
    return type;
}

const cComponentType& cSegment2Dsprite::getType() const
{
    return staticType();
}

void cSegment2Dsprite::serialise(cStream& stream)
{
    cSegment::serialise(stream);
    ioTyped(stream, sprite, "sprite");
    // The order of these calls is the stored layout, and the same calls run when loading, so
    // reordering or inserting a field changes the format.
    stream.io(size).io(fixedView).io(blendViews).io(tint).io(phase).io(phaseOffset);
}

cIndex* cSegment2Dsprite::getIndex()
{
    // With no scene there is no index, and the caller gets null.
    return scene() ? scene()->visibilityIndex() : nullptr;
}

void cSegment2Dsprite::computeWorldTransform(const cUpdateContext& context, cComponent* source)
{
    cSegment::computeWorldTransform(context, source);
    if (!sprite)
        return;
    // Bounds around the turning quad, so the visibility index can find the sprite.
    const float r = 0.5f * std::fabs(sprite->width() * size);
    const float h = std::fabs(size);
    // Non-finite sizes leave the previous bounds in place.
    if (std::isfinite(r) && std::isfinite(h))
    {
        const cBox3f box{{-r, -r, 0}, {r, r, h}};
        // setLocalBounds is only called when the box actually differs.
        if (!(box == localBounds_))
            setLocalBounds(box);
    }
    const cVector3f position = translationOf(worldTransform_);
    // A nonzero stride times size selects distance mode, in which phase advances by the distance
    // moved over width times stride times size. For example, width 4, stride 0.5 and size 2 give a
    // divisor of 4, so moving 2 units adds 0.5.
    const float perDistance = sprite->stride() * size;
    if (perDistance != 0)
    {
        const float divisor = sprite->width() * perDistance;
        if (divisor != 0 && std::isfinite(divisor))
            phase += length(position - lastPosition) / divisor;
        // The position is recorded even when the divisor is unusable, so later frames count only
        // their own movement.
        lastPosition = position;
    }
    else
    {
        // In time mode the phase is set from the timeline output rather than added to. Without a
        // timeline the time is 0, so the phase is just phaseOffset.
        const cTimeline* timeline = findTimeline();
        const float time = timeline != nullptr ? static_cast<float>(timeline->output()) : 0.0f;
        phase = time * sprite->rate() + phaseOffset;
    }
    // Only the fraction is kept, in [0, 1): 2.3 becomes 0.3 and -0.25 becomes 0.75. NaN or
    // infinity resets the phase to 0.
    phase = std::isfinite(phase) ? phase - std::floor(phase) : 0.0f;
}

float cSegment2Dsprite::viewAngle(const cVector3f& cameraPosition) const
{
    if (fixedView)
        return 0;
    const cVector3f position = translationOf(worldTransform_);
    // Only x and y count, so a camera straight above or below gives a zero length and angle 0.
    cVector2f d{position.x - cameraPosition.x, position.y - cameraPosition.y};
    const float dl = std::sqrt(d.x * d.x + d.y * d.y);
    if (!(dl > 0) || !std::isfinite(dl))
        return 0;
    d = {d.x / dl, d.y / dl};
    // The world transform's row 1, flattened to the ground plane, is the direction the angle is
    // measured from. When it is nearly vertical, f2 is at most 1e-7 and the angle is 0.
    cVector2f f{worldTransform_(1, 0), worldTransform_(1, 1)};
    const float f2 = f.x * f.x + f.y * f.y;
    if (!(f2 > 1e-7f))
        return 0;
    const float fl = std::sqrt(f2);
    f = {f.x / fl, f.y / fl};
    const float dotted = f.x * d.x + f.y * d.y;
    // Clamping before acos keeps a rounded dot product just past plus or minus 1 from yielding
    // NaN.
    float angle = dotted >= 1 ? 0 : dotted <= -1 ? std::numbers::pi_v<float> : std::acos(dotted);
    // The sign of the 2D cross product picks the side, which widens acos's [0, pi] to a full turn.
    // With f (0,1) and d (1,0), the dot is 0 and the angle pi/2. The cross is -1, so the angle
    // becomes 3 pi/2. With d (-1,0) the cross is +1, and the angle stays pi/2.
    if (f.x * d.y - f.y * d.x < 0)
        angle = 2 * std::numbers::pi_v<float> - angle;
    // A near-zero negative cross with angle 0 would give exactly 2 pi, so that case is folded back
    // to 0.
    return angle >= 2 * std::numbers::pi_v<float> || !std::isfinite(angle) ? 0 : angle;
}

cMatrix4f cSegment2Dsprite::quadMatrix(const cVector3f& cameraPosition) const
{
    const cVector3f position = translationOf(worldTransform_);
    cVector2f d{position.x - cameraPosition.x, position.y - cameraPosition.y};
    const float dl = std::sqrt(d.x * d.x + d.y * d.y);
    // A camera straight above or below falls back to looking along +y.
    d = dl > 0 && std::isfinite(dl) ? cVector2f{d.x / dl, d.y / dl} : cVector2f{0, 1};
    const float w = (sprite ? sprite->width() : 1.0f) * size;
    cMatrix4f m = cMatrix4f::identity();
    // Row 0 is w times (d.y, -d.x), perpendicular to the view direction in the ground plane, so
    // the quad's x axis lies across the view. With d (0,1), row 0 is (w, 0, 0). Only the world
    // translation is used below, so the segment's own rotation and scale never reach the quad.
    m(0, 0) = w * d.y;
    m(0, 1) = -w * d.x;
    m(0, 2) = 0;
    m(1, 0) = 0;
    m(1, 1) = size;
    m(1, 2) = 0;
    m(2, 2) = size;
    m(3, 0) = position.x;
    m(3, 1) = position.y;
    m(3, 2) = position.z;
    return m;
}

void cSegment2Dsprite::render(cRenderContext& context)
{
    // Class 8 matches renderClasses. Passes without that class, or without a camera, draw nothing.
    if (!sprite || !context.drawsClass(8) || context.camera == nullptr)
        return;
    // The same eye feeds both the view angle and the quad, so the chosen picture matches the way
    // the quad is turned.
    const cVector3f eye = translationOf(context.camera->worldTransform());
    sprite->draw(context, viewAngle(eye), phase, quadMatrix(eye), nullptr, tint, blendViews);
}

void cSegment2Dsprite::dropReferences()
{
    // Moving into a local releases the sprite only when this function returns, after the base
    // class has dropped its own references.
    cRef<c2Dsprite> dropped = std::move(sprite);
    cSegment::dropReferences();
}

} // namespace qelt
