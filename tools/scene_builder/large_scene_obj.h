// A generated building or town as a model file (OBJ with its material library), so that the
// builder, the viewer and the benchmarks take it as they take any model.
#pragma once

#include "tools/scene_builder/large_scene.h"

#include <string>

namespace qelt::builder
{

// Writes objPath and, beside it, the material library of the same stem: one object per box
// ("<name>_<number>") in OBJ's axes (y up, as the builder reads model files), faces wound
// counter-clockwise seen from outside, one material per kind of box with a colour of its own. False with error when a file cannot be written.
bool writeSceneObj(const cGeneratedScene& scene, const std::string& objPath, std::string& error);

} // namespace qelt::builder
