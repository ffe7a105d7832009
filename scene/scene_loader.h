// Reading a scene file ("core.dat"): its header, the scene stream into a cScene, and what a
// damaged stream leaves behind cleaned up; and realising the scene's materials on the renderer.
#pragma once

#include "core/ref_count.h"

#include <cstdint>
#include <functional>
#include <string>

namespace qelt
{

class cComponent;
class cScene;
class cStreamLoad;

// The fields before the scene record.
struct cSceneFileHeader
{
    char magic[4] = {0, 0, 0, 0}; // "QELT"
    int32_t version = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool flag1 = false;
    bool flag2 = false;
    bool playOnStart = false;
};

// Reads the header; false with the reason in error when the data ends first or the magic is not
// "QELT".
bool readSceneHeader(cStreamLoad& reader, cSceneFileHeader& header, std::string& error);

// Reads one component reference and keeps it when it is a scene. On any failure (damaged or
// truncated data, another class) every object the stream made is emptied so that no cycle among
// them outlives the stream, the reason goes to error, and the result is null. The scene read
// does not become current (the current scene stays as it was, for commands from other threads):
// the caller hands it over with makeCurrent. A scene must not be one of its own listeners: such
// links are dropped.
cRef<cScene> readScene(cStreamLoad& reader, std::string& error);

// Empties every object a stream made: hierarchy, references and listener lists.
void dissolveStreamObjects(cStreamLoad& reader);

// Realises every material of the scene on the current renderer, calling guard around each one
// (the loader takes the viewer lock there); returns how many were realised.
int realiseSceneMaterials(cScene& scene,
                          const std::function<void(const std::function<void()>&)>& guard);

} // namespace qelt
