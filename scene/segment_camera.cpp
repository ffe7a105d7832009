// The camera segment: projection and view matrices, the render target, eyes, fog and background,
// and the pointer's hover and click handling over pick segments.
#include "scene/segment_camera.h"

#include "core/component_type.h"
#include "core/expression.h"
#include "core/field.h"
#include "core/log_manager.h"
#include "render/collision_query.h"
#include "render/renderer_handle.h"
#include "render/renderer_loader.h"
#include "scene/index.h"
#include "scene/scene.h"
#include "scene/scene_events.h"
#include "scene/segment_collision.h"
#include "scene/segment_pick.h"

#include <cmath>
#include <numbers>

namespace qelt
{
namespace
{
using C = cSegmentCamera;
// The lens fields go through the setters, so every edit recomputes the projection. The colour and
// fog fields write the members directly.
const cFieldDescriptionMethod<C, float> fovField("fov", &C::setFov, &C::fov);
const cFieldDescriptionMethod<C, float> hitherField("hither", &C::setHither, &C::hither);
const cFieldDescriptionMethod<C, float> yonField("yon", &C::setYon, &C::yon);
const cFieldDescriptionMethod<C, float> aspectField("aspect", &C::setAspect, &C::aspect);
const cFieldDescriptionMember<C, cColouri> backgroundField("backgroundColour",
                                                           &C::backgroundColour);
const cFieldDescriptionMember<C, cColouri> background2Field("backgroundColour2",
                                                            &C::backgroundColour2);
const cFieldDescriptionMember<C, bool> gradientField("backgroundGradient", &C::backgroundGradient);
const cFieldDescriptionMember<C, bool> fogEnabledField("fogEnabled", &C::fogEnabled);
const cFieldDescriptionMember<C, cColouri> fogColourField("fogColour", &C::fogColour);
const cFieldDescriptionMember<C, float> fogHitherField("fogHither", &C::fogHither);
const cFieldDescriptionMember<C, float> fogYonField("fogYon", &C::fogYon);
[[maybe_unused]] const cComponentType& registered = cSegmentCamera::staticType();

// The lens of a projection: vertical field of view, aspect, near and far distances.
bool validLens(float fov, float aspect, float hither, float yon)
{
    // fov must be strictly inside (0, pi) for the cotangent in projectionOf to be finite and
    // positive. hither != yon keeps its n - y divisors nonzero. The signs of hither and yon are
    // not checked.
    return std::isfinite(fov) && std::isfinite(aspect) && std::isfinite(hither) &&
           std::isfinite(yon) && fov > 0 && fov < std::numbers::pi_v<float> && aspect > 0 &&
           hither != yon;
}

cMatrix4f projectionOf(float fov, float aspect, float n, float y)
{
    // c is cot(fov/2). The default fov of pi/3 gives c = 0.866/0.5, about 1.732. The layout is a
    // perspective matrix for row vectors: m(2,3) = -1 copies -z into w. With hither 0.1 and yon
    // 100000, m(2,2) is about -1.000002 and m(3,2) about -0.2.
    const float c = std::cos(fov / 2) / std::sin(fov / 2);
    cMatrix4f m;
    m(0, 0) = c / aspect;
    m(1, 1) = c;
    m(2, 2) = (n + y) / (n - y);
    m(2, 3) = -1;
    m(3, 2) = 2 * n * y / (n - y);
    return m;
}

// A rotation by angle about a unit axis, for row vectors.
cMatrix4f axisRotation(cVector3f axis, float angle)
{
    const float len = length(axis);
    // A zero-length or NaN axis gives no rotation.
    if (!(len > 0))
        return cMatrix4f::identity();
    axis = axis * (1.0f / len);
    const float c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    cMatrix4f m = cMatrix4f::identity();
    // The column-vector matrix, transposed for row vectors.
    m(0, 0) = t * x * x + c;
    m(1, 0) = t * x * y - s * z;
    m(2, 0) = t * x * z + s * y;
    m(0, 1) = t * x * y + s * z;
    m(1, 1) = t * y * y + c;
    m(2, 1) = t * y * z - s * x;
    m(0, 2) = t * x * z - s * y;
    m(1, 2) = t * y * z + s * x;
    m(2, 2) = t * z * z + c;
    return m;
}

void run(cExpression* action)
{
    if (action == nullptr)
        return;
    // The reference keeps the expression alive while it executes, even if the action drops its
    // other holders.
    const cRef<cExpression> hold(action);
    action->execute();
}

} // namespace

cSegmentCamera::cSegmentCamera(std::string name) : cSegment(std::move(name))
{
    // Without a renderer, the target comes later through the load sink, and this constructor
    // leaves the enabled state as the base set it.
    if (currentRenderer() != nullptr)
    {
        takeTarget();
        cSegment::setEnabled(true);
    }
    attachSink("Renderer.Load", loadSink_);
    attachSink("Renderer.Unload", unloadSink_);
    // Recomputed after takeTarget, which may already have done so through setAspect; the default
    // lens is valid either way.
    computeProjection();
}

cSegmentCamera::~cSegmentCamera()
{
    // Detaches the same sinks the constructor attached, so renderer events stop reaching a
    // destroyed camera.
    detachSink("Renderer.Load", loadSink_);
    detachSink("Renderer.Unload", unloadSink_);
}

cComponentType& cSegmentCamera::staticType()
{
    static cComponentType type(
        "Camera", &cSegment::staticType(), &createComponentOf<cSegmentCamera>,
        {&fovField, &hitherField, &yonField, &aspectField, &backgroundField, &background2Field,
         &gradientField, &fogEnabledField, &fogColourField, &fogHitherField, &fogYonField});
    return type;
}

const cComponentType& cSegmentCamera::getType() const
{
    return staticType();
}

void cSegmentCamera::serialise(cStream& stream)
{
    cSegment::serialise(stream);
    // Loading fills the lens members directly, bypassing the setters, which is why the projection
    // is recomputed afterwards.
    stream.io(fov_).io(hither_).io(yon_).io(aspect_);
    stream.io(backgroundColour).io(backgroundColour2).io(backgroundGradient);
    stream.io(fogEnabled).io(fogColour).io(fogHither).io(fogYon);
    stream.io(storedFlag).io(eyeSeparation).io(focalDistance);
    if (stream.isLoading() && !stream.failed())
        computeProjection();
}

cIndex* cSegmentCamera::getIndex()
{
    return scene() ? scene()->visibilityIndex() : nullptr;
}

void cSegmentCamera::dropReferences()
{
    // hover_ is moved into a local and released after the base class drops its references.
    cRef<cSegmentCollision> hover = std::move(hover_);
    cSegment::dropReferences();
}

// ---- target -------------------------------------------------------------------------------------

void cSegmentCamera::takeTarget()
{
    cRenderer* renderer = currentRenderer();
    if (renderer == nullptr)
        return;
    // Only target 0 is taken. Its size sets the aspect: 1920 by 1080 gives 1.7778, while a zero or
    // negative size keeps the current aspect.
    target_ = renderer->target(0);
    if (!target_)
        return;
    targetParameters_ = target_->params();
    const int width = targetParameters_.right - targetParameters_.left;
    const int height = targetParameters_.bottom - targetParameters_.top;
    if (width > 0 && height > 0)
        setAspect(static_cast<float>(width) / static_cast<float>(height));
}

void cSegmentCamera::dropTarget()
{
    // With no target, trackPointer returns at once.
    target_.reset();
}

// ---- matrices -----------------------------------------------------------------------------------

bool cSegmentCamera::computeProjection()
{
    // The setters have already stored the bad value, so fov() and the others report it while the
    // matrices stay as they were.
    if (!validLens(fov_, aspect_, hither_, yon_))
    {
        debugf("Camera %s: lens fov %g aspect %g hither %g yon %g unusable; projection kept\n",
               name().c_str(), fov_, aspect_, hither_, yon_);
        return false;
    }
    return setProjection(projectionOf(fov_, aspect_, hither_, yon_));
}

bool cSegmentCamera::setProjection(const cMatrix4f& projection)
{
    cMatrix4f inverted;
    // Nothing is committed unless the inverse exists, so the four matrices always change together.
    // view_ itself is untouched.
    if (!inverse(projection, inverted))
    {
        debugf("Camera %s: projection cannot be inverted; kept\n", name().c_str());
        return false;
    }
    projection_ = projection;
    inverseProjection_ = inverted;
    viewProjection_ = view_ * projection_;
    unproject_ = inverseProjection_ * turnedWorld();
    flags_ |= eSegmentReindex;
    return true;
}

cMatrix4f cSegmentCamera::turnedWorld() const
{
    // A quarter turn back about x: the view's -z becomes the segment's +y and the view's up its
    // +z, so a camera with no turn of its own looks along +y in the z-up world.
    cMatrix4f turn = cMatrix4f::identity();
    turn(1, 1) = 0;
    turn(1, 2) = 1;
    turn(2, 1) = -1;
    turn(2, 2) = 0;
    return turn * worldTransform_;
}

void cSegmentCamera::computeWorldTransform(const cUpdateContext& context, cComponent* source)
{
    cSegment::computeWorldTransform(context, source);
    const cMatrix4f turned = turnedWorld();
    cMatrix4f view;
    // A singular world transform keeps the previous view, view-projection and unproject matrices.
    if (!inverse(turned, view))
        return;
    view_ = view;
    viewProjection_ = view_ * projection_;
    unproject_ = inverseProjection_ * turned;
}

void cSegmentCamera::setFov(float fov)
{
    fov_ = fov;
    computeProjection();
}

void cSegmentCamera::setHither(float hither)
{
    hither_ = hither;
    computeProjection();
}

void cSegmentCamera::setYon(float yon)
{
    yon_ = yon;
    computeProjection();
}

void cSegmentCamera::setAspect(float aspect)
{
    aspect_ = aspect;
    computeProjection();
}

cMatrix4f cSegmentCamera::screenProjection() const
{
    if (!validLens(fov_, aspect_, hither_, yon_))
        return cMatrix4f::identity();
    const cMatrix4f fresh = projectionOf(fov_, aspect_, hither_, yon_);
    cMatrix4f m = cMatrix4f::identity();
    // Dividing by a projection built fresh from the lens leaves only what setProjection added. A
    // plain lens projection gives the identity; doubling x gives m(0,0) = 2. The off-centre terms
    // (2,0) and (2,1) come back negated as a shift.
    m(0, 0) = projection_(0, 0) / fresh(0, 0);
    m(1, 1) = projection_(1, 1) / fresh(1, 1);
    m(3, 0) = -projection_(2, 0);
    m(3, 1) = -projection_(2, 1);
    return m;
}

void cSegmentCamera::copySettings(const cSegmentCamera& other)
{
    // Matrices are copied as they are, not recomputed. The view matrices, hover and pointer state
    // stay this camera's own, and both cameras then refer to the same target handle.
    projection_ = other.projection_;
    inverseProjection_ = other.inverseProjection_;
    fov_ = other.fov_;
    hither_ = other.hither_;
    yon_ = other.yon_;
    aspect_ = other.aspect_;
    targetParameters_ = other.targetParameters_;
    target_ = other.target_;
    fogEnabled = other.fogEnabled;
    fogColour = other.fogColour;
    fogHither = other.fogHither;
    fogYon = other.fogYon;
    backgroundColour = other.backgroundColour;
    backgroundColour2 = other.backgroundColour2;
    backgroundGradient = other.backgroundGradient;
    eyeSeparation = other.eyeSeparation;
    focalDistance = other.focalDistance;
}

void cSegmentCamera::selectEye(int eye)
{
    cRenderer* renderer = currentRenderer();
    if (renderer == nullptr)
        return;
    // Both eyes use one projection; only the view differs.
    renderer->setTransform(cRenderer::TransformProjection, projection_.m);
    if (eye == 0 || eye == 1)
    {
        const float sign = eye == 0 ? -1.0f : 1.0f;
        // t turns each eye by atan(half the separation over focalDistance). The rotation axis is
        // the world transform's row 1, and each eye is shifted by the full separation along row 0,
        // -1 for eye 0 and +1 for eye 1. The defaults give t of about 2.5e-9 radians.
        const float t = std::atan2(0.5f * eyeSeparation / focalDistance, 1.0f);
        const cVector3f up{worldTransform_(1, 0), worldTransform_(1, 1), worldTransform_(1, 2)};
        const cVector3f side{worldTransform_(0, 0), worldTransform_(0, 1), worldTransform_(0, 2)};
        const cMatrix4f eyeWorld = turnedWorld() * axisRotation(up, sign * t) *
                                   translationMatrix(side * (sign * eyeSeparation));
        cMatrix4f eyeView;
        // If the eye's matrix cannot be inverted, the plain view is used.
        eyeView_ = inverse(eyeWorld, eyeView) ? eyeView : view_;
    }
    else
        eyeView_ = view_;
    renderer->setTransform(cRenderer::TransformView, eyeView_.m);
    renderer->selectEye(eye);
    applyClearSettings();
}

void cSegmentCamera::applyClearSettings()
{
    cRenderer* renderer = currentRenderer();
    if (renderer == nullptr)
        return;
    // The renderer also receives hither_ along with the fog range.
    renderer->setFog(fogEnabled, fogColour.red(), fogColour.green(), fogColour.blue(), fogHither,
                     fogYon, hither_);
    renderer->setBackgroundColour(backgroundColour.red(), backgroundColour.green(),
                                  backgroundColour.blue());
}

cViewPoint cSegmentCamera::viewPoint() const
{
    cViewPoint point;
    // Always marked valid, even before any target has set the size.
    point.valid = true;
    point.view = view_;
    point.projection = projection_;
    point.viewProjection = viewProjection_;
    point.eye = translationOf(worldTransform());
    point.width = targetParameters_.width();
    point.height = targetParameters_.height();
    return point;
}

void cSegmentCamera::aim(cRenderContext& context)
{
    context.camera = this;
    context.viewPoint = viewPoint();
}

// ---- the pointer --------------------------------------------------------------------------------

cRay cSegmentCamera::pointerRay(float x, float y) const
{
    const auto at = [&](float depth)
    {
        // y is negated before unprojecting. Depths -1 and 1 give points on the near and far
        // planes. A zero w skips the divide.
        const cVector4f p = cVector4f{x, -y, depth, 1} * unproject_;
        return p.w != 0 ? cVector3f{p.x / p.w, p.y / p.w, p.z / p.w} : cVector3f{p.x, p.y, p.z};
    };
    const cVector3f nearPoint = at(-1);
    // The direction is not normalised; its length is the near-to-far distance under the pointer.
    return {nearPoint, at(1) - nearPoint};
}

void cSegmentCamera::trackPointer(float x, float y, bool buttonDown)
{
    if (!target_)
        return;
    // The actions run below may drop other references to this camera, so it holds one itself until
    // the end.
    const cRef<cSegmentCamera> hold(this);
    // A release runs the unclick on the segment hovered before this move's query.
    if (buttonDown_ && !buttonDown)
        if (auto* pick = dynamic_cast<cSegmentPick*>(hover_.get()))
            run(pick->actionUnclicked());

    cHitRecord hit;
    cScene* owner = scene();
    // Without a scene or pick index no query runs.
    if (owner != nullptr && owner->pickIndex() != nullptr)
        owner->pickIndex()->rayQuery(pointerRay(x, y), hit);
    // dynamic_cast turns a hit on anything but a collision segment into an empty hover.
    const cRef<cSegmentCollision> found(dynamic_cast<cSegmentCollision*>(hit.segment));
    if (found != hover_)
    {
        // old is held so it outlives the change of hover_. The off action runs before the on
        // action, and hover_ changes only after both.
        const cRef<cSegmentCollision> old = hover_;
        if (old)
            run(old->actionOff());
        if (found)
            run(found->actionOn());
        hover_ = found;
    }
    // A press runs the click on the hover just found, so it lands on what is under the pointer
    // now.
    if (buttonDown != buttonDown_ && buttonDown)
        if (auto* pick = dynamic_cast<cSegmentPick*>(hover_.get()))
            run(pick->actionClicked());
    // The stored state lets the next call tell a press or release from a held button.
    buttonDown_ = buttonDown;
}

} // namespace qelt
