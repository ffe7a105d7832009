// Mesh optimisation: the clean-up of imported geometry and the building of its ranges and index
// lists, step by step with the time each step took in the debug log.
#include "core/log_manager.h"
#include "render/collision_tree.h"
#include "scene/mesh_steps.h"
#include "scene/tri_mesh.h"

#include <algorithm>
#include <chrono>

namespace qelt
{
namespace
{

// Milliseconds on the steady clock, for the step times in the log.
class cStepTimer
{
  public:
    int lap()
    {
        const auto now = std::chrono::steady_clock::now();
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_);
        start_ = now;
        return static_cast<int>(elapsed.count());
    }

  private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

} // namespace

int cTriMesh::removeDegenerateFaces()
{
    if (faceGroups.empty())
        return 0;
    const int removed = mesh::removeDegenerates(vertices, faceGroups.front().faces);
    if (removed > 0)
        debugf("\t\t%d degenerate faces removed on %s\n", removed, name().c_str());
    return removed;
}

int cTriMesh::removeDuplicateFaces()
{
    if (faceGroups.empty())
        return 0;
    const int removed = mesh::removeDuplicates(vertices, faceGroups.front().faces);
    if (removed > 0)
        debugf("\t\t%d duplicate faces removed on %s\n", removed, name().c_str());
    return removed;
}

void cTriMesh::optimise(int mode)
{
    std::vector<cTriMeshFace> none;
    std::vector<cTriMeshFace>& faces = faceGroups.empty() ? none : faceGroups.front().faces;
    const auto counts = [&] { return std::pair(int(faces.size()), int(vertices.size())); };
    debugf("Optimising mesh %s, starting with %d faces and %d vertices\n", name().c_str(),
           counts().first, counts().second);
    cStepTimer timer;
    releaseBuffers();
    // The collision tree was built from the faces as they were.
    collisionTree_.reset();
    if (faceGroups.empty())
        return;
    cTriMeshFaceGroup& group = faceGroups.front();

    removeDegenerateFaces();
    mesh::weldVertices(vertices, faces);
    debugf("\tremoved degenerates in %d miliseconds: %d faces and %d vertices\n", timer.lap(),
           counts().first, counts().second);
    if (mode == 0)
    {
        removeDuplicateFaces();
        debugf("\tremoved duplicates in %d miliseconds: %d faces and %d vertices\n", timer.lap(),
               counts().first, counts().second);
        const mesh::cTJunctionResult split = mesh::removeTJunctions(vertices, faces);
        debugf("\t\tRemove T-Junctions, added %d faces, saved %d.\n", split.added, split.saved);
        debugf("\tremoved T Junctions in %d miliseconds: %d faces and %d vertices\n",
               timer.lap(), counts().first, counts().second);
        mesh::addCreaseCaps(vertices, faces);
        debugf("\tcapped mesh         in %d miliseconds: %d faces and %d vertices\n",
               timer.lap(), counts().first, counts().second);
    }
    if (mode != 2)
        std::stable_sort(faces.begin(), faces.end(),
                         [](const cTriMeshFace& a, const cTriMeshFace& b)
                         { return a.part < b.part; });
    mesh::buildConnections(vertices, faces, ranges, group.parts);
    // The drawing order is ours to choose once the faces are sorted; an unsorted mesh keeps
    // its faces' order in the triangle lists.
    if (mode == 0)
        mesh::reorderForDrawing(vertices, faces, ranges, group.parts);
    for (cTriMeshPart& part : group.parts)
        for (std::vector<cPrimitiveBatch>& batches : part.batchLists)
            batches.clear();
    debugf("\tcreated connections in %d miliseconds: %d faces and %d vertices\n", timer.lap(),
           counts().first, counts().second);
    validate();
}

} // namespace qelt
