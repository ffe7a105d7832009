// Input and navigation costs: one navigation controller update walking through a room of 1,000
// collision segments, and one input poll (with delivery) with two game controllers attached.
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

// A floor and 999 pillars on a grid, each with a collision segment; the body walks between them.
void BM_ControllerUpdateInRoomOf1000Segments(benchmark::State& state)
{
    testing::cRoom room;
    room.setUp();
    room.addBox("floor", {-100, -100, -1}, {100, 100, 0});
    for (int i = 0; i < 999; ++i)
    {
        const float x = static_cast<float>(i % 37) * 4 - 72,
                    y = static_cast<float>(i / 37) * 4 - 54;
        room.addBox("pillar", {x, y, 0}, {x + 0.5f, y + 0.5f, 3});
    }
    room.reader.moveValue = {0.3f, 0, -1};
    // Beside a pillar and a little into the floor, so every update pushes the sphere out of both.
    const cMatrix4f start = translationMatrix({0.8f, 2.2f, -0.01f});
    room.placeBody(translationOf(start));
    cUpdateContext context{1, testing::cRoom::kFrameMs};
    for (auto _ : state)
    {
        context.tick++;
        room.body->setTransform(start);
        room.controller->update(context, nullptr);
    }
    if (room.controller->ground() == nullptr)
        state.SkipWithError("the body never touched anything");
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
