// The scene a scene archive carries, read back as the engine's loader reads it: the archive's
// index, its "core.dat" entry, the header, then the scene.
#pragma once

#include "core/archive.h"
#include "core/file_memory.h"
#include "core/stream_load.h"
#include "scene/scene.h"
#include "scene/scene_loader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qelt::testing
{

// Null with the reason in error when the archive, its "core.dat" or the scene cannot be read.
// The scene may refer to the archive's bytes: keep them while it lives.
inline cRef<cScene> readArchiveScene(const std::vector<uint8_t>& archive, std::string& error)
{
    cFileMemory file(archive.data(), archive.size());
    cArchiveIndex index;
    if (!index.build(file, nullptr, &error))
        return {};
    const cArchiveIndex::Entry* core = index.find("core.dat");
    if (core == nullptr)
    {
        error = "the archive holds no core.dat";
        return {};
    }
    cFileMemory coreFile(archive.data() + core->offset, core->size);
    cStreamLoad reader(coreFile);
    cSceneFileHeader header;
    if (!readSceneHeader(reader, header, error))
        return {};
    cRef<cScene> scene = readScene(reader, error);
    if (scene)
        scene->makeCurrent(); // handed over, as the viewer does
    return scene;
}

} // namespace qelt::testing
