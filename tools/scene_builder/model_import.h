// Reads a model file of any format the import library knows (OBJ, glTF 2, 3DS, Collada, IFC, FBX,
// ...) into an imported model in the engine's axes.
#pragma once

#include "tools/scene_builder/imported_model.h"

#include <string>

namespace qelt::builder
{

// Imports `path`. Meshes are triangulated, with normals generated where the file has none;
// texture names are resolved relative to the model's folder, with either separator and without
// regard to case. Returns false with a one-line `error` when the file cannot be read or holds no
// geometry.
bool importModel(const std::string& path, cImportedModel& model, std::string& error);

// The axis change from a y-up model to the engine's z-up world, both right-handed: a quarter turn
// about x (the model's up becomes +z, its -z, the way a default view looks, becomes +y), so
// triangle winding is kept.
cVector3f toEngineAxes(float x, float y, float z);

} // namespace qelt::builder
