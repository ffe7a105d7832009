// The input manager on a headless window: key and mouse events with their names and qualifiers,
// auto-repeat, mappings running their command texts with qualifiers, pass, grab and ungrab,
// summed pointer movement, dropped files, and mappings added from another thread.
#include "core/event_dispatcher.h"
#include "core/event_type.h"
#include "core/frame_clock.h"
#include "input/input_events.h"
#include "input/input_manager.h"
#include "platform/window/input.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"
#include "shell/shell.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qelt::testing
{
namespace
{

using namespace platform;

// Hands every message to the default procedure unchanged.
intptr_t viewProcedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return defaultWindowProcedure(window, message, wParam, lParam);
}

// Records the names of the events of the types it is attached to, and lets them go on.
struct cRecorder final : cEventSink
{
    std::vector<std::string> names;
    int handle(cEvent& event) override
    {
        names.push_back(event.getName());
        return eEventContinue;
    }
};

// Counters the mapped command texts change: "c0" to "c7".
int32_t g_counters[8];
const char* const kCounterNames[8] = {"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7"};
// Registers eight shell variables bound to g_counters by name, so command text such as "c3 += 1"
// changes g_counters[3].
struct cCounters
{
    std::vector<std::unique_ptr<cShellVariableGeneral<int32_t>>> variables;
    cCounters()
    {
        for (int i = 0; i < 8; ++i)
            variables.push_back(std::make_unique<cShellVariableGeneral<int32_t>>(
                &g_counters[i], nullptr, kCounterNames[i], ""));
    }
};

struct InputManagerTest : ::testing::Test
{
    WindowHandle window = nullptr;
    cRecorder recorder;
    std::vector<cEventType*> recorded;

    void SetUp() override
    {
        registerWindowClass({"input-test", 0, &viewProcedure, nullptr, 0});
        cCreateWindow params;
        params.className = "input-test";
        params.style = WS_VISIBLE;
        params.x = 100;
        params.y = 100;
        params.width = 320;
        params.height = 240;
        window = createWindow(params);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(inputManager().start(window));
        // Being static, the variables are made once, on the first SetUp, and kept for the rest of
        // the process. Tests running later therefore do not register them again.
        static cCounters counters;
        for (int32_t& counter : g_counters)
            counter = 0;
    }
    void TearDown() override
    {
        // The recorder is a fixture member, but the event types outlive the fixture, so each type
        // drops it before it is destroyed.
        for (cEventType* type : recorded)
            type->removeSink(&recorder);
        inputManager().stop();
        destroyWindow(window);
    }
    // Attaching to a parent type such as "Key" also records the events of its dotted children.
    void record(const char* typeName)
    {
        cEventType* type = eventDispatcher().findType(typeName);
        ASSERT_NE(type, nullptr) << typeName;
        type->addSink(&recorder);
        recorded.push_back(type);
    }
    // Runs the queued messages through the window, then one frame's poll and delivery.
    void frame()
    {
        cMessage message;
        // Every queued message is dispatched before the poll, so the manager has seen all
        // delivered input before it raises events.
        while (peekMessage(&message, nullptr, 0, 0, PM_REMOVE))
            dispatchMessage(message);
        inputManager().poll();
        frameClock().tick();
        eventDispatcher().process(frameClock().now());
    }
};

TEST_F(InputManagerTest, KeysRaiseTheirNamedEventsOnceWhileHeld)
{
    record("Key");
    // Three presses of A without a release raise one Key.Down.A. 0xDE comes out as Key.Down.Hash,
    // while 0x99 raises nothing.
    deliverKey(window, 'A', true);
    deliverKey(window, 'A', true); // auto-repeat
    deliverKey(window, 'A', true);
    deliverKey(window, 'A', false);
    deliverKey(window, 0xDE, true);
    deliverKey(window, 0x99, true); // not in the table
    frame();
    EXPECT_EQ(recorder.names,
              (std::vector<std::string>{"Key.Down.A(0x00000000)", "Key.Up.A(0x00000000)",
                                        "Key.Down.Hash(0x00000000)"}));
}

TEST_F(InputManagerTest, QualifiersFollowShiftControlAltAndTheButtons)
{
    record("Mouse.Down");
    record("Key.Down.Z");
    deliverKey(window, VK_SHIFT, true);
    deliverKey(window, VK_CONTROL, true);
    deliverKey(window, 'Z', true);
    // Each qualifier is taken at the moment of its press. The middle press comes after Shift is
    // let go, with left and right already down, so its value differs from that of the right press.
    deliverMouseButton(window, MouseButton::Left, true, 10, 20);
    deliverMouseButton(window, MouseButton::Right, true, 11, 21);
    deliverKey(window, VK_SHIFT, false);
    deliverMouseButton(window, MouseButton::Middle, true, 12, 22);
    frame();
    EXPECT_EQ(recorder.names, (std::vector<std::string>{"Key.Down.Z(0x00000003)",
                                                        "Mouse.Down.L(Button, 10,20,0x0000000b)",
                                                        "Mouse.Down.R(Button, 11,21,0x0000002b)",
                                                        "Mouse.Down.M(Button, 12,22,0x0000003a)"}));
}

TEST_F(InputManagerTest, TheMiddleButtonPostsBothDownAndUp)
{
    record("Mouse");
    // A Down and an Up of the middle button in the same frame both arrive; the Down carries a
    // qualifier and the Up carries none.
    deliverMouseButton(window, MouseButton::Middle, true, 5, 6);
    deliverMouseButton(window, MouseButton::Middle, false, 5, 6);
    frame();
    EXPECT_EQ(recorder.names, (std::vector<std::string>{"Mouse.Down.M(Button, 5,6,0x00000010)",
                                                        "Mouse.Up.M(Button, 5,6,0x00000000)"}));
}

TEST_F(InputManagerTest, PointerMovementOfAFrameIsSummedIntoOneEvent)
{
    cRecorder moves;
    cEventType* type = eventDispatcher().findType("Mouse.Move");
    ASSERT_NE(type, nullptr);
    // This first move, in a frame of its own before any sink is attached, sets the starting point
    // without being counted.
    deliverMouseMove(window, 10, 10);
    frame();
    type->addSink(&moves);
    struct cMoveTaker final : cEventSink
    {
        int dx = 0, dy = 0, count = 0;
        int handle(cEvent& event) override
        {
            auto& move = dynamic_cast<cEventInputMove&>(event);
            dx += move.dx();
            dy += move.dy();
            ++count;
            return eEventContinue;
        }
    } taker;
    type->addSink(&taker);
    // Three moves in one frame, from (10,10) to (25,30), arrive as one event: dx = 25 - 10 = 15
    // and dy = 30 - 10 = 20.
    deliverMouseMove(window, 13, 11);
    deliverMouseMove(window, 20, 15);
    deliverMouseMove(window, 25, 30);
    frame();
    // The sinks are detached before they go out of scope, because the type outlives them.
    type->removeSink(&taker);
    type->removeSink(&moves);
    EXPECT_EQ(taker.count, 1);
    EXPECT_EQ(taker.dx, 15);
    EXPECT_EQ(taker.dy, 20);
}

TEST_F(InputManagerTest, MappingsRunTheirCommandsWithQualifiers)
{
    struct cCase
    {
        const char* name;
        const char* qualifier;
        bool shiftHeld;
        int expected;
    };
    const cCase cases[] = {
        {"shift_with_shift", "shift", true, 1},
        {"shift_without_shift", "shift", false, 0},
        {"noshift_without_shift", "noshift", false, 1},
        {"noshift_with_shift", "noshift", true, 0},
    };
    // Each case uses the next counter, so the first case's text is: input.map "Mouse.Down.L", "c0
    // += 1", pass, shift.
    int counter = 0;
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case maps its own counter on its own mouse button event and passes it on, so the
        // earlier cases' mappings leave it alone.
        const std::string text = std::string("input.map \"Mouse.Down.L\", \"") +
                                 kCounterNames[counter] + " += 1\", pass, " + c.qualifier;
        const std::size_t before = inputManager().mappingCount();
        ASSERT_TRUE(shell()->executeText(text.c_str()));
        ASSERT_EQ(inputManager().mappingCount(), before + 1);
        // The counters are zeroed after the mapping is added, so only this case's click is
        // counted.
        for (int32_t& value : g_counters)
            value = 0;
        // Shift is held around both clicks, so the qualifier is set when the press is read.
        if (c.shiftHeld)
            deliverKey(window, VK_SHIFT, true);
        deliverMouseButton(window, MouseButton::Left, true, 1, 1);
        deliverMouseButton(window, MouseButton::Left, false, 1, 1);
        if (c.shiftHeld)
            deliverKey(window, VK_SHIFT, false);
        frame();
        EXPECT_EQ(g_counters[counter], c.expected);
        ++counter;
    }
}

TEST_F(InputManagerTest, UnknownQualifiersAndMissingArgumentsMakeNoMapping)
{
    const std::size_t before = inputManager().mappingCount();
    // The texts are, in order: an unknown qualifier, a missing command, an unknown type, and a
    // number where the type should be.
    for (const char* text :
         {"input.map \"Key.Down.A\", \"c0 = 1\", sideways", "input.map \"Key.Down.A\"",
          "input.map \"No.Such.Type\", \"c0 = 1\"", "input.map 5, \"c0 = 1\""})
    {
        SCOPED_TRACE(text);
        // The result of executeText is not checked; only the mapping count has to stay the same.
        shell()->executeText(text);
        EXPECT_EQ(inputManager().mappingCount(), before);
    }
}

TEST_F(InputManagerTest, PassLetsTheEventGoOnToTheParentTypes)
{
    shell()->executeText("input.map \"Key.Down\", \"c5 += 1\"");
    shell()->executeText("input.map \"Key.Down.K\", \"c4 += 1\"");
    // The Key.Down.K mapping has no pass, so it takes K. Only J reaches the Key.Down mapping,
    // which gives c4 = 1 and c5 = 1.
    deliverKey(window, 'K', true);
    deliverKey(window, 'K', false);
    deliverKey(window, 'J', true);
    deliverKey(window, 'J', false);
    frame();
    EXPECT_EQ(g_counters[4], 1);
    EXPECT_EQ(g_counters[5], 1) << "K was taken by its own mapping; J reached Key.Down";
    // With pass, P also runs the parent Key.Down mapping, so c5 goes up to 2.
    shell()->executeText("input.map \"Key.Down.P\", \"c6 += 1\", pass");
    deliverKey(window, 'P', true);
    frame();
    EXPECT_EQ(g_counters[6], 1);
    EXPECT_EQ(g_counters[5], 2);
}

TEST_F(InputManagerTest, GrabAndUngrabGiveMouseLook)
{
    // The right button grabs on its press and ungrabs on its release.
    shell()->executeText("input.map \"Mouse.Down.R\", \"c7 = 1\", grab");
    shell()->executeText("input.map \"Mouse.Up.R\", \"c7 = 0\", ungrab");
    struct cMoveTaker final : cEventSink
    {
        int dx = 0, dy = 0;
        int handle(cEvent& event) override
        {
            auto& move = dynamic_cast<cEventInputMove&>(event);
            dx += move.dx();
            dy += move.dy();
            return eEventContinue;
        }
    } taker;
    cEventType* type = eventDispatcher().findType("Mouse.Move");
    type->addSink(&taker);
    deliverMouseMove(window, 50, 50);
    deliverMouseButton(window, MouseButton::Right, true, 50, 50);
    frame();
    EXPECT_TRUE(inputManager().grabbed());
    EXPECT_EQ(getCapture(), window);
    // showCursor returns the display count after its change. Below 1 after one increment means the
    // count was negative, so the cursor was hidden before it. The next call takes back the test's
    // own increment.
    EXPECT_LT(showCursor(true), 1);
    showCursor(false);
    taker.dx = taker.dy = 0;
    // The grab point was (50,50), so a move to (57,47) reports 7 and -3.
    deliverMouseMove(window, 57, 47);
    frame();
    EXPECT_EQ(taker.dx, 7);
    EXPECT_EQ(taker.dy, -3);
    cPoint pointer;
    getCursorPos(&pointer);
    // 150 is the window's position of 100 plus the grab point's 50.
    EXPECT_EQ(pointer.x, 150);
    EXPECT_EQ(pointer.y, 150) << "the pointer is put back at the grab point";
    deliverMouseButton(window, MouseButton::Right, false, 50, 50);
    frame();
    type->removeSink(&taker);
    EXPECT_FALSE(inputManager().grabbed());
    EXPECT_EQ(getCapture(), nullptr);
}

TEST_F(InputManagerTest, DroppedFilesRaiseTheirKindWithThePathAsAValue)
{
    record("Drop.File");
    // Of the five paths, this 5000-character one and the one with an embedded NUL (a string built
    // with an explicit length of 8) raise no event.
    const std::string longPath = "/" + std::string(5000, 'a') + ".txt";
    deliverFileDrop(window,
                    {"/pictures/Photo.JPG", "/notes/readme.doc", longPath,
                     std::string("/a\0b.txt", 8), "/scripts/x\"; quit; \".scr"},
                    3, 4);
    frame();
    EXPECT_EQ(recorder.names,
              (std::vector<std::string>{
                  "Drop.File.Image(\"/pictures/Photo.JPG,3,4,0x00000000\")",
                  "Drop.File.Unknown(\"/notes/readme.doc,3,4,0x00000000\")",
                  "Drop.File.Script(\"/scripts/x\"; quit; \".scr,3,4,0x00000000\")"}));
}

TEST_F(InputManagerTest, MappingsAddedFromOtherThreadsWhileFramesRun)
{
    std::atomic<bool> done{false};
    // Fifty identical pass mappings are added from another thread while the main thread keeps
    // pressing M and running frames.
    std::thread mapper(
        [&]
        {
            for (int i = 0; i < 50; ++i)
                inputManager().addMapping("Key.Down.M", "c7 = 1", 0, 0, eMappingPass);
            done = true;
        });
    while (!done)
    {
        deliverKey(window, 'M', true);
        deliverKey(window, 'M', false);
        frame();
    }
    mapper.join();
    // One frame is run after the join; then each of the 50 mappings must appear as its own sink of
    // Key.Down.M.
    frame();
    EXPECT_EQ(eventDispatcher().findType("Key.Down.M")->sinks().size(), 50u);
}

TEST_F(InputManagerTest, EventsListsTheTypesOfAPrefixSortedWithTheirSinkCounts)
{
    // This is the one sink on Drop.File.Image, which is why the listing shows (1) for it.
    record("Drop.File.Image");
    cLogCapture capture;
    ASSERT_TRUE(shell()->executeText("input.events \"Drop.File\""));
    std::vector<std::string> texts = capture.texts();
    ASSERT_GE(texts.size(), 6u);
    // Only the last six lines are kept: the total line followed by the five types under the
    // Drop.File prefix.
    texts.erase(texts.begin(), texts.end() - 6);
    const std::string total =
        "Events: " + std::to_string(eventDispatcher().types().size()) + " Total\n";
    EXPECT_EQ(texts, (std::vector<std::string>{
                         total, "   0: (0) Drop.File\n", "   1: (1) Drop.File.Image\n",
                         "   2: (0) Drop.File.Model\n", "   3: (0) Drop.File.Script\n",
                         "   4: (0) Drop.File.Unknown\n"}));
}

} // namespace
} // namespace qelt::testing
