// What a scene description adds to a scene beyond its models: placement of the models, timelines
// with transform animations and timed commands, triggers and picks with their actions, sound
// emitters, video textures, the control panel skin and overlays shown at the start.
#pragma once

#include "core/matrix.h"
#include "tools/scene_builder/scene_archive.h"
#include "tools/scene_builder/scene_description.h"

#include <string>

namespace qelt
{
class cScene;
}

namespace qelt::builder
{

// The local transform of a placement: scale, then rotation (degrees about x, then y, then z),
// then translation; the same composition the timeline keys use.
cMatrix4f placementTransform(cVector3f position, cVector3f rotationDegrees, cVector3f scale);

// Adds everything after the models to the scene (whose segments the description's names refer
// to); files the features use are added to files. False with a one-line error naming the entry
// and its key ("timeline 'Door': key 'segment': no segment named 'Dor'").
bool applyDescription(const cSceneDescription& description, cScene& scene, cSceneFiles& files,
                      std::string& error);

} // namespace qelt::builder
