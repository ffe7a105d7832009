// Showing a model file (OBJ, glTF, Collada, ...) instead of a scene archive: qelt_viewer hands it
// to the scene builder program, which writes a scene archive with its default camera, light and
// navigation body, and views that archive.
#pragma once

#include <string>

namespace qelt
{

// True when the path names a model format the scene builder imports (by its extension, without
// regard to case); everything else is taken as a scene archive.
bool isModelFile(const std::string& path);

// The scene builder "qelt_build" the program uses: beside the program, in "tools/" beside it, or
// on PATH. Empty when there is none.
std::string findSceneBuilder(const std::string& programPath);

// Builds the model into the archive out with the builder's defaults ("qelt_build MODEL -o OUT").
// False with the reason in error when the builder is missing, cannot be run or fails (it has
// written its own message to stderr then).
bool buildSceneFromModel(const std::string& builder, const std::string& model,
                         const std::string& out, std::string* error);

} // namespace qelt
