// The walking visitor of a built scene: collision segments over the model, the body, its camera
// and the navigation controller.
#include "tools/scene_builder/navigation_assembly.h"

#include "core/matrix.h"
#include "core/quaternion.h"
#include "input/controller.h"
#include "scene/scene.h"
#include "scene/segment_camera.h"
#include "scene/segment_collision.h"
#include "scene/segment_dummy.h"
#include "scene/segment_mesh.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace qelt::builder
{

namespace
{

// Proportions of the visitor to its eye height: a body as wide as a person's shoulders, a brisk
// walk, running at twice and creeping at a tenth of it. The feet start a little above the lowest
// point, so the body does not start inside a floor slab.
constexpr float kRadiusPerEye = 0.2f;
constexpr float kSpeedPerEye = 0.8f;
constexpr float kFootClearancePerEye = 0.1f;
constexpr float kPersonEyeHeight = 1.7f;
constexpr float kPersonHeight = 2.2f;
// A model camera at most this steep (the sine of about ten degrees) counts as looking level.
constexpr float kLevel = 0.17f;

float eyeHeightFor(const cImportedModel& model)
{
    const float height = model.boundsMax.z - model.boundsMin.z;
    if (!(height > 0) || !std::isfinite(height))
        return kPersonEyeHeight;
    return height >= kPersonHeight ? kPersonEyeHeight : 0.6f * height;
}

// The geometry the body must not pass: every model root hung under the world root.
void addCollisionSegments(cSegment& world)
{
    std::vector<cRef<cSegment>> models;
    for (const cRef<cSegment>& child : world.children())
        if (dynamic_cast<cSegmentMesh*>(child.get()) != nullptr ||
            dynamic_cast<cSegmentDummy*>(child.get()) != nullptr)
            models.push_back(child);
    for (size_t i = 0; i < models.size(); ++i)
    {
        const std::string name =
            i == 0 ? std::string("Nav-Collision") : "Nav-Collision-" + std::to_string(i + 1);
        cRef<cSegmentCollision> collision(new cSegmentCollision(name));
        collision->setSegment(models[i].get());
        collision->setEnabled(true);
        world.addChild(collision.get());
    }
}

// The nearest triangle a ray meets: how far along the ray, and whether the ray meets its front
// (the side its corners run counter-clockwise around) or its back.
struct cRayHit
{
    float distance = INFINITY;
    bool front = false;
};

float determinant3(const cMatrix4f& m)
{
    return m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) -
           m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0)) +
           m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
}

// The nearest triangle of the model from origin along direction (a unit vector), seen from either
// side; a distance of infinity when the ray meets none. The model's meshes hang under its nodes,
// whose transforms place them (a mirroring one turns their fronts round).
cRayHit rayHit(const cImportedModel& model, uint32_t nodeIndex, const cMatrix4f& parent,
               cVector3f origin, cVector3f direction)
{
    const cImportedNode& node = model.nodes[nodeIndex];
    const cMatrix4f world = node.transform * parent;
    const bool mirrored = determinant3(world) < 0;
    cRayHit nearest;
    for (uint32_t meshIndex : node.meshes)
    {
        const cImportedMesh& mesh = model.meshes[meshIndex];
        for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3)
        {
            if (mesh.indices[i] >= mesh.vertices.size() ||
                mesh.indices[i + 1] >= mesh.vertices.size() ||
                mesh.indices[i + 2] >= mesh.vertices.size())
                continue;
            const cVector3f a = transformPoint(mesh.vertices[mesh.indices[i]].position, world);
            const cVector3f b = transformPoint(mesh.vertices[mesh.indices[i + 1]].position, world);
            const cVector3f c = transformPoint(mesh.vertices[mesh.indices[i + 2]].position, world);
            // Moller and Trumbore's test: the ray's point in the triangle's barycentric terms.
            const cVector3f e1 = b - a, e2 = c - a;
            const cVector3f p = cross(direction, e2);
            const float det = dot(e1, p);
            if (std::fabs(det) < 1e-12f)
                continue;
            const float inv = 1 / det;
            const cVector3f t = origin - a;
            const float u = dot(t, p) * inv;
            if (u < 0 || u > 1)
                continue;
            const cVector3f q = cross(t, e1);
            const float v = dot(direction, q) * inv;
            if (v < 0 || u + v > 1)
                continue;
            const float along = dot(e2, q) * inv;
            if (along > 0 && along < nearest.distance)
            {
                nearest.distance = along;
                // det is the ray against the face's normal turned round: positive on the front.
                nearest.front = (det > 0) != mirrored;
            }
        }
    }
    for (uint32_t child : node.children)
    {
        const cRayHit hit = rayHit(model, child, world, origin, direction);
        if (hit.distance < nearest.distance)
            nearest = hit;
    }
    return nearest;
}

cRayHit rayHit(const cImportedModel& model, cVector3f origin, cVector3f direction)
{
    if (model.nodes.empty())
        return {};
    return rayHit(model, 0, cMatrix4f::identity(), origin, direction);
}

// True when eye is inside the model's geometry: a floor under the feet and walls in most
// directions around (a doorway or an open side may let a few rays out), all turned towards the
// eye. The inside of a closed object shows only the backs of its faces; it is no room. A model
// wide enough to walk in may also be an object (a creature, a machine) whose middle is open air;
// the visitor then looks at it from outside instead.
bool standsInside(const cImportedModel& model, cVector3f eye, float eyeHeight)
{
    const float floorReach = (1 + 3 * kFootClearancePerEye) * eyeHeight;
    const cRayHit floor = rayHit(model, eye, {0, 0, -1});
    if (!(floor.distance <= floorReach && floor.front))
        return false;
    constexpr int kDirections = 8, kWalledNeeded = 6;
    int walled = 0;
    for (int i = 0; i < kDirections; ++i)
    {
        const float angle = 2 * 3.14159265f * float(i) / float(kDirections);
        const cRayHit wall = rayHit(model, eye, {std::cos(angle), std::sin(angle), 0});
        walled += std::isfinite(wall.distance) && wall.front;
    }
    return walled >= kWalledNeeded;
}

} // namespace

cController* addNavigation(cScene& scene, const cNavigationStart& start)
{
    cSegment* world = scene.worldRoot();
    if (world == nullptr)
        return nullptr;
    addCollisionSegments(*world);

    const float eyeHeight =
        start.eyeHeight > 0 && std::isfinite(start.eyeHeight) ? start.eyeHeight : kPersonEyeHeight;
    cRef<cController> controller(new cController("Nav-Controller"));
    controller->mode = eControllerWalk;
    controller->collide = true;
    controller->eyeHeight = eyeHeight;
    controller->radius = kRadiusPerEye * eyeHeight;
    controller->normalSpeed = kSpeedPerEye * eyeHeight;
    controller->fastSpeed = 2 * controller->normalSpeed;
    controller->slowSpeed = 0.1f * controller->normalSpeed;

    // Heading: forward turned about up until it points along the direction on the ground.
    const cVector3f up = controller->up;
    cVector3f heading = start.direction - up * dot(start.direction, up);
    const float size = length(heading);
    heading = size > 1e-6f && std::isfinite(size) ? heading * (1 / size) : controller->forward;
    const float angle =
        std::atan2(dot(heading, controller->side), dot(heading, controller->forward));
    cMatrix4f bodyTransform = toMatrix(rotationAbout(up, angle));
    setTranslation(bodyTransform, start.eye - up * eyeHeight);

    cRef<cSegmentDummy> body(new cSegmentDummy("Nav-Body"));
    body->setTransform(bodyTransform);
    world->addChild(body.get());

    cRef<cSegmentCamera> camera(new cSegmentCamera("Nav-Camera"));
    if (cSegmentCamera* viewer = scene.viewerCamera())
        camera->copySettings(*viewer);
    // The body keeps the camera a radius from any wall; the near plane stays well inside that.
    if (!(camera->hither() > 0) || camera->hither() > controller->radius / 4)
        camera->setHither(controller->radius / 4);
    cMatrix4f mount = cMatrix4f::identity();
    setTranslation(mount, up * eyeHeight);
    camera->setTransform(mount);
    camera->computeProjection();
    camera->setEnabled(true); // only enabled cameras enter the visibility index, which draws
    body->addChild(camera.get());

    if (start.outside)
    {
        cRef<cSegmentDummy> centre(new cSegmentDummy(cController::kOrbitCentreName));
        cMatrix4f at = cMatrix4f::identity();
        setTranslation(at, start.centre);
        centre->setTransform(at);
        world->addChild(centre.get());
    }

    controller->setCamera(camera.get());
    scene.setViewerCamera(camera.get());
    scene.setController(controller.get());
    return controller.get();
}

cNavigationStart standingStart(const cImportedModel& model, const cScene& scene)
{
    cNavigationStart start;
    start.eyeHeight = eyeHeightFor(model);
    const cVector3f lo = model.boundsMin, hi = model.boundsMax;
    // The visitor looks level: a model camera that does too is the start; one that looks up or
    // down at the model gives only the side to look from.
    cVector3f outsideHeading{0, 1, 0};
    if (!model.cameras.empty())
    {
        const cImportedCamera& camera = model.cameras.front();
        const float size = length(camera.direction);
        if (size > 0 && std::isfinite(size) && std::fabs(camera.direction.z) <= kLevel * size)
        {
            start.eye = camera.position;
            start.direction = camera.direction;
            return start;
        }
        const cVector3f flat{camera.direction.x, camera.direction.y, 0};
        if (length(flat) > 1e-3f * size && std::isfinite(length(flat)))
            outsideHeading = normalised(flat);
    }
    const float walkable = 4 * start.eyeHeight;
    if (hi.x - lo.x >= walkable && hi.y - lo.y >= walkable)
    {
        cVector3f eye{(lo.x + hi.x) / 2, lo.y + (hi.y - lo.y) / 4,
                      lo.z + (1 + kFootClearancePerEye) * start.eyeHeight};
        // The lowest point is often under the floor (a foundation, the ground outside): the
        // feet go onto the floor found under the eyes.
        const float drop = rayHit(model, eye, {0, 0, -1}).distance;
        if (std::isfinite(drop))
            eye.z += start.eyeHeight - drop;
        if (standsInside(model, eye, start.eyeHeight))
        {
            start.eye = eye;
            start.direction = {0, 1, 0};
            return start;
        }
    }
    // Outside, in front of the model (the low y side, or the side the model's camera looks
    // from), looking level at its centre from where the lens takes in its whole bounding sphere.
    float halfAngle = 0.5f;
    if (const cSegmentCamera* viewer = scene.viewerCamera())
    {
        const float half = viewer->fov() / 2;
        const float aspect = viewer->aspect();
        halfAngle = aspect > 0 && aspect < 1 ? std::atan(std::tan(half) * aspect) : half;
    }
    if (!(halfAngle > 0.01f && halfAngle < 1.5f))
        halfAngle = 0.5f;
    const cVector3f centre = (lo + hi) * 0.5f;
    const float radius = std::max(0.01f, length(hi - lo) / 2);
    const float distance = radius / std::sin(halfAngle) * 1.1f;
    start.eye = centre - outsideHeading * distance;
    start.direction = outsideHeading;
    start.outside = true;
    start.centre = centre;
    return start;
}

bool startSeesModel(const cImportedModel& model, const cNavigationStart& start, const cScene& scene)
{
    float fov = 0.8f, aspect = 4.0f / 3.0f;
    if (const cSegmentCamera* viewer = scene.viewerCamera())
    {
        fov = viewer->fov();
        aspect = viewer->aspect();
    }
    if (!(fov > 0.01f && fov < 3.1f) || !(aspect > 0.01f && aspect < 100))
        fov = 0.8f, aspect = 4.0f / 3.0f;
    const cVector3f up{0, 0, 1};
    cVector3f forward = start.direction - up * dot(start.direction, up);
    if (!(length(forward) > 1e-6f) || !std::isfinite(length(forward)))
        forward = {0, 1, 0};
    forward = normalised(forward);
    const cVector3f right = cross(forward, up);
    const float tanHalf = std::tan(fov / 2);
    // A coarse grid of rays across the lens: a model that shows anything at all shows it to
    // one of them.
    constexpr int kColumns = 9, kRows = 7;
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column)
        {
            const float x = (2.0f * float(column) / float(kColumns - 1) - 1) * tanHalf * aspect;
            const float y = (2.0f * float(row) / float(kRows - 1) - 1) * tanHalf;
            const cRayHit hit = rayHit(model, start.eye, normalised(forward + right * x + up * y));
            if (std::isfinite(hit.distance) && hit.front)
                return true;
        }
    return false;
}

} // namespace qelt::builder
