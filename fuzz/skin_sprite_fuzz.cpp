// Feeds arbitrary bytes to the stream reader as a UI skin or 2D sprite would be read from a scene,
// then uses what was read as the viewer does: the pointer over the skin, a refresh, a screen
// draw, sprite pictures chosen and drawn at several angles and phases, and a write back.
#include "core/file_memory.h"
#include "core/stream_load.h"
#include "core/stream_save.h"
#include "render/render_context.h"
#include "scene/scene_loader.h"
#include "scene/sprite_2d.h"
#include "scene/ui_skin.h"
#include "tests/support/file_buffer.h"

#include <cmath>
#include <cstdint>

namespace
{

void useSkin(qelt::cUISkin& skin)
{
    for (float y : {0.0f, 0.3f, 0.999f, std::nextafter(1.0f, 0.0f)})
        for (float x : {0.0f, 0.5f, std::nextafter(1.0f, 0.0f)})
        {
            skin.pointerMove(x, y);
            skin.pointerPress(x, y);
            skin.pointerRelease(x, y);
        }
    skin.refreshAll();
    qelt::cRenderContext context;
    context.pass = qelt::eRenderPassScreen;
    skin.render(context);
}

void useSprite(qelt::c2Dsprite& sprite)
{
    sprite.makeTextures();
    qelt::cRenderContext context;
    context.pass = qelt::eRenderPassBlended;
    for (float angle : {0.0f, 1.0f, 6.2831853f, -3.0f, NAN, 1e30f})
        for (float phase : {0.0f, 0.5f, 0.999f, 1.0f, INFINITY})
            sprite.draw(context, angle, phase, qelt::cMatrix4f::identity(), nullptr, 0xFFFFFFFFu,
                        true);
    sprite.releaseTextures();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qelt::cFileMemory file(data, size);
    qelt::cStreamLoad reader(file);
    reader.setShowMessageBox(false);
    qelt::cRef<qelt::cComponent> root;
    if (reader.readRoot(root))
    {
        if (auto* skin = dynamic_cast<qelt::cUISkin*>(root.get()))
            useSkin(*skin);
        if (auto* sprite = dynamic_cast<qelt::c2Dsprite*>(root.get()))
            useSprite(*sprite);
        qelt::testing::cFileBuffer out;
        qelt::cStreamSave writer(out);
        writer.writeComponent(root.get());
    }
    root.reset();
    // Cycles a damaged stream can build among the objects it read are broken before they go.
    qelt::dissolveStreamObjects(reader);
    return 0;
}
