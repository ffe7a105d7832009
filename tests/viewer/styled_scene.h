// A scene archive for the style menu: the six built-in materials with their effects, a camera
// looking at one quad drawn with its own material ("wall", effect kWallEffect), written by the
// stream writer behind a header that does not play on start.
#pragma once

#include "core/ref_count.h"
#include "scene/material.h"
#include "scene/scene.h"
#include "scene/segment_dummy.h"
#include "scene/timeline.h"
#include "tests/viewer/header_only_scene.h"
#include "tests/viewer/quad_scene.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace qelt::testing
{

// An effect no built-in material uses, so draws tell them apart.
inline constexpr uint32_t kWallEffect = 3;
inline constexpr uint32_t kCartoonEffect = 37;

// Adds to the scene before it is written (for tests that need more than the quad).
using cSceneAddition = std::function<void(cScene& scene, cSegment& world)>;

inline std::vector<uint8_t> styledSceneCore(const cSceneAddition& addition = nullptr)
{
    std::vector<uint8_t> bytes = coreHeader();
    cRef<cScene> scene(new cScene("Default-Scene"));
    cRef<cSegmentDummy> world(new cSegmentDummy("World"));
    scene->setWorldRoot(world.get());
    cRef<cTimeline> timeline(new cTimeline("worldTimeline"));
    timeline->attachTo(*world);
    scene->setWorldTimeline(timeline.get());
    struct cBuiltin
    {
        const char* name;
        uint32_t effect;
    };
    // In the order the scene keeps them.
    const cBuiltin builtins[] = {{"transparent", 9}, {"shaded", 0}, {"cartoon", kCartoonEffect},
                                 {"pencil", 38},     {"none", 0},   {"background", 5}};
    for (int i = 0; i < eBuiltinCount; ++i)
    {
        cRef<cMaterial> material(new cMaterial(builtins[i].name));
        material->setEffect(builtins[i].effect);
        scene->setBuiltinMaterial(i, material.get());
    }
    cRef<cMaterial> wall(new cMaterial("wall"));
    wall->setEffect(kWallEffect);
    addCameraAndTriangle(*scene, *world, *wall);
    if (addition)
        addition(*scene, *world);
    appendScene(bytes, *scene);
    return bytes;
}

inline std::vector<uint8_t> styledSceneArchive(const cSceneAddition& addition = nullptr)
{
    return tools::buildArchive(
        {{"mode.dat", modeFile()}, {"core.dat", styledSceneCore(addition)}});
}

} // namespace qelt::testing
