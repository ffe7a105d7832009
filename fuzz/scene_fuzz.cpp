// Feeds arbitrary bytes to the scene file reader with every scene type registered: the header,
// the scene stream into a cScene, then one update and render and a write back, as the viewer
// would use what it read.
#include "core/file_memory.h"
#include "core/stream_load.h"
#include "core/stream_save.h"
#include "scene/scene.h"
#include "scene/scene_loader.h"
#include "tests/support/file_buffer.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qelt::cFileMemory file(data, size);
    qelt::cStreamLoad reader(file);
    reader.setShowMessageBox(false);
    qelt::cSceneFileHeader header;
    std::string error;
    if (!qelt::readSceneHeader(reader, header, error))
        return 0;
    qelt::cRef<qelt::cScene> scene = qelt::readScene(reader, error);
    if (!scene)
    {
        if (error.empty())
            __builtin_trap(); // a failed load always says why
        return 0;
    }
    scene->update(16);
    scene->render(nullptr);
    qelt::testing::cFileBuffer out;
    {
        qelt::cStreamSave writer(out);
        writer.writeComponent(scene.get());
    }
    // The stream keeps what it read alive until it goes; cycles among those objects are broken
    // first so the leak check sees only real leaks.
    qelt::dissolveStreamObjects(reader);
    return 0;
}
