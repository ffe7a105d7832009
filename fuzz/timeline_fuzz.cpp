// Feeds arbitrary bytes to the scene stream reader with the scene's types (timelines, animations,
// animators, segments), then plays every timeline read and evaluates every animation and
// animator at times taken from the data: stored forms must read safely and playing any stored
// state must stay bounded.
#include "core/file_memory.h"
#include "core/stream_load.h"
#include "scene/animation.h"
#include "scene/animator.h"
#include "scene/scene.h"
#include "scene/segment.h"
#include "scene/timeline.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

using namespace qelt;

int32_t takeInt(const uint8_t*& data, size_t& size)
{
    int32_t value = 0;
    const size_t n = size < sizeof value ? size : sizeof value;
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The last 16 bytes choose the times; the rest is the stream.
    const size_t tail = size < 16 ? size : 16;
    const uint8_t* times = data + size - tail;
    size_t timesLeft = tail;

    cFileMemory file(data, size - tail);
    cStreamLoad load(file);
    load.setShowMessageBox(false);
    cRef<cComponent> root;
    try
    {
        load.readRoot(root);
    }
    catch (const cFileException&)
    {
    }

    std::vector<cRef<cComponent>> read;
    for (cComponent* component : load.components())
        read.emplace_back(component);
    // Stored actions could name any shell command; they are not run here.
    for (const cRef<cComponent>& component : read)
        if (auto* timeline = dynamic_cast<cTimeline*>(component.get()))
            timeline->dropReferences();

    cUpdateContext context;
    for (int round = 0; round < 4; ++round)
    {
        context.tick = 1000 + round;
        context.deltaMs = takeInt(times, timesLeft);
        const int32_t t = takeInt(times, timesLeft) ^ context.deltaMs;
        for (const cRef<cComponent>& component : read)
        {
            cComponent* c = component.get();
            if (auto* timeline = dynamic_cast<cTimeline*>(c))
            {
                timeline->setEnabled(true);
                timeline->update(context, nullptr);
            }
            else if (auto* scalar = dynamic_cast<cAnimationScalar*>(c))
            {
                float v = 0;
                scalar->evaluate(t, v);
            }
            else if (auto* vector = dynamic_cast<cAnimationVector3*>(c))
            {
                cVector3f v;
                vector->evaluate(t, v);
            }
            else if (auto* rotation = dynamic_cast<cAnimationQuaternion*>(c))
            {
                cQuaternionf v;
                rotation->evaluate(t, v);
                rotation->hasKeyIn(t, context.deltaMs);
            }
            else if (auto* prs = dynamic_cast<cAnimatorPRS*>(c))
                prs->evaluate(t);
        }
    }

    // Counting does not break the cycles a stream may build; the fuzzer's leak check would.
    for (const cRef<cComponent>& component : read)
    {
        if (auto* scene = dynamic_cast<cScene*>(component.get()))
            scene->dissolve();
        else if (auto* segment = dynamic_cast<cSegment*>(component.get()))
            segment->dropReferences();
        component->setListeners({});
    }
    return 0;
}
