// Choosing the visibility index of a built scene.
#include "tools/scene_builder/visibility_choice.h"

#include "scene/scene.h"
#include "scene/segment.h"

#include <vector>

namespace qelt::builder
{

// Walks the world tree depth first with an explicit stack instead of recursion; a scene without a
// world root counts 0, and null children are skipped.
int drawnMeshSegments(const cScene& scene)
{
    int count = 0;
    std::vector<cSegment*> open;
    if (cSegment* root = scene.worldRoot())
        open.push_back(root);
    while (!open.empty())
    {
        cSegment* segment = open.back();
        open.pop_back();
        // Both conditions must hold: a drawn segment without a mesh, or a meshed segment without
        // the drawn role, adds nothing.
        if (segment->getMesh() != nullptr && (segment->roles() & eSegmentRoleDrawn) != 0)
            ++count;
        for (const cRef<cSegment>& child : segment->children())
            if (child)
                open.push_back(child.get());
    }
    return count;
}

std::string chosenVisibility(const std::string& asked, const cScene& scene)
{
    if (!asked.empty())
        return asked;
    // Any asked name is returned unchecked; otherwise 199 drawn mesh segments give "list" and 200
    // give "occlusion".
    return drawnMeshSegments(scene) >= kOcclusionFromSegments ? "occlusion" : "list";
}

std::string visibilityCommand(const std::string& name)
{
    if (name.empty() || name == "list")
        return {};
    return "scene.visibility \"" + name + "\"";
}

} // namespace qelt::builder
