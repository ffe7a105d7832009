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

    controller->setCamera(camera.get());
    scene.setViewerCamera(camera.get());
    scene.setController(controller.get());
    return controller.get();
}

cNavigationStart standingStart(const cImportedModel& model, const cScene& scene)
{
    cNavigationStart start;
    start.eyeHeight = eyeHeightFor(model);
    if (!model.cameras.empty())
    {
        start.eye = model.cameras.front().position;
        start.direction = model.cameras.front().direction;
        return start;
    }
    const cVector3f lo = model.boundsMin, hi = model.boundsMax;
    const float walkable = 4 * start.eyeHeight;
    if (hi.x - lo.x >= walkable && hi.y - lo.y >= walkable)
    {
        start.eye = {(lo.x + hi.x) / 2, lo.y + (hi.y - lo.y) / 4,
                     lo.z + (1 + kFootClearancePerEye) * start.eyeHeight};
        start.direction = {0, 1, 0};
        return start;
    }
    if (const cSegmentCamera* viewer = scene.viewerCamera())
    {
        // A camera looks down its local y axis.
        const cMatrix4f& m = viewer->transform();
        start.eye = translationOf(m);
        start.direction = {m(1, 0), m(1, 1), m(1, 2)};
    }
    return start;
}

} // namespace qelt::builder
