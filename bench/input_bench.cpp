// Input and navigation costs: one navigation controller update walking through a room of 1,000
// collision segments, and one input poll (with delivery) with two game controllers attached.
#include "core/event_dispatcher.h"
#include "core/frame_clock.h"
#include "input/control_reader.h"
#include "input/controller.h"
#include "input/input_manager.h"
#include "platform/window/window.h"
#include "render/tri_mesh.h"
#include "scene/scene.h"
#include "scene/segment_camera.h"
#include "scene/segment_collision.h"
#include "scene/segment_dummy.h"
#include "scene/segment_mesh.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace qelt
{
namespace
{

class cForwardReader final : public cControlReader
{
  public:
    cVector3f move() const override { return {0.3f, 0, -1}; }
    cVector3f turn() const override { return {}; }
    int speedMode() const override { return eSpeedNormal; }
    cVector3f look() const override { return {}; }
    void setLook(const cVector3f&) override {}
    void setActionState(int, bool) override {}
    bool isActionHeld(int) const override { return false; }
    void update(uint32_t) override {}
};

cRef<cTriMesh> makeBox(cVector3f low, cVector3f high)
{
    cRef<cTriMesh> mesh(new cTriMesh("box"));
    for (int i = 0; i < 8; ++i)
    {
        cTriMeshVertex v;
        v.position = {(i & 1) ? high.x : low.x, (i & 2) ? high.y : low.y, (i & 4) ? high.z : low.z};
        mesh->vertices.push_back(v);
    }
    mesh->ranges.push_back({0, 7});
    cTriMeshFaceGroup& group = mesh->faceGroups.emplace_back();
    const uint32_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                  {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads)
    {
        group.faces.push_back({{q[0], q[2], q[1]}, 0, 0});
        group.faces.push_back({{q[0], q[3], q[2]}, 0, 0});
    }
    mesh->vertexFormat = eVertexPosition;
    return mesh;
}

// A floor and 999 pillars on a grid, each with a collision segment; the body walks between them.
void BM_ControllerUpdateInRoomOf1000Segments(benchmark::State& state)
{
    cRef<cScene> scene(new cScene("Room"));
    cRef<cSegmentDummy> world(new cSegmentDummy("World"));
    scene->setWorldRoot(world.get());
    auto addSolid = [&](cVector3f low, cVector3f high)
    {
        cRef<cSegmentMesh> mesh(new cSegmentMesh("solid"));
        mesh->setMesh(makeBox(low, high).get());
        mesh->setEnabled(true);
        world->addChild(mesh.get());
        cRef<cSegmentCollision> standIn(new cSegmentCollision("solid"));
        standIn->setSegment(mesh.get());
        standIn->setEnabled(true);
        world->addChild(standIn.get());
    };
    addSolid({-100, -100, -1}, {100, 100, 0});
    for (int i = 0; i < 999; ++i)
    {
        const float x = static_cast<float>(i % 37) * 4 - 72,
                    y = static_cast<float>(i / 37) * 4 - 54;
        addSolid({x, y, 0}, {x + 0.5f, y + 0.5f, 3});
    }
    cRef<cSegmentDummy> body(new cSegmentDummy("Nav-Body"));
    cRef<cSegmentCamera> camera(new cSegmentCamera("Nav-Camera"));
    world->addChild(body.get());
    body->addChild(camera.get());
    cRef<cController> controller(new cController("Nav-Controller"));
    cForwardReader reader;
    controller->setReader(&reader);
    controller->setCamera(camera.get());
    // Beside a pillar and a little into the floor, so every update pushes the sphere out of both.
    const cMatrix4f start = translationMatrix({0.8f, 2.2f, -0.01f});
    body->setTransform(start);
    scene->update(16);
    cUpdateContext context{1, 16};
    for (auto _ : state)
    {
        context.tick++;
        body->setTransform(start);
        controller->update(context, nullptr);
    }
    if (controller->ground() == nullptr)
        state.SkipWithError("the body never touched anything");
    controller->dropReferences();
    scene->dissolve();
}
BENCHMARK(BM_ControllerUpdateInRoomOf1000Segments);

intptr_t plainProcedure(platform::WindowHandle window, uint32_t message, uintptr_t wParam,
                        intptr_t lParam)
{
    return platform::defaultWindowProcedure(window, message, wParam, lParam);
}

// Two virtual joysticks of 6 axes, 12 buttons and a hat, polled and delivered once per frame.
void BM_InputPollWithTwoControllers(benchmark::State& state)
{
    SDL_InitSubSystem(SDL_INIT_JOYSTICK);
    SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 12, 1);
    SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 12, 1);
    platform::registerWindowClass({"input-bench", 0, &plainProcedure, nullptr, 0});
    platform::cCreateWindow params;
    params.className = "input-bench";
    platform::WindowHandle window = platform::createWindow(params);
    inputManager().start(window);
    if (inputManager().controllerCount() != 2)
        state.SkipWithError("the two virtual joysticks did not open");
    for (auto _ : state)
    {
        inputManager().poll();
        frameClock().tick();
        eventDispatcher().process(frameClock().now());
    }
    inputManager().stop();
    platform::destroyWindow(window);
    SDL_JoystickDetachVirtual(1);
    SDL_JoystickDetachVirtual(0);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}
BENCHMARK(BM_InputPollWithTwoControllers);

} // namespace
} // namespace qelt
