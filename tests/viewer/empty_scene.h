// The smallest scene that loads: the windowed "mode.dat" of header_only_scene.h and a "core.dat"
// holding the header (version 3, 800 x 600, play on start 0) and an empty scene.
#pragma once

#include "core/file_buffer.h"
#include "core/stream_save.h"
#include "scene/scene.h"
#include "tests/viewer/header_only_scene.h"

namespace qelt::testing
{

inline std::vector<uint8_t> emptySceneArchive()
{
    cFileBuffer core(coreHeader());
    core.seek(0, cFile::End);
    {
        cRef<cScene> scene(new cScene("Empty"));
        cStreamSave stream(core);
        stream.writeComponent(scene.get());
    }
    return tools::buildArchive({{"mode.dat", modeFile()}, {"core.dat", core.bytes}});
}

} // namespace qelt::testing
