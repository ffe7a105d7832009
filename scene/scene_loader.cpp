// Reading a scene file and realising its materials.
#include "scene/scene_loader.h"

#include "core/file.h"
#include "core/log_manager.h"
#include "core/stream_load.h"
#include "scene/material.h"
#include "scene/scene.h"
#include "scene/segment.h"
#include "scene/timeline.h"
#include "scene/tri_mesh.h"

#include <cstring>

namespace qelt
{

// Reads the header fields in the order they sit in the file: four magic bytes, version, width,
// height, then the three flags. A cFileException from any read is reported as the data ending
// inside the header. Fields read before that point stay filled in.
bool readSceneHeader(cStreamLoad& reader, cSceneFileHeader& header, std::string& error)
{
    try
    {
        // Each magic character is read as one unsigned byte and then stored as a char.
        for (char& c : header.magic)
        {
            uint8_t byte = 0;
            reader.io(byte);
            c = static_cast<char>(byte);
        }
        // These reads follow the file's field order. Swapping any two would misread every field
        // after them.
        reader.io(header.version).io(header.width).io(header.height);
        reader.io(header.flag1).io(header.flag2).io(header.playOnStart);
    }
    catch (const cFileException&)
    {
        error = "the scene file ends inside its header";
        return false;
    }
    // The magic is compared as four raw bytes, because the array has no room for a terminator.
    if (std::memcmp(header.magic, "QELT", 4) != 0)
    {
        error = "the scene file does not begin with QELT";
        return false;
    }
    return true;
}

// Each object takes the first branch its class matches: scenes dissolve, and segments, timelines
// and meshes drop their references. Then every object, whatever its class, has its listener lists
// emptied, so links among the read objects cannot keep one another alive.
void dissolveStreamObjects(cStreamLoad& reader)
{
    for (cComponent* object : reader.components())
    {
        if (auto* scene = dynamic_cast<cScene*>(object))
            scene->dissolve();
        else if (auto* segment = dynamic_cast<cSegment*>(object))
            segment->dropReferences();
        else if (auto* timeline = dynamic_cast<cTimeline*>(object))
            timeline->dropReferences();
        else if (auto* mesh = dynamic_cast<cTriMesh*>(object))
            mesh->dropReferences();
        object->setListeners({});
    }
}

cRef<cScene> readScene(cStreamLoad& reader, std::string& error)
{
    cRef<cComponent> root;
    bool complete = false;
    {
        // The cSceneReading object is scoped to last only while readRoot runs, not during the
        // checks below.
        const cSceneReading reading;
        complete = reader.readRoot(root);
    }
    cRef<cScene> scene(dynamic_cast<cScene*>(root.get()));
    if (!complete || !scene)
    {
        // A stream that read completely but whose root is not a scene gets its own message, since
        // the reader reports no error for it.
        error = !complete ? reader.error() : "the stream does not hold a scene";
        // The local references are released before the dissolve, so nothing in this function still
        // holds the read objects afterwards.
        scene.reset();
        root.reset();
        dissolveStreamObjects(reader);
        return {};
    }
    for (cComponent* object : reader.components())
    {
        // Listeners are checked on every channel; objects with no scene among them are left
        // untouched.
        bool selfListening = false;
        for (int channel = 0; channel < object->channelCount(); ++channel)
            for (const cRef<cComponent>& listener : object->listeners(channel))
                selfListening = selfListening || dynamic_cast<cScene*>(listener.get()) != nullptr;
        if (!selfListening)
            continue;
        debugf("%s lists a scene among its listeners: dropped\n", object->name().c_str());
        // The lists are rebuilt one channel at a time, so the channel count and the order of the
        // remaining listeners stay the same.
        std::vector<std::vector<cRef<cComponent>>> channels;
        for (int channel = 0; channel < object->channelCount(); ++channel)
        {
            std::vector<cRef<cComponent>>& kept = channels.emplace_back();
            for (const cRef<cComponent>& listener : object->listeners(channel))
                if (dynamic_cast<cScene*>(listener.get()) == nullptr)
                    kept.push_back(listener);
        }
        object->setListeners(std::move(channels));
    }
    return scene;
}

// The count is of materials visited; nothing here checks what ensureLoaded did. hold keeps each
// material alive while guard runs.
int realiseSceneMaterials(cScene& scene,
                          const std::function<void(const std::function<void()>&)>& guard)
{
    int realised = 0;
    for (cMaterial* material : scene.materials())
    {
        const cRef<cMaterial> hold(material);
        guard([&] { material->ensureLoaded(); });
        ++realised;
    }
    return realised;
}

} // namespace qelt
