// Turns an imported model into a scene: a world of segments with triangle meshes, materials with
// the effect that fits each, the scene's style materials, a camera placed from the bounds, lights.
#pragma once

#include "core/ref_count.h"
#include "tools/scene_builder/imported_model.h"
#include "tools/scene_builder/mesh_statistics.h"
#include "tools/scene_builder/scene_archive.h"

#include <string>

namespace qelt
{
class cMaterial;
class cScene;
class cSegment;
class cTriMesh;
} // namespace qelt

namespace qelt::builder
{

// Values written into the effect parameter "dCullCCW": no culling, or the usual back faces.
inline constexpr uint32_t kCullNone = 1;
inline constexpr uint32_t kCullCounterClockwise = 3;

// A new scene with what every stored scene carries: the "World" root, the world timeline, the six
// style materials (their textures generated into files) and the four render materials of its own.
// The scene is the current scene while the caller adds to it.
cRef<cScene> newScene(cSceneFiles& files);

// The material for an imported material: effect chosen from its textures and opacity, its texture
// files added to files. Texture files that cannot be read are left out with a line in warnings.
cRef<cMaterial> makeMaterial(const cImportedMaterial& source, cSceneFiles& files,
                             std::string& warnings);

// One triangle mesh from several imported meshes, one part each, optimised (or only split into
// vertex ranges of at most 65536 vertices), with wireframe and sketch edge lists. Vertex colours
// carry the material colour lit by a fixed light from above in the world, into which toWorld
// carries the mesh.
cRef<cTriMesh> makeMesh(const std::string& name, const std::vector<const cImportedMesh*>& meshes,
                        const std::vector<cRef<cMaterial>>& materials,
                        const std::vector<cImportedMaterial>& sourceMaterials,
                        cMeshStatistics& statistics,
                        const cMatrix4f& toWorld = cMatrix4f::identity());

// Hangs the whole model under parent: one segment per node, mesh segments where nodes carry
// meshes, light segments for the lights. nodeSegments, when given, receives each node's segment
// (null where a node made none). Returns false with error when nothing could be built.
bool addModel(cScene& scene, cSegment& parent, const cImportedModel& model, cSceneFiles& files,
              cMeshStatistics& statistics, std::string& warnings, std::string& error,
              std::vector<cSegment*>* nodeSegments = nullptr);

// A camera's world transform from its position, viewing direction and up direction.
cMatrix4f cameraTransform(cVector3f position, cVector3f forward, cVector3f up);

// The scene's viewer camera: the model's first camera, else one outside the bounds looking at
// the model's centre from the front, high enough to see it whole.
void addViewerCamera(cScene& scene, const cImportedModel& model, const cViewMode& mode);

} // namespace qelt::builder
