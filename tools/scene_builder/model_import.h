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

// The axis change from a right-handed, y-up model to the engine's left-handed, z-up world: y and z
// swap (one reflection, so triangle winding seen from outside stays the engine's front face).
cVector3f toEngineAxes(float x, float y, float z);

} // namespace qelt::builder
