// The window system on a real X display (Xvfb, started here): native windows and children,
// titles and styles seen from another X client, input from the display reaching the owning
// thread, close requests, dropped files, and a GTK message box that keeps its caller's queue
// pumped.
#include "platform/message_box.h"
#include "platform/system.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"
#include "tests/support/process.h"
#include "tests/support/eventually.h"
#include "tests/support/x_display_environment.h"
#include "tests/support/x_peer.h"
#include "tests/support/xdnd_source.h"
#include "tests/support/xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qelt::platform
{
namespace
{

// ---------------------------------------------------------------------------------------------
// What the procedures saw
// ---------------------------------------------------------------------------------------------

struct cSeen
{
    // One entry per message a procedure received: its four arguments, plus the thread that ran the
    // procedure so tests can check which thread a message reached.
    WindowHandle window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    std::thread::id thread;
};

// Guards g_seen, which owner threads append to while the test thread reads it through seen().
std::mutex g_lock;
std::vector<cSeen> g_seen;
// Set by the test thread just before messageBox and cleared after it returns, so the procedure
// counts only messages that ran while the box was up.
std::atomic<bool> g_insideBox{false};
// Counts WM_USER + 1 messages handled while g_insideBox was set; the message box test resets it
// first, because it is global.
std::atomic<int> g_handledInsideBox{0};

// The procedure of every window in these tests: it records each message under the lock before
// handing it to the default procedure, so even messages the default procedure acts on are seen.
intptr_t recordingProcedure(WindowHandle window, uint32_t message, uintptr_t wParam,
                            intptr_t lParam)
{
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_seen.push_back({window, message, wParam, lParam, std::this_thread::get_id()});
    }
    // WM_USER + 1 is what the message box test's helper thread posts to the caller's window.
    if (message == WM_USER + 1 && g_insideBox)
        ++g_handledInsideBox;
    return defaultWindowProcedure(window, message, wParam, lParam);
}

// Returns a copy of the matching entries, in arrival order, taken under the lock so the caller can
// inspect them without holding it; the key test relies on that order.
std::vector<cSeen> seen(WindowHandle window, uint32_t message)
{
    std::lock_guard<std::mutex> guard(g_lock);
    std::vector<cSeen> matching;
    for (const cSeen& s : g_seen)
    {
        if (s.window == window && s.message == message)
            matching.push_back(s);
    }
    return matching;
}

// Takes the calling thread's messages while waiting for something the display does; false when
// it never happens (a generous limit, so a missing event fails instead of hanging).
bool eventually(const std::function<bool()>& done)
{
    // Between checks, the pump waits up to 10 ms for a message, then drains and dispatches every
    // queued message of the calling thread, so windows made on the test thread get their messages
    // while it waits.
    return qelt::testing::eventually(done, std::chrono::seconds(20),
                                     []
                                     {
                                         waitMessageFor(std::chrono::milliseconds(10));
                                         cMessage message;
                                         while (peekMessage(&message, nullptr, 0, 0, PM_REMOVE))
                                         {
                                             translateMessage(message);
                                             dispatchMessage(message);
                                         }
                                     });
}

// Registered in SetUp with recordingProcedure; every window the tests create uses it.
const char* const kClass = "qelt X11 Test";

class X11WindowTest : public ::testing::Test
{
  protected:
    // Skips the whole test when no display could be started, and requires the x11 backend before
    // registering the class.
    void SetUp() override
    {
        if (!testing::programDisplay()->available())
            GTEST_SKIP() << testing::programDisplay()->why();
        ASSERT_STREQ(windowSystemName(), "x11");
        registerWindowClass({kClass, CS_OWNDC, recordingProcedure, loadCursor(IDC_ARROW), 1});
        ASSERT_NE(peer_.display(), nullptr);
    }
    // Destroys only this process's top-level windows, then empties the test thread's queue without
    // dispatching, so nothing left over reaches the next test.
    void TearDown() override
    {
        for (WindowHandle window : getTopLevelWindows())
        {
            if (isOwnWindow(window))
                destroyWindow(window);
        }
        cMessage message;
        while (peekMessage(&message, nullptr, 0, 0, PM_REMOVE))
            validateWindow(message.window);
    }

    // Makes a visible overlapped window on the calling thread; that thread must pump (eventually
    // does) for the window to get its messages.
    static WindowHandle createTopLevel(const std::string& title, int width, int height)
    {
        cCreateWindow params;
        params.className = kClass;
        params.title = title;
        params.style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_VISIBLE;
        params.width = width;
        params.height = height;
        return createWindow(params);
    }

    // A thread that makes a top-level window and takes its messages until a close request or a
    // quit message; window is set before it returns.
    static std::thread startOwner(const std::string& title, int width, int height,
                                  WindowHandle& window)
    {
        // Shared with the thread, which may still be inside set_value when the window comes back.
        auto made = std::make_shared<std::promise<WindowHandle>>();
        // Taken before the thread starts, so set_value can never come before a future exists.
        std::future<WindowHandle> handle = made->get_future();
        // Publishes the handle before entering the loop. The loop ends when getMessage returns
        // zero or less, which happens after a quit message.
        std::thread owner(
            [made, title, width, height]
            {
                made->set_value(createTopLevel(title, width, height));
                cMessage message;
                while (getMessage(&message, nullptr, 0, 0) > 0)
                {
                    translateMessage(message);
                    dispatchMessage(message);
                    // Checked after dispatch, so the recording procedure has already seen WM_CLOSE
                    // when the thread asks to quit.
                    if (message.message == WM_CLOSE)
                        postQuitMessage(0);
                }
            });
        // Blocks until the owner thread has made the window; the handle is valid on return.
        window = handle.get();
        return owner;
    }

    // A separate connection to the same display, through which the tests see the windows as
    // another X client does.
    testing::cXPeer peer_{testing::programDisplay()->display()};
};

// ---------------------------------------------------------------------------------------------
// Windows on the display
// ---------------------------------------------------------------------------------------------

TEST_F(X11WindowTest, WindowsAreRealWithTheirTitleSizeStyleAndChildren)
{
    WindowHandle window = createTopLevel("qelt Viewer", 800, 600);
    ASSERT_NE(window, nullptr);
    ::Window native = 0;
    // Waits until a top-level with the title exists and is mapped viewable, and keeps its native
    // id for the checks below.
    ASSERT_TRUE(eventually(
        [&]
        {
            native = peer_.findTopLevel("qelt Viewer");
            return native != 0 && peer_.attributes(native).map_state == IsViewable;
        }));
    EXPECT_EQ(nativeWindow(window), native) << "the renderer draws into this one";
    EXPECT_NE(nativeDisplay(), nullptr);
    XWindowAttributes attributes = peer_.attributes(native);
    EXPECT_EQ(attributes.width, 800);
    EXPECT_EQ(attributes.height, 600);

    // The engine's view: a child made by another thread is a native child window.
    std::promise<WindowHandle> made;
    // The child is made on its own thread with the top-level as parent; its loop ends on the
    // WM_QUIT posted near the end of the test.
    std::thread view(
        [&]
        {
            cCreateWindow params;
            params.className = kClass;
            params.parent = window;
            params.style = WS_CHILD | WS_VISIBLE;
            params.width = 800;
            params.height = 600;
            made.set_value(createWindow(params));
            cMessage message;
            while (getMessage(&message, nullptr, 0, 0) > 0)
                dispatchMessage(message);
        });
    std::future<WindowHandle> child = made.get_future();
    // Waits through eventually rather than child.get(), so the test thread keeps pumping its own
    // queue while the other thread creates the child.
    ASSERT_TRUE(eventually(
        [&] { return child.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    const WindowHandle viewWindow = child.get();
    ASSERT_NE(viewWindow, nullptr);
    // Exactly one native child: the view's own window.
    EXPECT_EQ(peer_.children(native), std::vector<::Window>{nativeWindow(viewWindow)});

    // The statistics line goes into the title.
    ASSERT_TRUE(setWindowText(window, "f/s:60.00 MT/s:0.100  12"));
    EXPECT_TRUE(eventually([&] { return peer_.name(native) == "f/s:60.00 MT/s:0.100  12"; }));

    // Fullscreen: a popup covering the screen.
    const cPoint screen = screenSize();
    // The size of the started display's screen.
    EXPECT_EQ(screen.x, 1280);
    EXPECT_EQ(screen.y, 1024);
    setWindowStyle(window, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
    moveWindow(window, 0, 0, screen.x, screen.y, true);
    // Only the width is waited for; the height is then checked once, after the same change.
    EXPECT_TRUE(eventually([&] { return peer_.attributes(native).width == 1280; }));
    EXPECT_EQ(peer_.attributes(native).height, 1024);

    // Ends the view thread's loop; the check below waits for its window to leave the display.
    postThreadMessage(view.get_id(), WM_QUIT, 0, 0);
    view.join();
    EXPECT_TRUE(eventually([&] { return peer_.children(native).empty(); }))
        << "the view's window went with its thread";
}

TEST_F(X11WindowTest, KeysClicksAndCloseRequestsReachTheOwningThread)
{
    WindowHandle window = nullptr;
    // The window lives on the owner thread, so input from the display must reach that thread, not
    // the test thread.
    std::thread owner = startOwner("qelt Input", 400, 300, window);
    ASSERT_NE(window, nullptr);
    ::Window native = 0;
    ASSERT_TRUE(eventually(
        [&]
        {
            native = peer_.findTopLevel("qelt Input");
            return native != 0 && peer_.attributes(native).map_state == IsViewable;
        }));
    // Gives the window the keyboard, so the keys xdotool sends next go to it.
    setFocus(window);

    const std::string xdotool = testing::findProgram("xdotool");
    ASSERT_FALSE(xdotool.empty()) << "xdotool is installed by scripts/install-deps";
    // xdotool runs as a separate process and must be pointed at the test display.
    const testing::EnvironmentChanges display{{"DISPLAY", testing::programDisplay()->display()}};
    ASSERT_EQ(testing::runProcess(xdotool, {"key", "F5", "a"}, display).exitCode, 0);
    // Moves the pointer to (30, 40) inside the native window, then presses and releases button 1.
    ASSERT_EQ(testing::runProcess(
                  xdotool,
                  {"mousemove", "--window", std::to_string(native), "30", "40", "click", "1"},
                  display)
                  .exitCode,
              0);

    // Button up is the last event sent, so once it is seen the keys and the button down have been
    // recorded too.
    ASSERT_TRUE(eventually([&] { return !seen(window, WM_LBUTTONUP).empty(); }));
    std::vector<cSeen> keys = seen(window, WM_KEYDOWN);
    // F5 then a: the key-down carries the upper-case key code 'A', while the single WM_CHAR
    // carries the typed 'a'; F5 gives no character.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].wParam, VK_F5);
    EXPECT_EQ(keys[1].wParam, uintptr_t('A'));
    EXPECT_EQ(keys[0].thread, owner.get_id());
    std::vector<cSeen> characters = seen(window, WM_CHAR);
    ASSERT_EQ(characters.size(), 1u);
    EXPECT_EQ(characters[0].wParam, uintptr_t('a'));
    std::vector<cSeen> clicks = seen(window, WM_LBUTTONDOWN);
    ASSERT_EQ(clicks.size(), 1u);
    // The click's lParam packs x in its low word and y in its high word, read as signed values.
    EXPECT_EQ(signedLowWord(clicks[0].lParam), 30);
    EXPECT_EQ(signedHighWord(clicks[0].lParam), 40);
    EXPECT_EQ(clicks[0].thread, owner.get_id());

    // The window manager's close button.
    peer_.closeBox(native);
    owner.join();
    EXPECT_EQ(seen(window, WM_CLOSE).size(), 1u);
    EXPECT_FALSE(isWindow(window));
    // The native window goes away through another display connection: wait for it.
    EXPECT_TRUE(eventually([&] { return peer_.findTopLevel("qelt Input") == 0; }));
}

// Activated by the window manager (a click on its title bar) while the pointer is elsewhere, the
// window takes the keyboard: it says it wants input and takes the focus when asked to.
TEST_F(X11WindowTest, AWindowTheWindowManagerActivatesTakesTheKeysWithThePointerOutside)
{
    WindowHandle window = nullptr;
    std::thread owner = startOwner("qelt Focus", 300, 200, window);
    ASSERT_NE(window, nullptr);
    Display* d = peer_.display();
    ::Window native = 0;
    ASSERT_TRUE(eventually(
        [&]
        {
            native = peer_.findTopLevel("qelt Focus");
            return native != 0 && peer_.attributes(native).map_state == IsViewable;
        }));
    // Without an input hint set to True, a window manager may never give the window the focus.
    XWMHints* hints = XGetWMHints(d, native);
    ASSERT_NE(hints, nullptr) << "no input hint: a window manager may never give it the focus";
    EXPECT_TRUE((hints->flags & InputHint) != 0 && hints->input == True);
    XFree(hints);
    Atom* protocols = nullptr;
    int count = 0;
    ASSERT_TRUE(XGetWMProtocols(d, native, &protocols, &count));
    const Atom takeFocus = XInternAtom(d, "WM_TAKE_FOCUS", False);
    EXPECT_NE(std::find(protocols, protocols + count, takeFocus), protocols + count);
    XFree(protocols);

    // Another client's window has the keyboard, and the pointer is far from ours.
    const ::Window other = XCreateSimpleWindow(d, DefaultRootWindow(d), 600, 600, 100, 100, 0, 0, 0);
    XMapWindow(d, other);
    XSync(d, False);
    ASSERT_TRUE(eventually([&] { return peer_.attributes(other).map_state == IsViewable; }));
    XSetInputFocus(d, other, RevertToParent, CurrentTime);
    XSync(d, False);
    const std::string xdotool = testing::findProgram("xdotool");
    ASSERT_FALSE(xdotool.empty()) << "xdotool is installed by scripts/install-deps";
    const testing::EnvironmentChanges display{{"DISPLAY", testing::programDisplay()->display()}};
    // Puts the pointer near the far corner of the 1280 x 1024 screen, away from both windows.
    ASSERT_EQ(testing::runProcess(xdotool, {"mousemove", "1200", "1000"}, display).exitCode, 0);

    // The window manager asks ours to take the focus.
    peer_.clientMessage(native, "WM_PROTOCOLS", static_cast<long>(takeFocus), CurrentTime);
    EXPECT_TRUE(eventually(
        [&]
        {
            ::Window focus = 0;
            int revert = 0;
            XGetInputFocus(d, &focus, &revert);
            return focus == native;
        }));
    // With the focus on our window and the pointer outside it, key b must arrive as a key-down of
    // 'B'.
    ASSERT_EQ(testing::runProcess(xdotool, {"key", "b"}, display).exitCode, 0);
    EXPECT_TRUE(eventually(
        [&]
        {
            for (const cSeen& key : seen(window, WM_KEYDOWN))
                if (key.wParam == uintptr_t('B'))
                    return true;
            return false;
        }))
        << "the key went elsewhere";

    // Removes the peer's window, then ends the owner thread through its queue.
    XDestroyWindow(d, other);
    XSync(d, False);
    postThreadMessage(owner.get_id(), WM_QUIT, 0, 0);
    owner.join();
}

TEST_F(X11WindowTest, FilesDraggedOntoAWindowThatAcceptsThemArriveAsADrop)
{
    WindowHandle window = createTopLevel("qelt Drop", 400, 300);
    // Turns on file drops after creation.
    setWindowExStyle(window, WS_EX_ACCEPTFILES);
    ::Window native = 0;
    ASSERT_TRUE(eventually(
        [&]
        {
            native = peer_.findTopLevel("qelt Drop");
            return native != 0 && peer_.attributes(native).map_state == IsViewable;
        }));
    cRect rect;
    // The drop lands 20, 30 from the window's top-left corner, and dropPoint must report exactly
    // that offset.
    ASSERT_TRUE(getWindowRect(window, &rect));

    // A URI list with CRLF after each entry; %20 must become a space, and the host part of the
    // second entry is dropped from its path.
    const std::string list = "file:///tmp/scene%20one.arc\r\nfile://host/tmp/two.arc\r\n";
    // dragOnto waits through eventually, so the test thread keeps pumping while the drag protocol
    // runs, and stops once a WM_DROPFILES has been recorded.
    EXPECT_TRUE(dragOnto(
        peer_, native, rect.left + 20, rect.top + 30, list,
        [&](const std::function<bool()>& done) { return eventually(done); },
        [&] { return !seen(window, WM_DROPFILES).empty(); }))
        << "the window did not accept the drop";
    std::vector<cSeen> drops = seen(window, WM_DROPFILES);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(droppedFiles(drops[0].wParam),
              (std::vector<std::string>{"/tmp/scene one.arc", "/tmp/two.arc"}));
    cPoint point;
    ASSERT_TRUE(dropPoint(drops[0].wParam, &point));
    EXPECT_EQ(point.x, 20);
    EXPECT_EQ(point.y, 30);
    // Releases the drop that WM_DROPFILES handed over.
    finishDrop(drops[0].wParam);
}

TEST_F(X11WindowTest, AMessageBoxIsADialogWhileTheCallersQueueKeepsRunning)
{
    // The host window lives on the test thread, which is also the thread that calls messageBox.
    WindowHandle window = createTopLevel("qelt Host", 400, 300);
    g_handledInsideBox = 0;
    const std::string xdotool = testing::findProgram("xdotool");
    ASSERT_FALSE(xdotool.empty());

    // Another thread finds the dialog, posts to the caller's window while the box is up, and
    // answers the box from the keyboard once that message has run.
    std::atomic<bool> sawDialog{false};
    // Uses its own peer connection, polls every 20 ms for the dialog, and has one 20 s deadline
    // for both of its waits.
    std::thread user(
        [&]
        {
            testing::cXPeer peer(testing::programDisplay()->display());
            ::Window dialog = 0;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while ((dialog = peer.findTopLevel("qelt Question")) == 0 &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            sawDialog = dialog != 0;
            // If the box pumps the caller's queue, this message is handled while messageBox has
            // not returned.
            postMessage(window, WM_USER + 1, 0, 0);
            while (g_handledInsideBox == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Answers only after the posted message ran, so the count below can show the queue was
            // pumped while the box was up.
            testing::runProcess(xdotool,
                                {"windowfocus", "--sync", std::to_string(dialog), "key", "Return"},
                                {{"DISPLAY", testing::programDisplay()->display()}});
        });

    // Set before the call, so only messages handled while the box is up are counted.
    g_insideBox = true;
    const MessageBoxAnswer answer = messageBox("qelt Question", "Overwrite the viewer?",
                                               MessageBoxButtons::YesNo, MessageBoxIcon::Warning);
    g_insideBox = false;
    user.join();

    EXPECT_TRUE(sawDialog);
    // Exactly one: the helper posts a single WM_USER + 1.
    EXPECT_EQ(g_handledInsideBox, 1) << "the caller's queue ran while the box was up";
    EXPECT_EQ(answer, MessageBoxAnswer::Yes) << "Return takes the default button";
    // The native window goes away through another display connection: wait for it.
    EXPECT_TRUE(eventually([&] { return peer_.findTopLevel("qelt Question") == 0; }));
}

} // namespace
} // namespace qelt::platform
