// The shared screen quads, following the renderer's invalidate and restore events.
#include "scene/screen_quads.h"

#include "core/event_sink.h"
#include "render/renderer_handle.h"
#include "render/renderer_loader.h"
#include "scene/scene_events.h"

#include <cstring>

namespace qelt
{
namespace
{

// A quad buffer of position and texture coordinates; null when it cannot be made.
cRef<cRendererVBHandle> makeBuffer(const float* positions, const float* coords, int vertices)
{
    cRenderer* renderer = currentRenderer();
    if (renderer == nullptr)
        return {};
    cRef<cRendererVBHandle> made(
        renderer->createVertexBuffer(eVertexPosition | eVertexTex0, 0, {{0, vertices - 1}}, false));
    if (!made)
        return made;
    if (auto* p = static_cast<float*>(made->lock(eVertexPosition, 0, 0, vertices - 1, 0)))
    {
        std::memcpy(p, positions, sizeof(float) * 3 * vertices);
        made->unlock(eVertexPosition, 0);
    }
    if (auto* t = static_cast<float*>(made->lock(eVertexTex0, 0, 0, vertices - 1, 0)))
    {
        std::memcpy(t, coords, sizeof(float) * 2 * vertices);
        made->unlock(eVertexTex0, 0);
    }
    return made;
}

// Holds the quads and the two sinks for the life of the program.
struct cScreenQuadsHolder
{
    cScreenQuadsHolder()
    {
        attachSink("Renderer.Invalidate", invalidate);
        attachSink("Renderer.Restore", restore);
    }
    cScreenQuads quads;
    cEventSinkMember<cScreenQuads> invalidate{quads, &cScreenQuads::release};
    cEventSinkMember<cScreenQuads> restore{quads, &cScreenQuads::build};
};

} // namespace

cScreenQuads& screenQuads()
{
    static cScreenQuadsHolder* holder = new cScreenQuadsHolder; // kept to the end of the program
    return holder->quads;
}

void cScreenQuads::release()
{
    fan_.reset();
    list_.reset();
}

void cScreenQuads::build()
{
    static constexpr float kFan[12] = {-1, 1, 0, 1, 1, 0, 1, -1, 0, -1, -1, 0};
    static constexpr float kFanUV[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    static constexpr float kList[18] = {-1, 1, 0, 0, 1, 0, 0, 0, 0, -1, 1, 0, 0, 0, 0, -1, 0, 0};
    static constexpr float kListUV[12] = {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1};
    fan_ = makeBuffer(kFan, kFanUV, 4);
    list_ = makeBuffer(kList, kListUV, 6);
}

cRendererVBHandle* cScreenQuads::fanQuad()
{
    if (!fan_)
        build();
    return fan_.get();
}

cRendererVBHandle* cScreenQuads::listQuad()
{
    if (!list_)
        build();
    return list_.get();
}

} // namespace qelt
