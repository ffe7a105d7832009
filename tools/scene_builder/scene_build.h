// The scene builder's whole job: model files in, a scene archive out.
#pragma once

#include "tools/scene_builder/mesh_statistics.h"
#include "tools/scene_builder/scene_archive.h"
#include "tools/scene_builder/scene_description.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qelt::builder
{

struct cBuildRequest
{
    std::vector<std::string> models; // model files, placed at the origin of the world
    cViewMode mode;
    bool playOnStart = true;
    // The node animation to play, by name or number from 1; empty plays the first one a model has.
    std::string animation;
    // The visibility index ("list", "octree", "occlusion"); empty lets the builder choose by the
    // size of the models.
    std::string visibility;
};

// Imports every model, assembles the scene with a viewer camera placed from the bounds and writes
// the archive bytes. Problems that leave something out (an unreadable texture) are added to
// warnings, one line each; false with a one-line error when no scene can be built. Meshes are
// optimised unless meshes says otherwise; meshes also receives their counts.
bool buildSceneArchive(const cBuildRequest& request, std::vector<uint8_t>& archive,
                       std::string& warnings, std::string& error,
                       cMeshStatistics* meshes = nullptr);

// Builds the scene a description gives: each model under a segment of its own placed as
// described, then the description's timelines, zones, sounds, videos, skin and overlays, the view
// mode and play on start. Errors name the model file or the description's entry and key.
bool buildDescribedScene(const cSceneDescription& description, std::vector<uint8_t>& archive,
                         std::string& warnings, std::string& error,
                         cMeshStatistics* meshes = nullptr);

} // namespace qelt::builder
