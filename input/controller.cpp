// The navigation controller.
#include "input/controller.h"

#include "core/component_type.h"
#include "core/expression.h"
#include "core/log_manager.h"
#include "core/quaternion.h"
#include "core/stream.h"
#include "input/control_reader.h"
#include "render/collision_query.h"
#include "scene/index.h"
#include "scene/scene.h"
#include "scene/segment_camera.h"
#include "scene/segment_collision.h"
#include "scene/segment_io.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace qelt
{

namespace
{

[[maybe_unused]] const cComponentType& registered = cController::staticType();

// The first controller made; later ones are not registered.
std::atomic<cController*> g_registered{nullptr};

// Steps one frame's move may take; each is at most a quarter radius.
constexpr int kMaxSteps = 1024;
constexpr int kPushesPerStep = 4;
constexpr float kTurnFactor = 1.6f;

// The body's world transform from its local one now: during the scene's update the controller
// runs before the body's own world transform is brought up to date.
cMatrix4f currentWorld(const cSegment& segment)
{
    const cSegment* parent = segment.parent();
    return parent != nullptr ? segment.transform() * parent->worldTransform() : segment.transform();
}

bool finite(const cVector3f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

float length(const cVector3f& v)
{
    return std::sqrt(dot(v, v));
}

// The segment whose movement carries a visitor standing on a collision segment: the geometry
// it stands for, else the collision segment itself.
cSegment* groundGeometry(cSegmentCollision& ground)
{
    cSegment* geometry = ground.segment();
    return geometry != nullptr ? geometry : &ground;
}

} // namespace

cController::cController(std::string name) : cNavigator(std::move(name))
{
    setEnabled(true);
    cController* none = nullptr;
    if (!g_registered.compare_exchange_strong(none, this))
        debugf("Another controller!\n");
}

cController::~cController()
{
    cController* self = this;
    g_registered.compare_exchange_strong(self, nullptr);
}

cController* cController::registered()
{
    return g_registered.load();
}

cComponentType& cController::staticType()
{
    static cComponentType type("Controller", &cComponent::staticType(),
                               &createComponentOf<cController>, {});
    return type;
}

const cComponentType& cController::getType() const
{
    return staticType();
}

void cController::serialise(cStream& stream)
{
    cComponent::serialise(stream);
    stream.io(up).io(forward).io(side);
    ioTyped(stream, body_, "controller body");
    ioTyped(stream, camera_, "controller camera");
    stream.io(mode).io(normalSpeed).io(fastSpeed).io(slowSpeed).io(eyeHeight).io(radius);
    stream.io(collide).io(secondFlag).io(counters[0]).io(counters[1]).io(turnRate).io(spare);
    stream.io(pitchUpLimit).io(pitchDownLimit);
    ioTyped(stream, ground_, "controller ground");
    stream.io(groundTransform_);
    ioTyped(stream, trigger_, "controller trigger");
}

void cController::setBody(cSegment* body)
{
    if (body_)
        detachFrom(*body_);
    body_ = body;
    if (body_)
        attachTo(*body_);
}

void cController::setCamera(cSegmentCamera* camera)
{
    camera_ = camera;
    setBody(camera != nullptr ? camera->parent() : nullptr);
    if (reader_ != nullptr)
        reader_->setLook({});
}

void cController::lookFromCamera(cSegmentCamera* camera)
{
    setCamera(camera);
    mode = eControllerLook;
}

void cController::placeAt(cSegmentCamera* camera, cSegment* target, float heightOffset)
{
    setCamera(camera);
    mode = eControllerWalk;
    if (!body_ || target == nullptr)
        return;
    const cMatrix4f& at = target->worldTransform();
    cVector3f heading = transformVector(forward, at);
    heading = heading - up * dot(heading, up);
    const float size = length(heading);
    heading = size > 1e-6f && std::isfinite(size) ? heading * (1 / size) : cVector3f{1, 0, 0};
    // Turning forward about up by a gives forward cos a + side sin a.
    const float angle = std::atan2(dot(heading, side), dot(heading, forward));
    cMatrix4f world = toMatrix(rotationAbout(up, angle));
    setTranslation(world, translationOf(at) + up * heightOffset);
    body_->setWorldTransform(world);
}

void cController::dropReferences()
{
    setBody(nullptr);
    camera_.reset();
    ground_.reset();
    trigger_.reset();
}

// ---------------------------------------------------------------------------------------------
// The frame
// ---------------------------------------------------------------------------------------------

void cController::update(const cUpdateContext& context, cComponent* source)
{
    // Actions run below may let go of anything; what this frame works on stays alive.
    const cRef<cController> self(this);
    const float dt = context.deltaMs > 0 ? static_cast<float>(context.deltaMs) * 0.001f : 0.0f;

    cVector3f move, turn, look;
    int speed = eSpeedNormal;
    if (reader_ != nullptr)
    {
        move = reader_->move();
        turn = reader_->turn();
        look = reader_->look();
        speed = reader_->speedMode();
    }
    if (!finite(move))
        move = {};
    if (!finite(look))
        look = {};
    if (!std::isfinite(turn.y))
        turn.y = 0;

    const float speeds[3] = {slowSpeed, normalSpeed, fastSpeed};
    const float factor = speeds[std::clamp(speed, 0, 2)];
    move = move * (std::isfinite(factor) ? factor : 0.0f);

    // A stored normal speed of 0 would divide by zero: the modes then turn at the normal rate.
    float t = kTurnFactor;
    if (normalSpeed > 0 && std::isfinite(normalSpeed))
    {
        if (speed == eSpeedSlow)
            t = slowSpeed / normalSpeed * kTurnFactor;
        else if (speed == eSpeedFast)
            t = fastSpeed / normalSpeed * kTurnFactor;
    }
    if (!std::isfinite(t))
        t = kTurnFactor;

    const float pitch = std::clamp(look.x, -pitchDownLimit, pitchUpLimit);
    if (pitch != look.x)
    {
        look.x = pitch;
        if (reader_ != nullptr)
            reader_->setLook(look);
    }

    const float turnInput = turn.y * t;
    move = move * dt;
    if (!std::isfinite(turnRate))
        turnRate = 0;
    if (turnInput > 0)
        turnRate = std::min(turnRate + 5 * dt, t);
    else if (turnInput < 0)
        turnRate = std::max(turnRate - 5 * dt, -t);
    else if (turnRate > 0)
        turnRate = std::max(turnRate - 2 * dt, 0.0f);
    else if (turnRate < 0)
        turnRate = std::min(turnRate + 2 * dt, 0.0f);
    const float yawStep = turnRate * dt;

    const cViewRequests requests =
        reader_ != nullptr ? reader_->takeViewRequests() : cViewRequests{};
    if (isEnabled() && body_ && camera_)
    {
        if (!startCaptured_)
            captureStart();
        if (requests.reset)
            resetToStart();
        if (requests.toggleView)
            setOrbiting(!orbiting_);
        // This frame's inputs were read before a jump; they would carry the look and the turn
        // of before into the new place.
        const bool jumped = requests.reset || requests.toggleView;
        if (!jumped && orbiting_)
            orbit(requests, move, yawStep, look);
        else if (!jumped && mode == eControllerWalk)
            walk(move, yawStep, look);
        else if (!jumped && mode == eControllerLook)
            lookOnly(look);
    }
    cComponent::update(context, source);
}

// ---------------------------------------------------------------------------------------------
// The start and the object view
// ---------------------------------------------------------------------------------------------

cVector3f cController::cameraEye() const
{
    return translationOf(camera_->transform() * currentWorld(*body_));
}

void cController::captureStart()
{
    startCaptured_ = true;
    startBody_ = currentWorld(*body_);
    startMount_ = camera_->transform();
    if (cScene* scene = body_->scene())
        if (cSegment* centre = scene->findSegment(kOrbitCentreName))
        {
            centre->refreshWorldTransform();
            enterOrbit(translationOf(centre->worldTransform()));
        }
    startOrbiting_ = orbiting_;
    startOrbit_ = orbit_;
}

void cController::enterOrbit(const cVector3f& centre)
{
    const cVector3f eye = cameraEye();
    cVector3f offset = eye - centre;
    float distance = length(offset);
    if (!(distance > 1e-4f) || !std::isfinite(distance) || !finite(centre))
        return; // no way round a centre the eyes are on
    cVector3f ground = offset - up * dot(offset, up);
    // Looking straight down or up: keep the body's heading.
    const cVector3f heading = length(ground) > 1e-4f * distance
                                  ? ground * (-1 / length(ground))
                                  : transformVector(forward, currentWorld(*body_));
    orbit_.centre = centre;
    orbit_.distance = distance;
    orbit_.yaw = std::atan2(dot(heading, side), dot(heading, forward));
    orbit_.pitch = std::asin(std::clamp(dot(offset, up) / distance, -1.0f, 1.0f));
    orbiting_ = true;
    placeOrbitCamera();
}

void cController::setOrbiting(bool on)
{
    if (on == orbiting_ || !body_ || !camera_)
        return;
    if (on)
    {
        cVector3f centre;
        cSegment* named = nullptr;
        if (cScene* scene = body_->scene())
            named = scene->findSegment(kOrbitCentreName);
        if (named != nullptr)
        {
            named->refreshWorldTransform();
            centre = translationOf(named->worldTransform());
        }
        else
        {
            // A room has no one object: the view turns round a point a few steps ahead.
            const cVector3f view =
                transformVector({0, 1, 0}, camera_->transform() * currentWorld(*body_));
            centre = cameraEye() + normalised(view) * (3 * eyeHeight);
        }
        enterOrbit(centre);
        return;
    }
    // Walking on from where the object view stood, level.
    orbiting_ = false;
    cMatrix4f world = toMatrix(rotationAbout(up, orbit_.yaw));
    setTranslation(world, cameraEye() - up * eyeHeight);
    body_->setWorldTransform(world);
    cMatrix4f mount = cMatrix4f::identity();
    setTranslation(mount, up * eyeHeight);
    camera_->setTransform(mount);
    if (reader_ != nullptr)
        reader_->setLook({});
}

void cController::resetToStart()
{
    if (!startCaptured_)
        return;
    body_->setWorldTransform(startBody_);
    camera_->setTransform(startMount_);
    orbiting_ = startOrbiting_;
    orbit_ = startOrbit_;
    turnRate = 0;
    if (reader_ != nullptr)
        reader_->setLook({});
}

void cController::orbit(const cViewRequests& requests, const cVector3f& move, float yawStep,
                        const cVector3f& look)
{
    constexpr float kPitchLimit = 1.45f; // short of straight up or down, where yaw is lost
    auto finiteOr = [](float value, float fallback)
    { return std::isfinite(value) ? value : fallback; };
    orbit_.yaw += finiteOr(yawStep + look.y - requests.orbit.x * kOrbitPerPixel, 0);
    orbit_.pitch = std::clamp(orbit_.pitch + finiteOr(requests.orbit.y * kOrbitPerPixel, 0),
                              -kPitchLimit, kPitchLimit);
    if (reader_ != nullptr)
        reader_->setLook({});
    // The wheel and the forward key bring the eyes nearer; never onto the centre, never beyond
    // a thousand times the start.
    const float nearer = std::pow(kZoomPerNotch, finiteOr(requests.zoom, 0)) *
                         std::exp(finiteOr(move.z / std::max(eyeHeight, 1e-3f), 0));
    const float limit = startOrbit_.distance > 0 ? startOrbit_.distance : orbit_.distance;
    orbit_.distance =
        std::clamp(orbit_.distance * finiteOr(nearer, 1), limit * 1e-3f, limit * 1e3f);
    // A pan drags the object along with the pointer: the centre moves the other way.
    const cMatrix4f cameraWorld = camera_->transform() * currentWorld(*body_);
    const cVector3f right = normalised(transformVector({1, 0, 0}, cameraWorld));
    const cVector3f above = normalised(transformVector({0, 0, 1}, cameraWorld));
    const cVector3f pan = right * -requests.pan.x + above * requests.pan.y;
    if (finite(pan))
        orbit_.centre = orbit_.centre + pan * (orbit_.distance * kPanPerPixel);
    placeOrbitCamera();
}

void cController::placeOrbitCamera()
{
    const cVector3f heading = forward * std::cos(orbit_.yaw) + side * std::sin(orbit_.yaw);
    const cVector3f view = heading * std::cos(orbit_.pitch) - up * std::sin(orbit_.pitch);
    const cVector3f eye = orbit_.centre - view * orbit_.distance;
    cMatrix4f world = toMatrix(rotationAbout(up, orbit_.yaw));
    setTranslation(world, eye - up * eyeHeight);
    body_->setWorldTransform(world);
    cMatrix4f mount = toMatrix(rotationAbout(side, orbit_.pitch));
    setTranslation(mount, up * eyeHeight);
    camera_->setTransform(mount);
}

void cController::walk(const cVector3f& move, float yawStep, cVector3f look)
{
    const cRef<cSegment> body = body_;
    const cRef<cSegmentCamera> camera = camera_;

    // Movement in the body's frame (forward is -z of the move, right +x, up +y), then in the
    // world by the body's orientation.
    const cVector3f right = side * -1.0f;
    const cVector3f local = forward * -move.z + up * move.y + right * move.x;
    moveBody(transformVector(local, currentWorld(*body)), true);
    if (body_ != body || camera_ != camera)
        return; // an action gave the controller another body or camera

    // Turning: the smoothed key turn, then the mouse yaw, which is used up here.
    cMatrix4f world = body->transform();
    const cVector3f position = translationOf(world);
    setTranslation(world, {});
    world = toMatrix(rotationAbout(up, yawStep + look.y)) * world;
    setTranslation(world, position);
    body->setTransform(world);
    look.y = 0;
    if (reader_ != nullptr)
        reader_->setLook(look);

    // The camera on the body: the pitch about the side axis, at eye height.
    cMatrix4f mount = toMatrix(rotationAbout(side, -look.x));
    setTranslation(mount, up * eyeHeight);
    camera->setTransform(mount);
}

void cController::lookOnly(const cVector3f& look)
{
    const cMatrix4f old = camera_->transform();
    cMatrix4f turned =
        toMatrix(rotationAbout(side, -look.x)) * toMatrix(rotationAbout(up, -look.y));
    setTranslation(turned, translationOf(old));
    camera_->setTransform(turned);
}

// ---------------------------------------------------------------------------------------------
// Moving with collisions
// ---------------------------------------------------------------------------------------------

void cController::moveBody(const cVector3f& movement, bool collideNow)
{
    const cRef<cController> self(this);
    const cRef<cSegment> body = body_;
    if (!body)
        return;
    const cRef<cScene> scene(body->scene());
    cVector3f m = finite(movement) ? movement : cVector3f{};
    // A body without size touches nothing: it moves but meets no geometry and no trigger.
    const bool sized = radius > 0 && std::isfinite(radius);
    const float r = sized ? radius : 0.0f;

    cMatrix4f bodyWorld = currentWorld(*body);
    cVector3f point = translationOf(bodyWorld) + up * r;

    // Moving ground carries the visitor; a ground whose old transform cannot be inverted does not.
    if (const cRef<cSegmentCollision> ground = ground_)
    {
        const cMatrix4f now = groundGeometry(*ground)->worldTransform();
        if (!(now == groundTransform_))
        {
            cMatrix4f inverted;
            if (inverse(groundTransform_, inverted))
            {
                const cVector3f carried = transformPoint(transformPoint(point, inverted), now);
                if (finite(carried))
                    m = m + (carried - point);
            }
            groundTransform_ = now;
        }
    }

    // Steps of at most a quarter radius, however long the move, at least one so that a standing
    // visitor still meets the ground and triggers under it. A move that needs more steps than a
    // frame may take ends after them, short of its end: it never skips over a wall. A move too
    // long to measure is not made.
    const float size = length(m);
    if (!std::isfinite(size))
        m = {};
    const float wanted = sized && std::isfinite(size) ? std::ceil(size / (r / 4)) : 1.0f;
    const int steps = static_cast<int>(std::clamp(wanted, 1.0f, static_cast<float>(kMaxSteps)));
    const cVector3f step = wanted > 1.0f ? m * (1.0f / wanted) : m;

    const cRef<cIndexCollision> collisionIndex(scene ? scene->collisionIndex() : nullptr);
    const cRef<cIndexCollision> triggerIndex(scene ? scene->triggerIndex() : nullptr);
    bool collided = false;
    for (int i = 0; i < steps && !collided; ++i)
    {
        point = point + step;
        if (collideNow && collide && sized && collisionIndex)
        {
            for (int push = 0; push < kPushesPerStep; ++push)
            {
                cHitRecord hit;
                if (!collisionIndex->sphereQuery({point, r}, hit))
                    break;
                collided = true;
                const float f = std::clamp(hit.distance, 0.0f, 1.0f);
                if (finite(hit.normal))
                    point = point + hit.normal * ((1 - f) * r);
                if (auto* segment = dynamic_cast<cSegmentCollision*>(hit.segment))
                    changeGround(segment);
                if (body_ != body)
                    return; // an action took the body away
            }
        }
        if (sized && triggerIndex)
        {
            cHitRecord hit;
            triggerIndex->sphereQuery({point, r}, hit);
            changeTrigger(dynamic_cast<cSegmentCollision*>(hit.segment));
            if (body_ != body)
                return;
        }
    }

    setTranslation(bodyWorld, point - up * r);
    body->setWorldTransform(bodyWorld);
}

void cController::changeGround(cSegmentCollision* hit)
{
    if (hit == ground_.get())
        return;
    const cRef<cSegmentCollision> old = ground_;
    const cRef<cSegmentCollision> now(hit);
    ground_ = now;
    groundTransform_ = groundGeometry(*now)->worldTransform();
    if (old)
        runAction(old->actionOff());
    runAction(now->actionOn());
}

void cController::changeTrigger(cSegmentCollision* found)
{
    if (found == trigger_.get())
        return;
    const cRef<cSegmentCollision> old = trigger_;
    const cRef<cSegmentCollision> now(found);
    trigger_ = now;
    if (old)
        runAction(old->actionOff());
    if (now)
        runAction(now->actionOn());
}

void cController::runAction(cComponent* action)
{
    auto* expression = dynamic_cast<cExpression*>(action);
    if (expression == nullptr)
        return;
    const cRef<cExpression> hold(expression);
    expression->execute();
}

} // namespace qelt
