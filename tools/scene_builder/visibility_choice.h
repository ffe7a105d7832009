// Which visibility index a built scene draws through: the one its description or the command
// line asks for, else the occlusion index for models large enough that it pays.
#pragma once

#include <string>

namespace qelt
{
class cScene;
}

namespace qelt::builder
{

// Below this many drawn mesh segments the occlusion index's frame time on llvmpipe is the list's
// within the noise (generated buildings of 48 and 111 segments); from here on it draws faster
// (a town of 200 segments about 12 % faster, 13,248 segments five times), so the builder chooses
// it by itself (bench/frame_time_compare.sh --indices).
constexpr int kOcclusionFromSegments = 200;

// The drawn mesh segments of the scene's world tree.
int drawnMeshSegments(const cScene& scene);

// The index asked for when one is ("list", "octree", "occlusion"), else "occlusion" when the
// scene has kOcclusionFromSegments drawn mesh segments or more, else "list".
std::string chosenVisibility(const std::string& asked, const cScene& scene);

// The command that switches a scene to the named index as it starts; empty for "list", the index
// every scene starts with.
std::string visibilityCommand(const std::string& name);

} // namespace qelt::builder
