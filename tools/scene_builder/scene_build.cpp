// Import, assembly and archive writing of one build.
#include "tools/scene_builder/scene_build.h"

#include "core/file.h"
#include "scene/scene.h"
#include "tools/scene_builder/model_import.h"
#include "tools/scene_builder/navigation_assembly.h"
#include "tools/scene_builder/scene_assembly.h"

#include <algorithm>

namespace qelt::builder
{

bool buildSceneArchive(const cBuildRequest& request, std::vector<uint8_t>& archive,
                       std::string& warnings, std::string& error)
{
    if (request.models.empty())
    {
        error = "no model given";
        return false;
    }
    cSceneFiles files;
    cRef<cScene> scene = newScene(files);
    cImportedModel all;
    all.boundsMin = {1e30f, 1e30f, 1e30f};
    all.boundsMax = {-1e30f, -1e30f, -1e30f};
    for (const std::string& path : request.models)
    {
        cImportedModel model;
        if (!importModel(path, model, error))
            return false;
        std::string modelError;
        if (!addModel(*scene, *scene->worldRoot(), model, files, warnings, modelError))
        {
            error = path + ": " + modelError;
            return false;
        }
        if (all.cameras.empty())
            all.cameras = model.cameras;
        all.boundsMin = {std::min(all.boundsMin.x, model.boundsMin.x),
                         std::min(all.boundsMin.y, model.boundsMin.y),
                         std::min(all.boundsMin.z, model.boundsMin.z)};
        all.boundsMax = {std::max(all.boundsMax.x, model.boundsMax.x),
                         std::max(all.boundsMax.y, model.boundsMax.y),
                         std::max(all.boundsMax.z, model.boundsMax.z)};
    }
    addViewerCamera(*scene, all, request.mode);
    addNavigation(*scene, standingStart(all, *scene));
    try
    {
        archive = sceneArchive(modeFile(request.mode),
                               coreFile(*scene, request.mode, request.playOnStart), files);
    }
    catch (const cFileException&)
    {
        error = "the scene could not be written";
        return false;
    }
    scene->dissolve();
    return true;
}

} // namespace qelt::builder
