// Import, assembly and archive writing of one build.
#include "tools/scene_builder/scene_build.h"

#include "core/file.h"
#include "scene/scene.h"
#include "scene/segment_dummy.h"
#include "tools/scene_builder/animation_assembly.h"
#include "tools/scene_builder/description_assembly.h"
#include "tools/scene_builder/model_import.h"
#include "tools/scene_builder/navigation_assembly.h"
#include "tools/scene_builder/scene_assembly.h"
#include "tools/scene_builder/startup_timeline.h"
#include "tools/scene_builder/visibility_choice.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace qelt::builder
{

namespace
{

// A model to import and the segment it hangs under (the world root when it has no name).
struct cModelEntry
{
    // The file imported for this entry.
    std::string path;
    // When empty, the model hangs straight under the world root.
    std::string segmentName;
    // The placement given to the holder segment, and also applied to the placed triangles and
    // bounds.
    cMatrix4f transform = cMatrix4f::identity();
};

void growBounds(cImportedModel& all, cVector3f lo, cVector3f hi)
{
    // Grows each axis on its own; starting from bounds of +1e30 and -1e30, the first call sets
    // them outright.
    all.boundsMin = {std::min(all.boundsMin.x, lo.x), std::min(all.boundsMin.y, lo.y),
                     std::min(all.boundsMin.z, lo.z)};
    all.boundsMax = {std::max(all.boundsMax.x, hi.x), std::max(all.boundsMax.y, hi.y),
                     std::max(all.boundsMax.z, hi.z)};
}

// Appends the triangles of node and its children to all's one root node, their corners carried
// into the world by parent (row vectors: the node's own transform first).
void collectPlacedMeshes(const cImportedModel& model, uint32_t nodeIndex, const cMatrix4f& parent,
                         cImportedModel& all)
{
    const cImportedNode& node = model.nodes[nodeIndex];
    // Row vectors: the node's transform applies first, then the parent's. So a node offset by 1
    // under a parent offset by 2 lands at 3.
    const cMatrix4f world = node.transform * parent;
    for (uint32_t meshIndex : node.meshes)
    {
        // Only positions are carried; every other vertex field keeps its default, since the start
        // search needs geometry only.
        cImportedMesh placed;
        placed.name = model.meshes[meshIndex].name;
        placed.indices = model.meshes[meshIndex].indices;
        placed.vertices.reserve(model.meshes[meshIndex].vertices.size());
        for (const cImportedVertex& v : model.meshes[meshIndex].vertices)
        {
            cImportedVertex corner;
            corner.position = transformPoint(v.position, world);
            placed.vertices.push_back(corner);
        }
        // The index is taken before the push, so it equals the new mesh's place in all.meshes.
        all.nodes.front().meshes.push_back(static_cast<uint32_t>(all.meshes.size()));
        all.meshes.push_back(std::move(placed));
    }
    for (uint32_t child : node.children)
        collectPlacedMeshes(model, child, world, all);
}

// Imports and hangs every model; all receives the world bounds, the first model camera and the
// placed triangles (positions only, under one root node), where the visitor's start is sought.
bool addModels(cScene& scene, const std::vector<cModelEntry>& models, cSceneFiles& files,
               cImportedModel& all, cMeshStatistics& meshes, std::string& warnings,
               std::string& error, const std::string* animationChoice = nullptr)
{
    // The bounds start inverted so the first placed corner sets them.
    all.boundsMin = {1e30f, 1e30f, 1e30f};
    all.boundsMax = {-1e30f, -1e30f, -1e30f};
    // A single empty root node collects every placed mesh of every model.
    all.nodes.assign(1, cImportedNode{});
    for (const cModelEntry& entry : models)
    {
        cImportedModel model;
        // The first failed import ends the build; segments already added go with the scene when
        // the holder dissolves it.
        if (!importModel(entry.path, model, error))
            return false;
        cSegment* parent = scene.worldRoot();
        if (!entry.segmentName.empty())
        {
            // The name is checked before the holder is made, so a clash adds nothing to the scene.
            if (scene.findSegment(entry.segmentName) != nullptr)
            {
                error = entry.path + ": the segment name '" + entry.segmentName + "' is taken";
                return false;
            }
            cRef<cSegment> holder(new cSegmentDummy(entry.segmentName));
            holder->setTransform(entry.transform);
            scene.worldRoot()->addChild(holder.get());
            parent = holder.get();
        }
        // The model's own error gets the path prefixed before it reaches the caller.
        std::string modelError;
        std::vector<cSegment*> nodeSegments;
        if (!addModel(scene, *parent, model, files, meshes, warnings, modelError, &nodeSegments))
        {
            error = entry.path + ": " + modelError;
            return false;
        }
        // Models of a description are moved by its own timelines; model files play their own.
        const cImportedAnimation* animation =
            animationChoice != nullptr ? chooseAnimation(model, *animationChoice, modelError)
                                       : nullptr;
        if (animation == nullptr && animationChoice != nullptr && !animationChoice->empty())
        {
            error = entry.path + ": " + modelError;
            return false;
        }
        // An animation that cannot be added only warns; the build goes on.
        if (animation != nullptr && !addAnimation(model, nodeSegments, *animation))
            warnings += entry.path + ": the animation '" + animation->name + "' is left out\n";
        // The first model that has any cameras supplies them; cameras of later models are not
        // used.
        if (all.cameras.empty())
            all.cameras = model.cameras;
        // Node 0 is the root, and the entry's placement is its parent transform.
        if (!model.nodes.empty())
            collectPlacedMeshes(model, 0, entry.transform, all);
        // The placed bounds: the eight corners carried by the placement.
        for (int corner = 0; corner < 8; ++corner)
        {
            // Bits 0, 1 and 2 of corner pick max or min on x, y and z; corner 5 (binary 101) is
            // (max.x, min.y, max.z). Carrying all eight keeps a rotated box inside the bounds.
            const cVector3f p{corner & 1 ? model.boundsMax.x : model.boundsMin.x,
                              corner & 2 ? model.boundsMax.y : model.boundsMin.y,
                              corner & 4 ? model.boundsMax.z : model.boundsMin.z};
            const cVector3f placed = transformPoint(p, entry.transform);
            growBounds(all, placed, placed);
        }
    }
    return true;
}

bool writeArchive(cScene& scene, const cViewMode& mode, bool playOnStart, cSceneFiles& files,
                  std::vector<uint8_t>& archive, std::string& error)
{
    // Only cFileException becomes an error here; any other exception passes to the caller.
    try
    {
        archive = sceneArchive(modeFile(mode), coreFile(scene, mode, playOnStart), files);
    }
    catch (const cFileException&)
    {
        error = "the scene could not be written";
        return false;
    }
    return true;
}

void warnWhenStartSeesNothing(const cImportedModel& all, const cNavigationStart& start,
                              const cScene& scene, std::string& warnings)
{
    // This only warns; the start is used as it is.
    if (!startSeesModel(all, start, scene))
        warnings += "the view from the start shows none of the model's faces (only the sky, or "
                    "the backs of faces)\n";
}

// Dissolves the scene however the build ends, so its reference cycles never outlive it.
struct cSceneHolder
{
    cRef<cScene> scene;
    // Runs on every return path, including each early false return of the build functions.
    ~cSceneHolder()
    {
        if (scene)
            scene->dissolve();
    }
};

} // namespace

bool buildSceneArchive(const cBuildRequest& request, std::vector<uint8_t>& archive,
                       std::string& warnings, std::string& error, cMeshStatistics* meshes)
{
    // Receives the mesh counts when the caller passes no statistics, so addModels always has some
    // to fill.
    cMeshStatistics defaults;
    if (request.models.empty())
    {
        error = "no model given";
        return false;
    }
    cSceneFiles files;
    // newScene makes the scene current; held dissolves it whenever this function returns.
    cSceneHolder held{newScene(files)};
    std::vector<cModelEntry> models;
    for (const std::string& path : request.models)
        models.push_back({path, "", cMatrix4f::identity()});
    cImportedModel all;
    if (!addModels(*held.scene, models, files, all, meshes ? *meshes : defaults, warnings, error,
                   &request.animation))
        return false;
    // The camera must exist before the start is sought and the visitor added: both read its lens,
    // and addNavigation then replaces it as viewer camera.
    addViewerCamera(*held.scene, all, request.mode);
    const cNavigationStart start = standingStart(all, *held.scene);
    warnWhenStartSeesNothing(all, start, *held.scene, warnings);
    // Added after all models, so its collision covers every one of them.
    addNavigation(*held.scene, start);
    cStartupCommands startup;
    // A visibility command is queued at time 0 only when it is non-empty.
    if (const std::string command =
            visibilityCommand(chosenVisibility(request.visibility, *held.scene));
        !command.empty())
        startup.emplace_back(0, command);
    // A const view for the lookup by name that the startup timeline uses.
    const cScene& scene = *held.scene;
    if (!addStartupTimeline(
            *held.scene, startup,
            [&scene](const std::string& name) { return scene.findSegment(name); }, error))
        return false;
    return writeArchive(*held.scene, request.mode, request.playOnStart, files, archive, error);
}

bool buildDescribedScene(const cSceneDescription& description, std::vector<uint8_t>& archive,
                         std::string& warnings, std::string& error, cMeshStatistics* meshes)
{
    cMeshStatistics defaults;
    cSceneFiles files;
    cSceneHolder held{newScene(files)};
    // A copy, so unnamed models can be named and visibility resolved without changing the caller's
    // description.
    cSceneDescription placed = description;
    std::vector<cModelEntry> models;
    for (cModelPlacement& m : placed.models)
    {
        // An unnamed model takes its file's stem, so "models/house.obj" becomes "house".
        if (m.name.empty())
            m.name = std::filesystem::path(m.file).stem().string();
        // One scale is applied on all three axes.
        models.push_back({describedPath(placed, m.file), m.name,
                          placementTransform(m.position, m.rotation, {m.scale, m.scale, m.scale})});
    }
    cImportedModel all;
    // No animation choice is passed, so these models take none of their own animations.
    if (!addModels(*held.scene, models, files, all, meshes ? *meshes : defaults, warnings, error))
        return false;
    // Stereo keeps its default of false.
    cViewMode mode;
    mode.width = placed.width;
    mode.height = placed.height;
    mode.fullscreen = placed.fullscreen;
    addViewerCamera(*held.scene, all, mode);
    // The visitor comes before the description's own segments: its collision covers the models
    // only, not the zones, sounds and panel added next.
    cNavigationStart start = standingStart(all, *held.scene);
    if (placed.start)
    {
        // Degrees to radians. The direction (-sin, cos, 0) looks along +y at heading 0 and along
        // -x at heading 90.
        const float heading = placed.start->heading * 3.14159265f / 180.0f;
        start.eyeHeight = placed.start->eyeHeight;
        // The position is taken as the feet, so with a z of 0 and an eye height of 1.7 the eye is
        // at z 1.7.
        start.eye = placed.start->position + cVector3f{0, 0, start.eyeHeight};
        start.direction = {-std::sin(heading), std::cos(heading), 0};
        start.outside = false; // the description's start walks
    }
    warnWhenStartSeesNothing(all, start, *held.scene, warnings);
    addNavigation(*held.scene, start);
    // Visibility is resolved against the assembled scene before the description's own segments are
    // added.
    placed.visibility = chosenVisibility(placed.visibility, *held.scene);
    if (!applyDescription(placed, *held.scene, files, error))
        return false;
    // The mode comes from the description, while playing on start comes from the copy.
    return writeArchive(*held.scene, mode, placed.playOnStart, files, archive, error);
}

} // namespace qelt::builder
