// The input manager on a real X display (Xvfb, started here): keys typed by xdotool arrive with
// the key table's names and qualifiers, the pointer grab hides the cursor and reports distances
// from the grab point, and an XDND drop from a small test client raises drop-file events, with
// hostile names refused.
#include "core/event_dispatcher.h"
#include "core/event_type.h"
#include "core/frame_clock.h"
#include "input/input_events.h"
#include "input/input_manager.h"
#include "platform/system.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"
#include "tests/support/eventually.h"
#include "tests/support/process.h"
#include "tests/support/x_peer.h"
#include "tests/support/xdnd_source.h"
#include "tests/support/xvfb.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// GTK and its libraries keep caches for the life of the process.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    // LeakSanitizer reads this string at start-up. Each "leak:" line ignores leaks whose stack
    // passes through a library matching that name.
    return "leak:libgtk-3\nleak:libgdk-3\nleak:libglib-2\nleak:libgobject-2\nleak:libfontconfig\n"
           "leak:libpango\nleak:libcairo\nleak:libX11\nleak:libatk\nleak:libgio-2\nleak:libdbus-"
           "1\n";
}

namespace qelt::testing
{
namespace
{

using namespace platform;

// Created by the environment's SetUp and deleted in its TearDown; each test checks available()
// before using it.
cXvfb* g_xvfb = nullptr;

class cDisplayEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        // Xlib requires XInitThreads before any other Xlib call in the process when more than one
        // thread uses it.
        XInitThreads();
        g_xvfb = new cXvfb;
        if (g_xvfb->available())
        {
            // DISPLAY and the window system are set only when the server started; otherwise every
            // test skips in SetUp.
            setEnvironment("DISPLAY", g_xvfb->display());
            setEnvironment("QELT_WINDOW_SYSTEM", std::string("x11"));
        }
    }
    void TearDown() override
    {
        // The window system is shut down while the display still exists, before the server is
        // deleted.
        shutdownWindowSystem();
        delete g_xvfb;
        g_xvfb = nullptr;
    }
};

// Registering at namespace scope runs before the tests start; GoogleTest takes ownership of the
// environment.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new cDisplayEnvironment);

intptr_t viewProcedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return defaultWindowProcedure(window, message, wParam, lParam);
}

struct cRecorder final : cEventSink
{
    std::vector<std::string> names;
    int handle(cEvent& event) override
    {
        names.push_back(event.getName());
        return eEventContinue;
    }
};

class X11InputTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Without a display, each test is skipped and reports why.
        if (!g_xvfb->available())
            GTEST_SKIP() << g_xvfb->why();
        ASSERT_STREQ(windowSystemName(), "x11");
        registerWindowClass({"qelt input x11", 0, viewProcedure, loadCursor(IDC_ARROW), 1});
        cCreateWindow params;
        params.className = "qelt input x11";
        params.title = "qelt Input X11";
        params.style = WS_VISIBLE | WS_CAPTION;
        params.x = 50;
        params.y = 50;
        params.width = 400;
        params.height = 300;
        window_ = createWindow(params);
        ASSERT_NE(window_, nullptr);
        // native_ is the X window id later given to xdotool and the drag source; the wait lasts
        // until the window is mapped and viewable.
        ASSERT_TRUE(eventually(
            [&]
            {
                native_ = peer_.findTopLevel("qelt Input X11");
                return native_ != 0 && peer_.attributes(native_).map_state == IsViewable;
            }));
        // The window gets the focus before the manager starts, so typed keys reach it.
        setFocus(window_);
        ASSERT_TRUE(inputManager().start(window_));
    }
    void TearDown() override
    {
        for (cEventType* type : recorded_)
            type->removeSink(&recorder_);
        inputManager().stop();
        if (window_ != nullptr)
            destroyWindow(window_);
    }
    // Pumps messages and runs frames until done or 20 seconds have passed.
    bool eventually(const std::function<bool()>& done)
    {
        // Each step waits up to 10 ms for a message, dispatches the queue, and runs one frame.
        // poll is guarded because SetUp waits here before start().
        return qelt::testing::eventually(done, std::chrono::seconds(20),
                                         []
                                         {
                                             waitMessageFor(std::chrono::milliseconds(10));
                                             cMessage message;
                                             while (peekMessage(&message, nullptr, 0, 0, PM_REMOVE))
                                                 dispatchMessage(message);
                                             if (inputManager().running())
                                                 inputManager().poll();
                                             frameClock().tick();
                                             eventDispatcher().process(frameClock().now());
                                         });
    }
    void record(const char* typeName)
    {
        cEventType* type = eventDispatcher().findType(typeName);
        ASSERT_NE(type, nullptr);
        type->addSink(&recorder_);
        recorded_.push_back(type);
    }
    // Runs xdotool on the test display and returns its exit code, which the callers assert is 0.
    int xdotool(const std::vector<std::string>& arguments)
    {
        const std::string program = findProgram("xdotool");
        EXPECT_FALSE(program.empty()) << "xdotool is installed by scripts/install-deps";
        return runProcess(program, arguments, {{"DISPLAY", g_xvfb->display()}}).exitCode;
    }

    // A second X connection to the same display, used to find and inspect the window and to act as
    // the drag source.
    cXPeer peer_{g_xvfb->display()};
    WindowHandle window_ = nullptr;
    ::Window native_ = 0;
    cRecorder recorder_;
    std::vector<cEventType*> recorded_;
};

TEST_F(X11InputTest, TypedKeysArriveWithTheirNamesAndQualifiers)
{
    record("Key.Down");
    // Eight key arguments give nine names: shift+a arrives as Shift and then A, and both carry the
    // Shift qualifier.
    ASSERT_EQ(xdotool({"key", "--window", std::to_string(native_), "Up", "apostrophe", "grave",
                       "backslash", "semicolon", "bracketleft", "shift+a", "KP_Add"}),
              0);
    ASSERT_TRUE(eventually([&] { return recorder_.names.size() >= 9; }));
    EXPECT_EQ(
        recorder_.names,
        (std::vector<std::string>{
            "Key.Down.Up(0x00000000)", "Key.Down.Quote(0x00000000)",
            "Key.Down.Backquote(0x00000000)", "Key.Down.Backslash(0x00000000)",
            "Key.Down.Semicolon(0x00000000)", "Key.Down.LSquare(0x00000000)",
            "Key.Down.Shift(0x00000001)", "Key.Down.A(0x00000001)", "Key.Down.Add(0x00000000)"}));
}

TEST_F(X11InputTest, AGrabHidesThePointerAndReportsDistancesFromTheGrabPoint)
{
    // The window sits at (50,50), so a move to (100,100) inside it puts the pointer at screen
    // (150,150).
    ASSERT_EQ(xdotool({"mousemove", "--window", std::to_string(native_), "100", "100"}), 0);
    cPoint start;
    ASSERT_TRUE(eventually(
        [&]
        {
            getCursorPos(&start);
            return start.x == 150 && start.y == 150;
        }));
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
    inputManager().grab();
    EXPECT_EQ(getCapture(), window_);
    type->addSink(&taker);
    // "--" keeps "-5" from being read as an option.
    ASSERT_EQ(xdotool({"mousemove_relative", "--", "12", "-5"}), 0);
    ASSERT_TRUE(eventually([&] { return taker.dx != 0 || taker.dy != 0; }));
    // A little longer: our own warp back to the grab point must not add anything.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    // The waiting pump runs here only for its 300 ms; the condition is time alone, so the result
    // is not checked.
    eventually([&] { return std::chrono::steady_clock::now() > until; });
    type->removeSink(&taker);
    EXPECT_EQ(taker.dx, 12);
    EXPECT_EQ(taker.dy, -5);
    cPoint now;
    getCursorPos(&now);
    EXPECT_EQ(now.x, 150);
    EXPECT_EQ(now.y, 150) << "the pointer stays at the grab point";
    inputManager().ungrab();
    EXPECT_EQ(getCapture(), nullptr);
}

TEST_F(X11InputTest, AnXdndDropRaisesDropFileEventsAndRefusesHostileNames)
{
    record("Drop.File");
    cRect rect;
    ASSERT_TRUE(getWindowRect(window_, &rect));
    // A name of 300 characters is accepted; one of 5000 is refused.
    const std::string longName = "file:///" + std::string(300, 'l') + ".txt";
    const std::string tooLong = "file:///" + std::string(5000, 'x') + ".txt";
    // The entries are separated by CRLF. Three of them raise events: %20 is decoded to a space,
    // and the 300-character .txt name comes out as Script. The broken escape, the %00, the
    // over-long name and the non-file URI raise none.
    const std::string list = "file:///tmp/Photo%20One.JPG\r\n" + longName +
                             "\r\nfile:///tmp/bad%2.txt\r\nfile:///tmp/nul%00.txt\r\n" + tooLong +
                             "\r\nhttp://example.invalid/x.png\r\nfile:///tmp/notes.doc\r\n";
    // The drop lands 20 and 30 pixels inside the window rectangle, which the events report as
    // their position. The drag pumps through the fixture's eventually until three names are
    // recorded.
    dragOnto(
        peer_, native_, rect.left + 20, rect.top + 30, list,
        [&](const auto& done) { return eventually(done); },
        [&] { return recorder_.names.size() >= 3; });
    EXPECT_EQ(recorder_.names,
              (std::vector<std::string>{"Drop.File.Image(\"/tmp/Photo One.JPG,20,30,0x00000000\")",
                                        "Drop.File.Script(\"/" + std::string(300, 'l') +
                                            ".txt,20,30,0x00000000\")",
                                        "Drop.File.Unknown(\"/tmp/notes.doc,20,30,0x00000000\")"}));
}

} // namespace
} // namespace qelt::testing
