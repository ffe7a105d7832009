// Input and navigation costs: one navigation controller update walking into a wall of a room of
// 1,000 collision segments, and one input poll (with delivery) with two game controllers attached.
#include "core/event_dispatcher.h"
#include "core/frame_clock.h"
#include "input/input_manager.h"
#include "platform/window/window.h"
#include "tests/support/room.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace qelt
{
namespace
{

// The room's floor and four walls and 995 pillars standing on a grid outside it, each with a
// collision segment. Every update starts the body a little into the floor and the north wall,
// walking on into the wall, so the update pushes the sphere out of both.
void BM_ControllerUpdateInRoomOf1000Segments(benchmark::State& state)
{
    testing::cRoom room;
    room.setUp();
    room.buildRoom();
    for (int i = 0; i < 995; ++i)
    {
        const float x = static_cast<float>(i % 40) * 2 - 40,
                    y = static_cast<float>(i / 40) * 2 + 8;
        room.addBox("pillar", {x, y, 0}, {x + 0.5f, y + 0.5f, 3});
    }
    room.reader.moveValue = {0, 0, -1}; // straight ahead, +y
    const float radius = room.controller->radius;
    const cMatrix4f start = translationMatrix({0, 5 - radius + 0.05f, -0.01f});
    room.placeBody(translationOf(start));
    cUpdateContext context{1, testing::cRoom::kFrameMs};
    for (auto _ : state)
    {
        context.tick++;
        room.body->setTransform(start);
        room.controller->update(context, nullptr);
    }
    // The last update met the walls: the body stands on something and the north wall holds it
    // a radius from its face.
    if (room.controller->ground() == nullptr)
        state.SkipWithError("the body never touched anything");
    else if (room.feet().y > 5 - radius + 1e-3f)
        state.SkipWithError("the north wall did not hold the body");
    room.tearDown();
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
