// The window system without a display: queues across threads, sending, subclassing, quitting,
// painting, focus, injected input, window operations, refused input and modal message boxes.
#include "platform/message_box.h"
#include "platform/system.h"
#include "platform/window/choice_dialog.h"
#include "platform/window/input.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qelt::platform
{
namespace
{

// These tests drive virtual windows, whatever display the test command has; the backend is
// chosen on first use, after this.
const bool g_headless = setEnvironment("QELT_WINDOW_SYSTEM", std::string("headless"));

// ---------------------------------------------------------------------------------------------
// What the procedures saw
// ---------------------------------------------------------------------------------------------

struct cSeen
{
    // Which procedure recorded the call.
    std::string who; // which procedure
    // The window the message was handed to.
    WindowHandle window;
    // The message number as the procedure got it.
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    // The thread the procedure ran on, so tests can check where a message was handled.
    std::thread::id thread;
};

// Procedures run on the main thread and on cWindowThread threads, so every access to g_seen holds
// this lock.
std::mutex g_seenLock;
// Records in the order the calls happened, across all threads, until forget clears them.
std::vector<cSeen> g_seen;

void forget()
{
    // Clears the record under the lock, so later checks see only what came after this point.
    std::lock_guard<std::mutex> guard(g_seenLock);
    g_seen.clear();
}

void record(const char* who, WindowHandle window, uint32_t message, uintptr_t wParam,
            intptr_t lParam)
{
    std::lock_guard<std::mutex> guard(g_seenLock);
    // Stores the calling thread's id with the message, which is how the tests tell where a
    // procedure ran.
    g_seen.push_back({who, window, message, wParam, lParam, std::this_thread::get_id()});
}

std::vector<cSeen> seen(uint32_t message)
{
    // Copies the matching records out under the lock, so callers can look at them without holding
    // it.
    std::lock_guard<std::mutex> guard(g_seenLock);
    std::vector<cSeen> matching;
    for (const cSeen& s : g_seen)
    {
        if (s.message == message)
            matching.push_back(s);
    }
    return matching;
}

// All messages handed to one window, in the order they arrived.
std::vector<uint32_t> seenMessages(WindowHandle window)
{
    std::lock_guard<std::mutex> guard(g_seenLock);
    std::vector<uint32_t> messages;
    for (const cSeen& s : g_seen)
    {
        if (s.window == window)
            messages.push_back(s.message);
    }
    return messages;
}

// Records everything; WM_USER+7 answers its wParam doubled; WM_DESTROY ends the thread's loop.
intptr_t recordingProcedure(WindowHandle window, uint32_t message, uintptr_t wParam,
                            intptr_t lParam)
{
    // Recording comes first, so messages answered here are recorded too.
    record("base", window, message, wParam, lParam);
    // Doubling gives tests an answer to check: sending 21 returns 42.
    if (message == WM_USER + 7)
        return static_cast<intptr_t>(wParam * 2);
    // The quit goes to the thread running the procedure, so destroying a cWindowThread's window
    // also ends that thread's loop.
    if (message == WM_DESTROY)
        postQuitMessage(0);
    return defaultWindowProcedure(window, message, wParam, lParam);
}

// The class that SetUp registers and create uses.
const char* const kClass = "qelt Test";

// Every test starts with an empty queue on the main thread and a registered class, and leaves
// no window behind.
class WindowTest : public ::testing::Test
{
  protected:
    // The class registration is repeated for every test; a name already registered is refused, as
    // the refused-input test shows, so from the second test on the call returns false, the first
    // registration stays, and the result is ignored.
    void SetUp() override
    {
        ASSERT_STREQ(windowSystemName(), "headless");
        registerWindowClass({kClass, 0, recordingProcedure, nullptr, 0});
        // Messages left over from earlier tests are removed before the record is cleared.
        drain();
        forget();
    }
    void TearDown() override
    {
        // Only this thread's windows are destroyed here; another thread's windows cannot be
        // destroyed from this one.
        for (WindowHandle window : getTopLevelWindows())
        {
            if (isOwnWindow(window))
                destroyWindow(window);
        }
        // Destroying queues messages, which are dropped; focus and capture are cleared so the next
        // test starts without them.
        drain();
        setFocus(nullptr);
        releaseCapture();
    }

    // Removes queued messages without dispatching them; a paint request stays until validated, so
    // without validating each WM_PAINT this loop would not end.
    static void drain()
    {
        cMessage message;
        while (peekMessage(&message, nullptr, 0, 0, PM_REMOVE))
        {
            if (message.message == WM_PAINT)
                validateWindow(message.window);
        }
    }

    // Every window starts at (10, 20) with a size of 300 by 200; WS_CHILD is added exactly when a
    // parent is given.
    static WindowHandle create(const std::string& title = "w", WindowHandle parent = nullptr,
                               uint32_t style = 0)
    {
        cCreateWindow params;
        params.className = kClass;
        params.title = title;
        params.parent = parent;
        params.style = style | (parent != nullptr ? WS_CHILD : 0u);
        params.x = 10;
        params.y = 20;
        params.width = 300;
        params.height = 200;
        return createWindow(params);
    }

    // Takes what is queued without waiting, dispatching each message.
    static std::vector<cMessage> pump()
    {
        // Stops at WM_QUIT without dispatching it; the quit is still returned among the taken
        // messages and anything after it stays queued.
        std::vector<cMessage> taken;
        cMessage message;
        while (peekMessage(&message, nullptr, 0, 0, PM_REMOVE))
        {
            taken.push_back(message);
            if (message.message == WM_QUIT)
                break;
            translateMessage(message);
            dispatchMessage(message);
        }
        return taken;
    }
};

// A window owned by a thread of its own, running an ordinary message loop until WM_QUIT.
class cWindowThread
{
  public:
    // The window is made on the new thread and its handle comes back through the promise.
    explicit cWindowThread(WindowHandle parent = nullptr)
    {
        std::promise<WindowHandle> created;
        std::future<WindowHandle> future = created.get_future();
        // Capturing created by reference is sound because the constructor waits for the future
        // before returning, and set_value is the thread's last use of it.
        thread_ = std::thread(
            [this, parent, &created]
            {
                cCreateWindow params;
                params.className = kClass;
                params.title = "thread";
                params.parent = parent;
                // A child is made visible; a top-level window stays hidden.
                params.style = parent != nullptr ? WS_CHILD | WS_VISIBLE : 0;
                params.width = 100;
                params.height = 50;
                created.set_value(createWindow(params));
                cMessage message;
                // getMessage returns 0 for WM_QUIT and -1 on error, so both end the loop.
                while (getMessage(&message, nullptr, 0, 0) > 0)
                {
                    translateMessage(message);
                    dispatchMessage(message);
                }
            });
        // get_id is taken from the running std::thread object, so it is the new thread's id.
        id_ = thread_.get_id();
        // A child tells its parent while it is created, so the parent's thread (this one) keeps
        // taking messages meanwhile, as a program's message loop would.
        while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        {
            cMessage message;
            while (peekMessage(&message, nullptr, 0, 0, PM_REMOVE))
                dispatchMessage(message);
            // The bounded wait lets the future be checked again at least every 5 ms.
            waitMessageFor(std::chrono::milliseconds(5));
        }
        // The future is ready here, so get returns at once.
        window_ = future.get();
    }
    // Destruction ends the thread, taking its windows with it.
    ~cWindowThread() { stop(); }

    // The quit goes to the thread's queue and ends its loop; the joinable check makes a second
    // stop, as from the destructor after an explicit one, do nothing.
    void stop()
    {
        if (thread_.joinable())
        {
            postThreadMessage(id_, WM_QUIT, 0, 0);
            thread_.join();
        }
    }

    // Null if createWindow refused the window.
    WindowHandle window() const { return window_; }
    std::thread::id id() const { return id_; }

  private:
    std::thread thread_;
    std::thread::id id_;
    WindowHandle window_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Queues across threads
// ---------------------------------------------------------------------------------------------

TEST_F(WindowTest, MessagesPostedFromManyThreadsRunOnTheOwnerInOrderPerPoster)
{
    // One owner thread, four posting threads, 50 posts each; wParam is the poster's index and
    // lParam its count.
    cWindowThread owner;
    ASSERT_NE(owner.window(), nullptr);
    constexpr int kPosters = 4;
    constexpr int kEach = 50;
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p)
    {
        posters.emplace_back(
            [&, p]
            {
                // A failed ASSERT here returns only from this poster's lambda, not from the test.
                for (int i = 0; i < kEach; ++i)
                    ASSERT_TRUE(postMessage(owner.window(), WM_USER + 1, p, i));
            });
    }
    for (std::thread& poster : posters)
        poster.join();
    // Sent after every post, so it runs after them.
    ASSERT_EQ(sendMessage(owner.window(), WM_USER + 7, 21, 0), 42);
    // Joining the owner makes all its records final before they are read.
    owner.stop();

    std::vector<cSeen> got = seen(WM_USER + 1);
    ASSERT_EQ(got.size(), size_t(kPosters * kEach));
    // next[p] is the count expected next from poster p; each record must match it, so every
    // poster's posts arrive in the order it made them, however they interleave with the others.
    std::vector<intptr_t> next(kPosters, 0);
    for (const cSeen& s : got)
    {
        EXPECT_EQ(s.thread, owner.id());
        EXPECT_EQ(s.lParam, next[s.wParam]++) << "poster " << s.wParam << " out of order";
    }
}

TEST_F(WindowTest, SendWaitsForTheOwnerAndRunsWhatTheOwnerSendsBack)
{
    WindowHandle mine = create("main");
    cWindowThread owner;
    // The owner's procedure answers WM_USER+7 itself; here its window is subclassed so that it
    // first sends to the main thread's window, which can only run while the main thread waits.
    static WindowHandle s_back;
    // Static so that the captureless lambda below can reach them and still convert to a plain
    // WindowProcedure.
    static WindowProcedure s_previous;
    s_back = mine;
    s_previous =
        setWindowProcedure(owner.window(),
                           [](WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) -> intptr_t
                           {
                               if (m == WM_USER + 7)
                               {
                                   record("owner", w, m, wp, lp);
                                   // The main thread is blocked in the sendMessage below; this
                                   // nested send can only complete if a waiting sender handles
                                   // sends to its own windows meanwhile.
                                   const intptr_t back = sendMessage(s_back, WM_USER + 7, wp, 0);
                                   return back + 1;
                               }
                               // Every other message goes on to the procedure that was replaced.
                               return callWindowProcedure(s_previous, w, m, wp, lp);
                           });
    ASSERT_NE(s_previous, nullptr);

    // 5 reaches the main window's procedure, which doubles it to 10, and the hook adds 1: 11.
    EXPECT_EQ(sendMessage(owner.window(), WM_USER + 7, 5, 0), 11);
    std::vector<cSeen> got = seen(WM_USER + 7);
    // Two records only: the owner's base procedure never sees WM_USER+7, because the hook answers
    // it first.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].who, "owner");
    EXPECT_EQ(got[0].thread, owner.id());
    EXPECT_EQ(got[1].window, mine);
    EXPECT_EQ(got[1].thread, std::this_thread::get_id());
}

TEST_F(WindowTest, AThreadThatEndsTakesItsWindowsAndSendsToThemAnswerZero)
{
    WindowHandle gone = nullptr;
    {
        // Leaving this block stops the thread, and its window ends with it.
        cWindowThread owner;
        gone = owner.window();
        ASSERT_TRUE(isWindow(gone));
        // The window belongs to the other thread, not to this one.
        EXPECT_FALSE(isOwnWindow(gone));
    }
    EXPECT_FALSE(isWindow(gone));
    // A send to a window that is gone answers 0, and a post to it is refused.
    EXPECT_EQ(sendMessage(gone, WM_USER + 7, 5, 0), 0);
    EXPECT_FALSE(postMessage(gone, WM_USER, 0, 0));
}

// ---------------------------------------------------------------------------------------------
// Subclassing and quitting
// ---------------------------------------------------------------------------------------------

WindowProcedure g_beforeInner = nullptr;
// What each hook chains to: the procedure that setWindowProcedure returned when the hook was
// installed.
WindowProcedure g_beforeOuter = nullptr;

intptr_t innerHook(WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    // Records, then passes everything on unchanged.
    record("inner", w, m, wp, lp);
    return callWindowProcedure(g_beforeInner, w, m, wp, lp);
}

// Swallows WM_USER+2; passes everything else on.
intptr_t outerHook(WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    // Recorded before the check, so the swallowed message appears once, as "outer".
    record("outer", w, m, wp, lp);
    if (m == WM_USER + 2)
        return 99;
    return callWindowProcedure(g_beforeOuter, w, m, wp, lp);
}

TEST_F(WindowTest, SubclassingRunsTheNewestProcedureFirstAndRestoringUndoesIt)
{
    WindowHandle window = create();
    // The first replacement returns the class's own procedure.
    g_beforeInner = setWindowProcedure(window, innerHook);
    EXPECT_EQ(g_beforeInner, &recordingProcedure);
    g_beforeOuter = setWindowProcedure(window, outerHook);
    EXPECT_EQ(g_beforeOuter, &innerHook);

    // outer, then inner, then base, which doubles 4 to 8.
    EXPECT_EQ(sendMessage(window, WM_USER + 7, 4, 0), 8);
    // outer answers 99 itself, so inner and base never see this message.
    EXPECT_EQ(sendMessage(window, WM_USER + 2, 0, 0), 99);
    {
        std::lock_guard<std::mutex> guard(g_seenLock);
        std::vector<std::string> order;
        for (const cSeen& s : g_seen)
        {
            if (s.message == WM_USER + 7 || s.message == WM_USER + 2)
                order.push_back(s.who + ":" + std::to_string(s.message - WM_USER));
        }
        EXPECT_EQ(order, (std::vector<std::string>{"outer:7", "inner:7", "base:7", "outer:2"}));
    }

    // Putting back what the first replacement returned removes both hooks.
    EXPECT_EQ(setWindowProcedure(window, g_beforeInner), &outerHook);
    // The hooks reach the older procedures only through the values they stored, so putting the
    // class procedure back takes both out of the chain at once.
    EXPECT_EQ(getWindowProcedure(window), &recordingProcedure);
    // Refused: the call returns null and the procedure in force stays.
    EXPECT_EQ(setWindowProcedure(window, nullptr), nullptr) << "a null procedure is refused";
    EXPECT_EQ(getWindowProcedure(window), &recordingProcedure);
}

TEST_F(WindowTest, QuitEndsTheLoopAfterTheMessagesPostedBeforeIt)
{
    WindowHandle window = create();
    drain();
    postMessage(window, WM_USER + 1, 1, 0);
    // A message with no window goes to the thread's queue and keeps its place among the posted
    // ones.
    postMessage(nullptr, WM_USER + 1, 2, 0);
    // The quit is queued before message 3, yet 3 still comes first: the quit is taken only once no
    // posted message is left.
    postQuitMessage(7);
    postMessage(window, WM_USER + 1, 3, 0);

    std::vector<uintptr_t> order;
    cMessage message;
    int result = 0;
    while ((result = getMessage(&message, nullptr, 0, 0)) > 0)
    {
        order.push_back(message.wParam);
        dispatchMessage(message);
    }
    // getMessage returned 0 for the quit, leaving it in message with its code 7 as wParam.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 7u);
    // Posted messages come first, whenever they were posted; the quit is taken once.
    EXPECT_EQ(order, (std::vector<uintptr_t>{1, 2, 3}));
    EXPECT_FALSE(peekMessage(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowTest, PeekFiltersByWindowAndRangeAndCanLeaveTheMessage)
{
    WindowHandle a = create("a");
    WindowHandle b = create("b");
    drain();
    postMessage(a, WM_USER + 1, 1, 0);
    postMessage(b, WM_USER + 2, 2, 0);

    cMessage message;
    // PM_NOREMOVE leaves b's message queued.
    ASSERT_TRUE(peekMessage(&message, b, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(message.wParam, 2u);
    // Filtering by message range alone finds b's message and removes it.
    ASSERT_TRUE(peekMessage(&message, nullptr, WM_USER + 2, WM_USER + 2, PM_REMOVE));
    EXPECT_EQ(message.window, b);
    // b has nothing left, while a's message is still queued.
    EXPECT_FALSE(peekMessage(&message, b, 0, 0, PM_REMOVE));
    ASSERT_TRUE(peekMessage(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.window, a);
}

// ---------------------------------------------------------------------------------------------
// Painting
// ---------------------------------------------------------------------------------------------

TEST_F(WindowTest, PaintRequestsCoalesceComeLastAndLastUntilValidated)
{
    WindowHandle window = create();
    drain();
    // Three invalidations make one pending paint; the one erase request among them is kept.
    invalidateWindow(window, false);
    invalidateWindow(window, true);
    invalidateWindow(window, false);
    postMessage(window, WM_USER + 1, 0, 0);

    cMessage message;
    ASSERT_TRUE(peekMessage(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_USER + 1u) << "posted messages come before paint";
    ASSERT_TRUE(peekMessage(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_PAINT);
    ASSERT_TRUE(peekMessage(&message, nullptr, 0, 0, PM_REMOVE));
    // The same request comes back, because taking a paint does not validate the window.
    EXPECT_EQ(message.message, WM_PAINT) << "taking WM_PAINT does not validate";

    // The default handling erases (one erase was asked for) and validates: one paint in all.
    dispatchMessage(message);
    // Dispatching runs the default handling, which sends the erase and validates the window.
    EXPECT_FALSE(needsPaint(window));
    EXPECT_FALSE(peekMessage(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(seen(WM_PAINT).size(), 1u);
    EXPECT_EQ(seen(WM_ERASEBKGND).size(), 1u);

    // Without an erase request, nothing is erased.
    invalidateWindow(window, false);
    // updateWindow paints at once: the count rises with no message pump.
    EXPECT_TRUE(updateWindow(window));
    EXPECT_EQ(seen(WM_PAINT).size(), 2u);
    EXPECT_EQ(seen(WM_ERASEBKGND).size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Children, focus and activation
// ---------------------------------------------------------------------------------------------

TEST_F(WindowTest, AChildOfAnotherThreadTellsItsParentAndGoesWithIt)
{
    // The engine's case: the host's window on one thread, the view window on another.
    WindowHandle parent = create("host", nullptr, WS_VISIBLE);
    // The constructor keeps dispatching on this thread while the child is made, so the
    // WM_PARENTNOTIFY sent from the child's thread can run here.
    cWindowThread view(parent);
    WindowHandle child = view.window();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(getParent(child), parent);
    EXPECT_EQ(getChildren(parent), std::vector<WindowHandle>{child});

    std::vector<cSeen> notes = seen(WM_PARENTNOTIFY);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].window, parent);
    // wParam names the event, WM_CREATE, and lParam carries the child's handle.
    EXPECT_EQ(notes[0].wParam, WM_CREATE);
    EXPECT_EQ(notes[0].lParam, reinterpret_cast<intptr_t>(child));
    EXPECT_EQ(notes[0].thread, std::this_thread::get_id());

    cRect rect;
    ASSERT_TRUE(getWindowRect(child, &rect));
    // The child's rect is reported where its parent is, at (10, 20).
    EXPECT_EQ(rect.left, 10) << "a child sits inside its parent";
    EXPECT_EQ(rect.top, 20);

    // Destroying the parent also destroys its child: the parent's WM_DESTROY comes first, then the
    // child's, which runs on the child's own thread.
    ASSERT_TRUE(destroyWindow(parent));
    EXPECT_FALSE(isWindow(child));
    std::vector<cSeen> destroyed = seen(WM_DESTROY);
    ASSERT_EQ(destroyed.size(), 2u);
    EXPECT_EQ(destroyed[0].window, parent);
    EXPECT_EQ(destroyed[1].window, child);
    EXPECT_EQ(destroyed[1].thread, view.id()) << "the child is destroyed on its own thread";
}

TEST_F(WindowTest, FocusMovesWithKillAndSetFocusAndActivatesTheTopLevelWindow)
{
    WindowHandle first = create("first");
    WindowHandle second = create("second");
    WindowHandle child = create("child", second, WS_VISIBLE);
    // The record is cleared after the first focus change, so only the move below is counted.
    setFocus(first);
    forget();

    // setFocus returns the window that had the focus.
    EXPECT_EQ(setFocus(child), first);
    EXPECT_EQ(getFocus(), child);
    // Focusing a child activates its top-level window.
    EXPECT_EQ(getActiveWindow(), second);

    std::vector<cSeen> kill = seen(WM_KILLFOCUS);
    std::vector<cSeen> set = seen(WM_SETFOCUS);
    std::vector<cSeen> activate = seen(WM_ACTIVATE);
    ASSERT_EQ(kill.size(), 1u);
    ASSERT_EQ(set.size(), 1u);
    // Two activations: first is deactivated, then second is activated.
    ASSERT_EQ(activate.size(), 2u);
    EXPECT_EQ(kill[0].window, first);
    // The losing window is told who gains the focus, and the gaining one who lost it.
    EXPECT_EQ(kill[0].wParam, reinterpret_cast<uintptr_t>(child));
    EXPECT_EQ(set[0].window, child);
    EXPECT_EQ(set[0].wParam, reinterpret_cast<uintptr_t>(first));
    EXPECT_EQ(activate[0].window, first);
    EXPECT_EQ(activate[0].wParam, WA_INACTIVE);
    EXPECT_EQ(activate[1].window, second);
    EXPECT_EQ(activate[1].wParam, WA_ACTIVE);

    // The display taking the focus away reaches the window's own thread as messages.
    ASSERT_TRUE(deliverFocus(second, false));
    pump();
    EXPECT_EQ(getFocus(), nullptr);
    EXPECT_EQ(getActiveWindow(), nullptr);
    ASSERT_TRUE(deliverFocus(first, true));
    pump();
    EXPECT_EQ(getFocus(), first);
}

// ---------------------------------------------------------------------------------------------
// Injected input
// ---------------------------------------------------------------------------------------------

struct cKeyCase
{
    // The row's test name suffix.
    const char* name;
    // The virtual key sent with the key messages.
    uint32_t key;
    // The character expected from a key down, or 0 when none is expected.
    uint32_t character;
};

class KeyInput : public WindowTest, public ::testing::WithParamInterface<cKeyCase>
{
};

TEST_P(KeyInput, ArrivesAsKeyDownCharacterAndKeyUp)
{
    const cKeyCase& c = GetParam();
    WindowHandle window = create();
    drain();
    // The second down is a repeat: its lParam carries kKeyPreviouslyDown, and the up carries
    // kKeyReleased.
    ASSERT_TRUE(deliverKey(window, c.key, true, c.character));
    ASSERT_TRUE(deliverKey(window, c.key, true, c.character)); // held: a repeat
    ASSERT_TRUE(deliverKey(window, c.key, false));
    pump();

    std::vector<uint32_t> expected = {WM_KEYDOWN, WM_KEYDOWN, WM_KEYUP};
    // A key with a character gets a WM_CHAR after each of its downs.
    if (c.character != 0)
        expected = {WM_KEYDOWN, WM_CHAR, WM_KEYDOWN, WM_CHAR, WM_KEYUP};
    std::vector<uint32_t> got;
    for (uint32_t m : seenMessages(window))
    {
        if (m == WM_KEYDOWN || m == WM_KEYUP || m == WM_CHAR)
            got.push_back(m);
    }
    EXPECT_EQ(got, expected);
    std::vector<cSeen> downs = seen(WM_KEYDOWN);
    ASSERT_EQ(downs.size(), 2u);
    EXPECT_EQ(downs[0].wParam, c.key);
    EXPECT_EQ(downs[0].lParam & kKeyPreviouslyDown, 0);
    EXPECT_NE(downs[1].lParam & kKeyPreviouslyDown, 0);
    std::vector<cSeen> ups = seen(WM_KEYUP);
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_NE(ups[0].lParam & kKeyReleased, 0);
    for (const cSeen& s : seen(WM_CHAR))
        EXPECT_EQ(s.wParam, c.character);
}

// The 'A' key gives 'a' as its character; F2 and F5 give none.
INSTANTIATE_TEST_SUITE_P(Keys, KeyInput,
                         ::testing::Values(cKeyCase{"escape", VK_ESCAPE, 27},
                                           cKeyCase{"f2_has_no_character", VK_F2, 0},
                                           cKeyCase{"letter", 'A', 'a'}, cKeyCase{"f5", VK_F5, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, MouseMessagesCarryPositionButtonsAndGoToTheCapture)
{
    WindowHandle window = create("a");
    WindowHandle other = create("b"); // at the same place: (10, 20)
    moveWindow(other, 110, 20, 300, 200, false);
    drain();

    // Coordinates are in the window's client area; the pointer moves to the matching screen point.
    ASSERT_TRUE(deliverMouseButton(window, MouseButton::Left, true, 5, 6));
    pump();
    std::vector<cSeen> downs = seen(WM_LBUTTONDOWN);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(signedLowWord(downs[0].lParam), 5);
    EXPECT_EQ(signedHighWord(downs[0].lParam), 6);
    EXPECT_EQ(downs[0].wParam & MK_LBUTTON, MK_LBUTTON);
    std::vector<cSeen> cursor = seen(WM_SETCURSOR);
    ASSERT_EQ(cursor.size(), 1u);
    // The WM_SETCURSOR's high word names the mouse message that caused it.
    EXPECT_EQ(highWord(cursor[0].lParam), int(WM_LBUTTONDOWN));
    cPoint pointer;
    ASSERT_TRUE(getCursorPos(&pointer));
    // Window origin plus client point: 10 + 5 and 20 + 6 give (15, 26).
    EXPECT_EQ(pointer.x, 15);
    EXPECT_EQ(pointer.y, 26);

    // Captured: a move over window arrives at other, in other's coordinates (100 px right).
    EXPECT_EQ(setCapture(other), nullptr);
    ASSERT_TRUE(deliverMouseMove(window, 5, 6));
    ASSERT_TRUE(deliverMouseButton(window, MouseButton::Right, true, 5, 6));
    pump();
    std::vector<cSeen> moves = seen(WM_MOUSEMOVE);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].window, other);
    // Screen x 15 less other's left edge at 110 gives -95.
    EXPECT_EQ(signedLowWord(moves[0].lParam), -95);
    // The left button is still down from before, and the move's wParam says so.
    EXPECT_EQ(moves[0].wParam & (MK_LBUTTON | MK_RBUTTON), MK_LBUTTON);
    std::vector<cSeen> rights = seen(WM_RBUTTONDOWN);
    ASSERT_EQ(rights.size(), 1u);
    // After the right down, both buttons show as held.
    EXPECT_EQ(rights[0].wParam & (MK_LBUTTON | MK_RBUTTON), MK_LBUTTON | MK_RBUTTON);
    EXPECT_EQ(getCapture(), other);
    EXPECT_TRUE(releaseCapture());
    EXPECT_EQ(getCapture(), nullptr);
    // Releasing both buttons leaves no held button behind for later tests.
    deliverMouseButton(window, MouseButton::Left, false, 5, 6);
    deliverMouseButton(window, MouseButton::Right, false, 5, 6);
}

TEST_F(WindowTest, DroppedFilesAreReadThroughTheDropHandle)
{
    WindowHandle window = create();
    drain();
    ASSERT_TRUE(deliverFileDrop(window, {"/tmp/a.arc", "/tmp/b c.arc"}, 7, 8));
    // A drop with no files is refused and queues nothing.
    EXPECT_FALSE(deliverFileDrop(window, {}, 0, 0)) << "an empty drop is no drop";
    pump();
    std::vector<cSeen> drops = seen(WM_DROPFILES);
    ASSERT_EQ(drops.size(), 1u);
    // The WM_DROPFILES wParam is the handle the drop is read through.
    const uintptr_t drop = drops[0].wParam;
    EXPECT_EQ(droppedFiles(drop), (std::vector<std::string>{"/tmp/a.arc", "/tmp/b c.arc"}));
    cPoint point;
    ASSERT_TRUE(dropPoint(drop, &point));
    EXPECT_EQ(point.x, 7);
    EXPECT_EQ(point.y, 8);
    // After finishDrop the handle yields no files and no point.
    finishDrop(drop);
    EXPECT_TRUE(droppedFiles(drop).empty());
    EXPECT_FALSE(dropPoint(drop, &point));
}

TEST_F(WindowTest, DisplayGeometryReportsOnlyWhatChanged)
{
    WindowHandle window = create();
    drain();
    forget();
    // Matches the created geometry, so nothing is reported.
    ASSERT_TRUE(deliverGeometry(window, 10, 20, 300, 200)); // as it is: nothing
    // Only the size changed, so a WM_SIZE comes but no WM_MOVE.
    ASSERT_TRUE(deliverGeometry(window, 10, 20, 640, 480));
    // The close request comes as WM_CLOSE, which is handled by default.
    ASSERT_TRUE(deliverCloseRequest(window));
    pump();
    EXPECT_EQ(seen(WM_MOVE).size(), 0u);
    std::vector<cSeen> sizes = seen(WM_SIZE);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(lowWord(sizes[0].lParam), 640);
    EXPECT_EQ(highWord(sizes[0].lParam), 480);
    // WM_CLOSE's default handling destroyed the window.
    EXPECT_FALSE(isWindow(window));
    EXPECT_EQ(seen(WM_DESTROY).size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Window operations
// ---------------------------------------------------------------------------------------------

TEST_F(WindowTest, TitleGeometryStyleAndVisibility)
{
    WindowHandle window = create("qelt Viewer", nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    EXPECT_EQ(getWindowText(window), "qelt Viewer");
    EXPECT_EQ(getClassName(window), kClass);
    EXPECT_TRUE(isWindowVisible(window));
    // Shown top-level windows become active.
    EXPECT_EQ(getActiveWindow(), window) << "shown top-level windows are activated";
    ASSERT_TRUE(setWindowText(window, "f/s:60.00 MT/s:0.100  12"));
    EXPECT_EQ(getWindowText(window), "f/s:60.00 MT/s:0.100  12");

    ASSERT_TRUE(moveWindow(window, 0, 0, 800, 600, false));
    cRect rect;
    ASSERT_TRUE(getClientRect(window, &rect));
    // The client area is the whole window size here.
    EXPECT_EQ(rect.width(), 800);
    EXPECT_EQ(rect.height(), 600);
    std::vector<cSeen> sizes = seen(WM_SIZE);
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(lowWord(sizes.back().lParam), 800);

    // Windowed to fullscreen and back, as the engine switches.
    const cPoint screen = screenSize();
    EXPECT_GT(screen.x, 0);
    const uint32_t popup = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN;
    // setWindowStyle returns the style that was replaced.
    EXPECT_EQ(setWindowStyle(window, popup), WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ASSERT_TRUE(moveWindow(window, 0, 0, screen.x, screen.y, true));
    EXPECT_EQ(getWindowStyle(window), popup);
    // Topmost is kept in the extended style.
    EXPECT_TRUE(setTopmost(window, true));
    EXPECT_EQ(getWindowExStyle(window) & WS_EX_TOPMOST, WS_EX_TOPMOST);
    EXPECT_TRUE(setTopmost(window, false));
    EXPECT_EQ(getWindowExStyle(window) & WS_EX_TOPMOST, 0u);

    // The first hide returns true, since the window was shown; the second returns false, since it
    // already was hidden.
    EXPECT_TRUE(showWindow(window, SW_HIDE));
    EXPECT_FALSE(isWindowVisible(window));
    EXPECT_FALSE(showWindow(window, SW_HIDE));
    std::vector<cSeen> shown = seen(WM_SHOWWINDOW);
    // Two WM_SHOWWINDOW messages: one shows the window at creation, one hides it; the repeated
    // hide sends none.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].wParam, 1u);
    EXPECT_EQ(shown[1].wParam, 0u);

    EXPECT_EQ(nativeWindow(window), 0u) << "virtual windows have no native window";
    EXPECT_EQ(nativeDisplay(), nullptr);

    // setUserData returns the value it replaced, 0 at first.
    EXPECT_EQ(setUserData(window, 1234), 0);
    EXPECT_EQ(getUserData(window), 1234);
}

TEST_F(WindowTest, CursorRequestsAskTheParentFirstThenShowTheClassCursor)
{
    // Static so the captureless lambda can read it.
    static int s_parentAnswer = 0;
    registerWindowClass({"qelt Test Parent", 0,
                         [](WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) -> intptr_t
                         {
                             if (m == WM_SETCURSOR)
                                 return s_parentAnswer;
                             return defaultWindowProcedure(w, m, wp, lp);
                         },
                         nullptr, 0});
    // The child's class carries the hand cursor.
    registerWindowClass({"qelt Test Hand", 0, defaultWindowProcedure, loadCursor(IDC_HAND), 0});
    cCreateWindow params;
    params.className = "qelt Test Parent";
    WindowHandle parent = createWindow(params);
    params.className = "qelt Test Hand";
    params.parent = parent;
    params.style = WS_CHILD;
    WindowHandle child = createWindow(params);
    ASSERT_NE(child, nullptr);

    setCursor(loadCursor(IDC_WAIT));
    // Low word HTCLIENT, high word WM_MOUSEMOVE.
    const intptr_t hit = makeLParam(HTCLIENT, WM_MOUSEMOVE);
    s_parentAnswer = 1;
    // The parent answers 1, so the child's default handling stops there and the wait cursor stays.
    EXPECT_EQ(sendMessage(child, WM_SETCURSOR, reinterpret_cast<uintptr_t>(child), hit), 1);
    EXPECT_EQ(getCursor(), loadCursor(IDC_WAIT)) << "the parent handled it";
    s_parentAnswer = 0;
    // With the parent answering 0, the child's default handling sets its class cursor and answers
    // 1.
    EXPECT_EQ(sendMessage(child, WM_SETCURSOR, reinterpret_cast<uintptr_t>(child), hit), 1);
    EXPECT_EQ(getCursor(), loadCursor(IDC_HAND));

    // setCursor returns the cursor that was shown.
    EXPECT_EQ(setCursor(loadCursor(IDC_ARROW)), loadCursor(IDC_HAND));
    // An unknown cursor id gives null.
    EXPECT_EQ(loadCursor(12345), nullptr);
    // A show count from 0: each hide lowers it by one and each show raises it by one, and the new
    // count is returned.
    EXPECT_EQ(showCursor(false), -1);
    EXPECT_EQ(showCursor(false), -2);
    EXPECT_EQ(showCursor(true), -1);
    EXPECT_EQ(showCursor(true), 0);

    ASSERT_TRUE(setCursorPos(400, 300));
    cPoint pointer;
    ASSERT_TRUE(getCursorPos(&pointer));
    EXPECT_EQ(pointer.x, 400);
    EXPECT_EQ(pointer.y, 300);
    // Destroying the parent takes the child too; the classes are removed so later tests do not
    // find them registered.
    destroyWindow(parent);
    unregisterWindowClass("qelt Test Parent");
    unregisterWindowClass("qelt Test Hand");
}

// ---------------------------------------------------------------------------------------------
// Refused input
// ---------------------------------------------------------------------------------------------

TEST_F(WindowTest, BadHandlesAndRequestsAreRefusedSafely)
{
    // A handle that createWindow never returned.
    WindowHandle bogus = reinterpret_cast<WindowHandle>(uintptr_t(0xDEAD0));
    EXPECT_FALSE(isWindow(bogus));
    EXPECT_FALSE(postMessage(bogus, WM_USER, 0, 0));
    EXPECT_EQ(sendMessage(bogus, WM_USER + 7, 1, 0), 0);
    EXPECT_FALSE(setWindowText(bogus, "x"));
    EXPECT_EQ(getWindowText(bogus), "");
    EXPECT_FALSE(moveWindow(bogus, 0, 0, 1, 1, true));
    EXPECT_EQ(setWindowProcedure(bogus, recordingProcedure), nullptr);
    EXPECT_FALSE(destroyWindow(bogus));
    EXPECT_FALSE(deliverKey(bogus, VK_ESCAPE, true));
    EXPECT_EQ(setFocus(bogus), nullptr);
    cMessage message;
    // A filter on an unknown window makes getMessage return -1.
    EXPECT_EQ(getMessage(&message, bogus, 0, 0), -1);

    // kClass was registered in SetUp.
    EXPECT_FALSE(registerWindowClass({kClass, 0, recordingProcedure, nullptr, 0}))
        << "registered twice";
    // An empty name and a missing procedure are both refused.
    EXPECT_FALSE(registerWindowClass({"", 0, recordingProcedure, nullptr, 0}));
    EXPECT_FALSE(registerWindowClass({"qelt No Procedure", 0, nullptr, nullptr, 0}));

    cCreateWindow params;
    params.className = "qelt Unknown";
    EXPECT_EQ(createWindow(params), nullptr);
    params.className = kClass;
    params.style = WS_CHILD;
    // WS_CHILD without a parent is refused, and so is a parent that is not a window.
    EXPECT_EQ(createWindow(params), nullptr) << "a child needs a parent";
    params.style = 0;
    params.parent = bogus;
    EXPECT_EQ(createWindow(params), nullptr);

    // Another thread's window can be neither destroyed nor waited on from here.
    cWindowThread other;
    // From here, another thread's window can neither be destroyed nor used as a getMessage filter;
    // it lives on.
    EXPECT_FALSE(destroyWindow(other.window()));
    EXPECT_EQ(getMessage(&message, other.window(), 0, 0), -1);
    EXPECT_TRUE(isWindow(other.window()));
}

TEST_F(WindowTest, AQueueNobodyEmptiesStopsTakingMessages)
{
    WindowHandle window = create();
    drain();
    int posted = 0;
    // Posting stops when the queue is full, at 10000 messages.
    while (posted < 20000 && postMessage(window, WM_USER, 0, 0))
        ++posted;
    EXPECT_EQ(posted, 10000);
    // Thread messages go into the same full queue, so they are refused as well.
    EXPECT_FALSE(postMessage(nullptr, WM_USER, 0, 0));
    drain();
    // Once drain has emptied the queue, posts are taken again.
    EXPECT_TRUE(postMessage(window, WM_USER, 0, 0)) << "taking messages makes room again";
}

TEST_F(WindowTest, CreationCanBeRefusedByTheProcedure)
{
    registerWindowClass({"qelt Test Refuses", 0,
                         [](WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) -> intptr_t
                         {
                             if (m == WM_CREATE)
                             {
                                 // lParam points to the creation data, and createParam holds the
                                 // pointer given in params.
                                 auto* create = reinterpret_cast<const cCreateStruct*>(lp);
                                 // Answering -1 to WM_CREATE refuses the window, so it is made
                                 // only when a createParam is given.
                                 return create->createParam == nullptr ? -1 : 0;
                             }
                             return defaultWindowProcedure(w, m, wp, lp);
                         },
                         nullptr, 0});
    cCreateWindow params;
    params.className = "qelt Test Refuses";
    EXPECT_EQ(createWindow(params), nullptr);
    // The refused window was not kept.
    EXPECT_TRUE(getTopLevelWindows().empty());
    int data = 0;
    params.createParam = &data;
    WindowHandle window = createWindow(params);
    EXPECT_NE(window, nullptr);
    unregisterWindowClass("qelt Test Refuses");
}

// ---------------------------------------------------------------------------------------------
// Message boxes
// ---------------------------------------------------------------------------------------------

bool g_insideBox = false;
// Counts the WM_USER+1 and WM_PAINT messages handled while the box is up.
int g_handledInsideBox = 0;

TEST_F(WindowTest, AMessageBoxPumpsTheCallersQueueAndKeepsItsQuit)
{
    // Static so the captureless procedure and the test share the window.
    static WindowHandle s_window;
    registerWindowClass({"qelt Test Box", 0,
                         [](WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) -> intptr_t
                         {
                             if (g_insideBox && (m == WM_USER + 1 || m == WM_PAINT))
                                 ++g_handledInsideBox;
                             // A message handled during the box can queue more.
                             if (m == WM_USER + 1 && wp == 0)
                                 postMessage(w, WM_USER + 1, 1, 0);
                             return defaultWindowProcedure(w, m, wp, lp);
                         },
                         nullptr, 0});
    cCreateWindow params;
    params.className = "qelt Test Box";
    s_window = createWindow(params);
    g_handledInsideBox = 0;
    drain();

    postMessage(s_window, WM_USER + 1, 0, 0);
    invalidateWindow(s_window, false);
    // Queued before the box: a posted message, a paint request, and a quit with code 3.
    postQuitMessage(3);
    ::testing::internal::CaptureStderr();
    g_insideBox = true;
    // Without a display, the box writes "title: text" to stderr and answers OK.
    const MessageBoxAnswer answer =
        messageBox("Error", "No scene archive given to publish.", MessageBoxButtons::Ok);
    g_insideBox = false;
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(answer, MessageBoxAnswer::Ok);
    EXPECT_EQ(err, "Error: No scene archive given to publish.\n");
    // The posted message and the one it queued ran while the box was up; the quit came after
    // them and is kept for the caller, so the paint waits for the caller's loop.
    EXPECT_EQ(g_handledInsideBox, 2);
    cMessage message;
    // The first getMessage after the box returns the kept quit, with code 3.
    ASSERT_EQ(getMessage(&message, nullptr, 0, 0), 0);
    EXPECT_EQ(message.wParam, 3u);
    destroyWindow(s_window);
    unregisterWindowClass("qelt Test Box");
}

TEST_F(WindowTest, AChoiceDialogWithNobodyToAskTakesTheChoiceOffered)
{
    struct cCase
    {
        std::vector<std::string> choices;
        int offered;
        std::optional<int> answer;
    };
    // With no one to ask, the offered index is taken; an offer out of range gives 0, and an empty
    // list gives no answer.
    const cCase cases[] = {
        {{"mpeg4", "mjpeg", "rawvideo"}, 1, 1},
        {{"mpeg4", "mjpeg"}, 0, 0},
        {{"mpeg4"}, 7, 0},  // an offer beyond the list is the first
        {{"mpeg4"}, -1, 0}, // and so is one before it
        {{}, 0, std::nullopt}, // nothing to choose is no choice
    };
    for (const cCase& c : cases)
    {
        cChoiceDialogRequest request;
        request.title = "Video Compression";
        request.label = "Compressor:";
        request.choices = c.choices;
        request.chosen = c.offered;
        // The null owner means no window owns the dialog.
        EXPECT_EQ(choiceDialog(request, nullptr), c.answer) << c.choices.size() << " " << c.offered;
    }
}

TEST_F(WindowTest, MessageBoxesAreAnsweredFromTheScriptedListThenByDefault)
{
    // A process of its own, so the answer list is read fresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The words match the buttons without regard to case; the third box takes up "no" and still
    // answers OK, and the fourth finds the list used up and gets YesNo's default, Yes; in the
    // expected output, "two\n" shows one newline, not two.
    setEnvironment("QELT_MESSAGEBOX_ANSWERS", "no,YES,no");
    EXPECT_EXIT(
        {
            int code = 0;
            if (messageBox("Q", "one", MessageBoxButtons::YesNo) != MessageBoxAnswer::No)
                code |= 1;
            if (messageBox("Q", "two\n", MessageBoxButtons::YesNo) != MessageBoxAnswer::Yes)
                code |= 2;
            // An OK box takes a word too, and answers OK whatever it says.
            if (messageBox("Info", "three", MessageBoxButtons::Ok) != MessageBoxAnswer::Ok)
                code |= 4;
            // The list is used up: the default button answers.
            if (messageBox("Q", "four", MessageBoxButtons::YesNo) != MessageBoxAnswer::Yes)
                code |= 8;
            std::exit(code);
        },
        ::testing::ExitedWithCode(0), "Q: one\nQ: two\nInfo: three\nQ: four\n");
    // The variable is removed so later tests get no scripted answers.
    setEnvironment("QELT_MESSAGEBOX_ANSWERS", std::nullopt);
}

} // namespace
} // namespace qelt::platform
