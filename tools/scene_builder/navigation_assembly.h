// The walking visitor of a built scene: the body "Nav-Body", the camera "Nav-Camera" mounted on
// it, the controller "Nav-Controller" that walks them, and the collision segments that make the
// model's geometry stop the body.
#pragma once

#include "core/vector.h"
#include "tools/scene_builder/imported_model.h"

namespace qelt
{
class cController;
class cScene;
} // namespace qelt

namespace qelt::builder
{

// Where the visitor starts, in the scene's units (z up).
struct cNavigationStart
{
    cVector3f eye;                // where the eyes are
    cVector3f direction{0, 1, 0}; // where they look; only the part along the ground counts
    float eyeHeight = 1.7f;       // the eyes above the feet
    // Outside the model, looking at it: the view starts as an object view round centre.
    bool outside = false;
    cVector3f centre;
};

// Adds the visitor to scene (the scene being assembled, current while this runs): every model
// hung under the world root so far gets a collision segment, so the body stops at its geometry;
// the body stands under the world root with its camera at start.eye, heading along
// start.direction; the camera takes the lens and background of the scene's viewer camera and
// replaces it as viewer camera; the controller walks, collides, and has a body radius and speeds
// that fit start.eyeHeight. A start outside the model marks start.centre with the segment the
// controller's object view turns round. Returns the controller (owned by the scene).
cController* addNavigation(cScene& scene, const cNavigationStart& start);

// Where a visitor starts in a built model, looking level (walking has no pitch): at the model's
// first camera when that looks about level; inside a model wide enough to walk in, with the
// feet on the floor a quarter of the way in from the front (the low y side), looking along y,
// when walls surround that place (in six of eight directions) and a floor lies under it; otherwise
// outside, level with the model's centre and far enough back for the scene's viewer camera lens to
// take it in whole, looking along y or along the ground direction of a model camera that looks up
// or down. The eye height is a person's (1.7) for models at least 2.2 high, 0.6 of the height for
// lower ones. The model's meshes are read under its nodes.
cNavigationStart standingStart(const cImportedModel& model, const cScene& scene);

// True when the visitor at start, looking level through the lens of the scene's viewer camera,
// sees the front of some face of the model; false when every ray misses the model or meets only
// the backs of faces (as from inside a closed object).
bool startSeesModel(const cImportedModel& model, const cNavigationStart& start,
                    const cScene& scene);

} // namespace qelt::builder
