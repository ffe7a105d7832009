// Game controllers through SDL2 virtual joysticks: objects named by the device number and their
// own names, axes with Changed and Unchanged, buttons Down and Up, and a hat moving from north to
// east raising "N" "Up" then "E" "Down"; nothing on the first poll.
#include "core/event_dispatcher.h"
#include "core/event_type.h"
#include "core/frame_clock.h"
#include "input/input_controllers.h"
#include "input/input_manager.h"
#include "platform/window/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qelt::testing
{
namespace
{

using namespace platform;

// Hands every message to the default procedure unchanged, so the window has no behaviour of its
// own; it only gives the input manager a window to start on.
intptr_t plainProcedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return defaultWindowProcedure(window, message, wParam, lParam);
}

// Keeps the name of each event it is given and returns eEventContinue, so other sinks on the same
// type still receive the event.
struct cRecorder final : cEventSink
{
    std::vector<std::string> names;
    int handle(cEvent& event) override
    {
        names.push_back(event.getName());
        return eEventContinue;
    }
};

// Each test gets one virtual controller. It is attached and opened before the input manager
// starts, so start() finds exactly one controller, which becomes Controller.0.
struct VirtualJoystickTest : ::testing::Test
{
    SDL_Joystick* joystick = nullptr;
    WindowHandle window = nullptr;
    cRecorder recorder;
    cEventType* controllerType = nullptr;

    void SetUp() override
    {
        // The variable is set before SDL_InitSubSystem, so the joystick subsystem starts with
        // SDL's HIDAPI driver turned off.
        setenv("SDL_JOYSTICK_HIDAPI", "0", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        // The three counts are 2 axes, 2 buttons and 1 hat. A negative result is a failed attach,
        // and SDL_GetError then says why.
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 2, 1);
        ASSERT_GE(index, 0) << SDL_GetError();
        joystick = SDL_JoystickOpen(index);
        ASSERT_NE(joystick, nullptr);
        // The hat starts at SDL_HAT_UP, so north is already held when the manager first reads the
        // state. That is why the move to the right later releases N before pressing E.
        SDL_JoystickSetVirtualHat(joystick, 0, SDL_HAT_UP);
        registerWindowClass({"joystick-test", 0, &plainProcedure, nullptr, 0});
        cCreateWindow params;
        params.className = "joystick-test";
        window = createWindow(params);
        ASSERT_TRUE(inputManager().start(window));
        ASSERT_EQ(inputManager().controllerCount(), 1u);
        controllerType = eventDispatcher().findType("Controller");
        ASSERT_NE(controllerType, nullptr);
        // The sink is attached only to the top "Controller" type, yet events of dotted child types
        // such as Controller.0.X-Axis reach it.
        controllerType->addSink(&recorder);
    }
    void TearDown() override
    {
        // TearDown also runs after a failed ASSERT in SetUp, so each release is guarded by a check
        // that the object was actually made.
        if (controllerType != nullptr)
            controllerType->removeSink(&recorder);
        inputManager().stop();
        if (window != nullptr)
            destroyWindow(window);
        if (joystick != nullptr)
        {
            SDL_JoystickClose(joystick);
            SDL_JoystickDetachVirtual(0);
        }
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    // The recorder is cleared first, so the returned list holds only what this poll and delivery
    // produced.
    std::vector<std::string> frame()
    {
        recorder.names.clear();
        inputManager().poll();
        frameClock().tick();
        eventDispatcher().process(frameClock().now());
        return recorder.names;
    }
};

TEST_F(VirtualJoystickTest, ObjectsRaiseTheirNamedEvents)
{
    for (const char* name :
         {"Controller.0", "Controller.0.X-Axis.Changed", "Controller.0.Y-Axis.Unchanged",
          "Controller.0.Button-1.Down", "Controller.0.Hat-Switch.NW.Up"})
        EXPECT_NE(eventDispatcher().findType(name), nullptr) << name;

    // The first poll compares the state with itself.
    EXPECT_EQ(frame(),
              (std::vector<std::string>{"Controller.0.X-Axis.Unchanged(32768,0,0x00000000)",
                                        "Controller.0.Y-Axis.Unchanged(32768,0,0x00000000)"}));

    // The first number in an axis event appears to be the raw value plus 32768, and the second the
    // change from the previous reading. Here 32767 gives 65535, and 65535 - 32768 = 32767. The
    // untouched axis reads 0 + 32768 = 32768 with a change of 0.
    SDL_JoystickSetVirtualAxis(joystick, 0, 32767);
    // Buttons are named by their SDL index, so index 1 raises Button-1.
    SDL_JoystickSetVirtualButton(joystick, 1, 1);
    // Going from up to right releases N before pressing E, and the expected list keeps that order.
    SDL_JoystickSetVirtualHat(joystick, 0, SDL_HAT_RIGHT);
    EXPECT_EQ(frame(),
              (std::vector<std::string>{"Controller.0.X-Axis.Changed(65535,32767,0x00000000)",
                                        "Controller.0.Y-Axis.Unchanged(32768,0,0x00000000)",
                                        "Controller.0.Button-1.Down(Button, 0,0,0x00000000)",
                                        "Controller.0.Hat-Switch.N.Up(Button, 0,0,0x00000000)",
                                        "Controller.0.Hat-Switch.E.Down(Button, 0,0,0x00000000)"}));

    // -32768 gives 0 - 65535 = -65535. The Y axis still reports Unchanged, so each axis raises an
    // event on every poll, whether it moved or not.
    SDL_JoystickSetVirtualAxis(joystick, 0, -32768);
    SDL_JoystickSetVirtualButton(joystick, 1, 0);
    // Centring the hat only releases E; no direction is pressed.
    SDL_JoystickSetVirtualHat(joystick, 0, SDL_HAT_CENTERED);
    EXPECT_EQ(frame(),
              (std::vector<std::string>{"Controller.0.X-Axis.Changed(0,-65535,0x00000000)",
                                        "Controller.0.Y-Axis.Unchanged(32768,0,0x00000000)",
                                        "Controller.0.Button-1.Up(Button, 0,0,0x00000000)",
                                        "Controller.0.Hat-Switch.E.Up(Button, 0,0,0x00000000)"}));
}

// The cases put a full turn at 36000, with eight directions centred on multiples of 4500, each
// half a width (2250) either side. So 2249 is still 0, 2250 is 1, 31500 is 7, and 35999 wraps back
// to 0. Both 65535 and 0xFFFFFFFF give -1.
TEST(HatDirection, AnglesFallIntoTheirEighths)
{
    struct
    {
        uint32_t value;
        int direction;
    } const cases[] = {{0, 0},     {2249, 0},  {2250, 1},   {9000, 2},
                       {31500, 7}, {35999, 0}, {65535, -1}, {0xFFFFFFFFu, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(cICObjectPOV::direction(c.value), c.direction) << c.value;
}

} // namespace
} // namespace qelt::testing
