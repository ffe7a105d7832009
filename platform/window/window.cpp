// The window functions over the process's window table: classes, creation and destruction,
// procedures, geometry, style, painting, focus, cursor, pointer and drops.
#include "platform/window/window.h"

#include "platform/window/message_queue.h"
#include "platform/window/window_system.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace qelt::platform
{

using window_detail::cSentMessage;
using window_detail::cWindowRecord;
using window_detail::cWindowSystem;
using window_detail::windowSystem;

namespace
{

using Guard = std::lock_guard<std::mutex>;

// A field of the window's record, read under the lock; the field type's empty value when there is
// no such window.
template <class T> T readField(WindowHandle window, T cWindowRecord::*field)
{
    // The field is copied while the lock is held, so the caller gets a value that later changes to
    // the record cannot touch.
    cWindowSystem& system = windowSystem();
    Guard guard(system.lock);
    const cWindowRecord* record = system.find(window);
    return record != nullptr ? record->*field : T();
}

// The display backend held for one call made after the lock is released. shutdown swaps in a
// headless backend and waits until every call that still holds the old one has let go, so a
// backend is never stopped or destroyed under a call. The share goes when the statement that
// calls the backend ends, before anything the function does next: a message it then sends may
// wait for the very thread that is shutting the backend down.
class cBackendCall
{
  public:
    // Keeps the share for one backend call and lets it go at the end of the statement.
    class cHeld
    {
      public:
        // A cHeld is a temporary made by cBackendCall::operator->, and the language applies its
        // own operator-> in turn, so "display->f()" reaches the backend in one expression.
        explicit cHeld(cBackendCall& call) : call_(call) {}
        cHeld(const cHeld&) = delete;
        cHeld& operator=(const cHeld&) = delete;
        // Runs at the end of the full expression, so after one call backend_ is empty; a second
        // backend call needs another take.
        ~cHeld() { call_.release(); }
        // Returns null when take was never called or the share is already released.
        cWindowBackend* operator->() const { return call_.backend_.get(); }

      private:
        cBackendCall& call_;
    };

    cBackendCall() = default;
    cBackendCall(const cBackendCall&) = delete;
    cBackendCall& operator=(const cBackendCall&) = delete;
    // A function that returns without calling the backend lets go here; the lock is released by
    // then, as the call is declared before the function's Guard.
    ~cBackendCall() { release(); }

    // Takes the current backend; the caller holds system.lock.
    void take(cWindowSystem& system)
    {
        // Copying the shared_ptr adds the share that shutdown waits on.
        system_ = &system;
        backend_ = system.backend;
    }
    // Each use of "display->" makes one cHeld, so each backend call lets the share go right after
    // it.
    cHeld operator->() { return cHeld(*this); }

  private:
    void release()
    {
        // Nothing to let go when take was never called or a cHeld already released it.
        if (!backend_)
        {
            return;
        }
        {
            // The share is dropped under system.lock, and the waiter is notified only after the
            // lock is released.
            Guard guard(system_->lock);
            backend_.reset();
        }
        // Wakes the waiter on backendReleased so it can check again for shares still held.
        system_->backendReleased.notify_all();
    }

    cWindowSystem* system_ = nullptr;
    std::shared_ptr<cWindowBackend> backend_;
};

// Changes a window's record under the lock, then, with the lock released, lets tell() pass the
// change to the backend's native window when the window had one. False when there is no such
// window (nothing changed, nothing told). change may remove the record.
template <class Change, class Tell> bool changeWindow(WindowHandle window, Change change, Tell tell)
{
    cWindowSystem& system = windowSystem();
    // Read before change runs, because change may erase the record; tell then gets the native
    // handle from this copy.
    uintptr_t native = 0;
    cBackendCall display;
    {
        Guard guard(system.lock);
        cWindowRecord* record = system.find(window);
        if (record == nullptr)
        {
            return false;
        }
        // A window without a native window (0) still gets the record change, but tell is not
        // called.
        native = record->native;
        change(*record);
        // Taken while still under the lock. When tell is skipped, ~cBackendCall lets the share go
        // as the function returns.
        display.take(system);
    }
    if (native != 0)
    {
        tell(display, native);
    }
    return true;
}

// Where a window goes when its creator leaves the position or size to the system.
constexpr int kDefaultX = 32;
constexpr int kDefaultY = 32;
constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;

// A window is top-level exactly when WS_CHILD is clear, whatever its parent field says.
bool isTopLevel(const cWindowRecord& record)
{
    return (record.style & WS_CHILD) == 0;
}

// Packs the rectangle's width and height into one message parameter, e.g. 640 and 480 for a
// default window.
intptr_t sizeParam(const cRect& rect)
{
    return makeLParam(rect.width(), rect.height());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The window system as a whole
// ---------------------------------------------------------------------------------------------

const char* windowSystemName()
{
    // Unlike most calls here, this one asks the backend while holding system.lock, without a
    // cBackendCall share.
    cWindowSystem& system = windowSystem();
    Guard guard(system.lock);
    return system.backend->name();
}

cPoint screenSize()
{
    cWindowSystem& system = windowSystem();
    // Taking the share under the lock and calling after the lock is released is the pattern every
    // backend call below follows.
    cBackendCall display;
    {
        Guard guard(system.lock);
        display.take(system);
    }
    return display->screenSize();
}

void shutdownWindowSystem()
{
    windowSystem().shutdown();
}

void* nativeDisplay()
{
    cWindowSystem& system = windowSystem();
    Guard guard(system.lock);
    return system.backend->nativeDisplay();
}

uintptr_t nativeWindow(WindowHandle window)
{
    return readField(window, &cWindowRecord::native);
}

// ---------------------------------------------------------------------------------------------
// Classes
// ---------------------------------------------------------------------------------------------

bool registerWindowClass(const cWindowClass& windowClass)
{
    // A class needs a name and a procedure; either missing is refused before the lock is taken.
    if (windowClass.name.empty() || windowClass.procedure == nullptr)
    {
        return false;
    }
    cWindowSystem& system = windowSystem();
    Guard guard(system.lock);
    // emplace leaves an existing class of the same name untouched and returns false for the
    // duplicate.
    return system.classes.emplace(windowClass.name, window_detail::cClassRecord{windowClass})
        .second;
}

bool unregisterWindowClass(const std::string& name)
{
    cWindowSystem& system = windowSystem();
    Guard guard(system.lock);
    // Windows already made from the class keep working, since createWindow copies the class's
    // style, cursor, background and procedure into each record.
    return system.classes.erase(name) > 0;
}

// ---------------------------------------------------------------------------------------------
// Creating and destroying
// ---------------------------------------------------------------------------------------------

WindowHandle createWindow(const cCreateWindow& params)
{
    cWindowSystem& system = windowSystem();
    cBackendCall display;
    cNativeWindowSpec spec;
    cCreateStruct create;
    WindowHandle handle = nullptr;
    {
        Guard guard(system.lock);
        // Creation only reads the class while the lock is held; all it needs is copied into the
        // record below.
        auto windowClass = system.classes.find(params.className);
        if (windowClass == system.classes.end())
        {
            return nullptr;
        }
        cWindowRecord* parent = system.find(params.parent);
        // Refuses a parent handle that names no window, and a WS_CHILD window given no parent.
        if ((params.parent != nullptr && parent == nullptr) ||
            ((params.style & WS_CHILD) != 0 && parent == nullptr))
        {
            return nullptr;
        }

        auto record = std::make_unique<cWindowRecord>();
        // Handles come from a counter that steps by 0x10, so each new window gets a handle no
        // earlier window has.
        handle = reinterpret_cast<WindowHandle>(system.nextHandle);
        system.nextHandle += 0x10;
        record->handle = handle;
        record->className = params.className;
        record->classStyle = windowClass->second.windowClass.style;
        record->classCursor = windowClass->second.windowClass.cursor;
        record->background = windowClass->second.windowClass.background != 0;
        record->procedure = windowClass->second.windowClass.procedure;
        record->parent = parent != nullptr ? params.parent : nullptr;
        // WS_VISIBLE is set when the window is shown, after WM_CREATE.
        record->style = params.style & ~WS_VISIBLE;
        record->exStyle = params.exStyle;
        record->title = params.title;
        // A child left to the system starts at its parent's corner.
        const bool child = parent != nullptr;
        // With CW_USEDEFAULT everywhere, a top-level window gets {32, 32, 672, 512} and a child
        // gets {0, 0, 640, 480}.
        const int x = params.x == CW_USEDEFAULT ? (child ? 0 : kDefaultX) : params.x;
        const int y = params.y == CW_USEDEFAULT ? (child ? 0 : kDefaultY) : params.y;
        // A negative width or height is clamped to 0.
        const int width = params.width == CW_USEDEFAULT ? kDefaultWidth : std::max(params.width, 0);
        const int height =
            params.height == CW_USEDEFAULT ? kDefaultHeight : std::max(params.height, 0);
        record->rect = {x, y, x + width, y + height};
        // Ties the window to the creating thread's queue; only that thread may destroy it, and its
        // paint requests wake that queue.
        record->queue = system.currentQueue();

        spec.handle = handle;
        spec.parent = parent != nullptr ? parent->native : 0;
        spec.rect = record->rect;
        spec.style = record->style;
        spec.exStyle = record->exStyle;
        spec.title = record->title;
        spec.className = record->className;
        spec.background = record->background;

        create.createParam = params.createParam;
        create.parent = record->parent;
        create.style = params.style;
        create.exStyle = params.exStyle;
        create.rect = record->rect;

        // The family links and the table entry are made under the same lock, so other threads
        // never see a window that is only half entered.
        if (parent != nullptr)
        {
            parent->children.push_back(handle);
        }
        else
        {
            system.topLevel.push_back(handle);
        }
        // After the move, only spec, create and handle hold the data the rest of the function
        // uses.
        system.windows.emplace(handle, std::move(record));
        display.take(system);
    }

    // Runs with the lock released; a backend may return 0, leaving the window without a native
    // window and out of byNative.
    const uintptr_t native = display->createWindow(spec);
    {
        Guard guard(system.lock);
        // Looked up again because another thread could have destroyed the window while the lock
        // was released.
        if (cWindowRecord* record = system.find(handle))
        {
            record->native = native;
            if (native != 0)
            {
                system.byNative[native] = handle;
            }
        }
    }

    // These pointers into params stay valid through the messages below, as params outlives the
    // call.
    create.className = params.className.c_str();
    create.title = params.title.c_str();
    // A procedure answering -1 to WM_CREATE refuses creation, so the window is destroyed and the
    // caller gets null.
    if (sendMessage(handle, WM_CREATE, 0, reinterpret_cast<intptr_t>(&create)) == -1)
    {
        destroyWindow(handle);
        return nullptr;
    }
    cRect rect;
    if (!getClientRect(handle, &rect))
    {
        return nullptr; // destroyed by its own WM_CREATE
    }
    // WM_SIZE and WM_MOVE follow WM_CREATE once, with the client size and the position relative to
    // the parent.
    sendMessage(handle, WM_SIZE, SIZE_RESTORED, sizeParam(rect));
    sendMessage(handle, WM_MOVE, 0, makeLParam(create.rect.left, create.rect.top));
    // A parent hears of the child unless the child has WS_EX_NOPARENTNOTIFY.
    if (create.parent != nullptr && (params.exStyle & WS_EX_NOPARENTNOTIFY) == 0)
    {
        sendMessage(create.parent, WM_PARENTNOTIFY, WM_CREATE, reinterpret_cast<intptr_t>(handle));
    }
    // The caller's WS_VISIBLE, stripped from the record, is acted on only now, so WM_SHOWWINDOW
    // comes after WM_CREATE.
    if ((params.style & WS_VISIBLE) != 0)
    {
        showWindow(handle, SW_SHOW);
    }
    // Any of the messages above may have destroyed the window, which then gives null.
    return isWindow(handle) ? handle : nullptr;
}

bool destroyWindow(WindowHandle window)
{
    cWindowSystem& system = windowSystem();
    WindowHandle parent = nullptr;
    bool notifyParent = false;
    {
        Guard guard(system.lock);
        cWindowRecord* record = system.find(window);
        // Only the thread that created the window may destroy it; any other thread gets false.
        if (record == nullptr || record->queue != system.currentQueue())
        {
            return false;
        }
        // A second call during destruction, such as one from the window's own WM_DESTROY handler,
        // returns true and does nothing more.
        if (record->destroying)
        {
            return true;
        }
        record->destroying = true;
        parent = record->parent;
        notifyParent = parent != nullptr && (record->exStyle & WS_EX_NOPARENTNOTIFY) == 0;
    }
    // The order is: parent notified, window hidden, then WM_DESTROY, all before any child is
    // touched and while the record still exists.
    if (notifyParent)
    {
        sendMessage(parent, WM_PARENTNOTIFY, WM_DESTROY, reinterpret_cast<intptr_t>(window));
    }
    showWindow(window, SW_HIDE);
    sendMessage(window, WM_DESTROY, 0, 0);

    // Children follow, each on its own thread.
    std::vector<WindowHandle> children = getChildren(window);
    // The children are a copy taken after WM_DESTROY; each one destroyed unlinks itself from this
    // window's record.
    for (WindowHandle child : children)
    {
        if (isOwnWindow(child))
        {
            destroyWindow(child);
            continue;
        }
        // Waits like a sent message, so the child is gone before its parent.
        auto sent = std::make_shared<cSentMessage>();
        // A child owned by another thread is destroyed on that thread, since destroyWindow refuses
        // calls from any other queue.
        sent->action = cSentMessage::Action::Destroy;
        sent->window = child;
        // Blocks until the other thread has finished, so the parent's record outlives all its
        // children.
        system.sendAndWait(sent);
    }

    // Runs the unlinking and the table removal under one lock; the backend destroys the native
    // window only afterwards, and only when there was one.
    changeWindow(
        window,
        [&](cWindowRecord& record)
        {
            // Erasing key 0 for a window without a native window changes nothing.
            system.byNative.erase(record.native);
            if (cWindowRecord* parentRecord = system.find(record.parent))
            {
                std::erase(parentRecord->children, window);
            }
            // A child still listed here, e.g. one whose destruction failed, stays alive with no
            // parent.
            for (WindowHandle child : record.children)
            {
                if (cWindowRecord* orphan = system.find(child))
                {
                    orphan->parent = nullptr;
                }
            }
            std::erase(system.topLevel, window);
            // Clears every global state that names this window, so getFocus, getActiveWindow and
            // getCapture never return a destroyed handle.
            for (WindowHandle* state :
                 {&system.focus, &system.active, &system.capture, &system.pointerWindow})
            {
                if (*state == window)
                {
                    *state = nullptr;
                }
            }
            system.windows.erase(window); // the record goes: nothing of it is read after this
        },
        [](cBackendCall& display, uintptr_t native) { display->destroyWindow(native); });
    return true;
}

bool isWindow(WindowHandle window)
{
    cWindowSystem& system = windowSystem();
    Guard guard(system.lock);
    return system.find(window) != nullptr;
}

bool isOwnWindow(WindowHandle window)
{
    cWindowSystem& system = windowSystem();
    Guard guard(system.lock);
    cWindowRecord* record = system.find(window);
    // True only when the caller's thread owns the window's queue; false for unknown handles.
    return record != nullptr && record->queue->thread == std::this_thread::get_id();
}

// ---------------------------------------------------------------------------------------------
// Procedures and user data
// ---------------------------------------------------------------------------------------------

WindowProcedure setWindowProcedure(WindowHandle window, WindowProcedure procedure)
{
    // A null procedure is refused, so every record keeps a callable procedure.
    if (procedure == nullptr)
    {
        return nullptr;
    }
    cWindowSystem& system = windowSystem();
    Guard guard(system.lock);
    cWindowRecord* record = system.find(window);
    if (record == nullptr)
    {
        return nullptr;
    }
    // The previous procedure is returned so a new one can pass messages on through
    // callWindowProcedure.
    return std::exchange(record->procedure, procedure);
}

WindowProcedure getWindowProcedure(WindowHandle window)
{
    return readField(window, &cWindowRecord::procedure);
}

intptr_t callWindowProcedure(WindowProcedure procedure, WindowHandle window, uint32_t message,
                             uintptr_t wParam, intptr_t lParam)
{
    // A null procedure answers 0 instead of being called.
    return procedure != nullptr ? procedure(window, message, wParam, lParam) : 0;
}

intptr_t defaultWindowProcedure(WindowHandle window, uint32_t message, uintptr_t wParam,
                                intptr_t lParam)
{
    cWindowSystem& system = windowSystem();
    switch (message)
    {
    // destroyWindow refuses other threads, so WM_CLOSE only closes when it is handled on the
    // owning thread.
    case WM_CLOSE:
        destroyWindow(window);
        return 0;
    // Painting only erases when needsErase was set, then marks the window valid so needsPaint
    // reads false.
    case WM_PAINT:
    {
        bool erase = false;
        {
            Guard guard(system.lock);
            cWindowRecord* record = system.find(window);
            // The flag is read under the lock but the message is sent after release, because
            // sendMessage may wait on another thread.
            erase = record != nullptr && record->needsErase;
        }
        if (erase)
        {
            sendMessage(window, WM_ERASEBKGND, 0, 0);
        }
        validateWindow(window);
        return 0;
    }
    // Answering 1 reports the background as erased.
    case WM_ERASEBKGND:
        return 1;
    case WM_SETCURSOR:
    {
        // The parent is asked first; any nonzero answer from it ends the search.
        WindowHandle parent = getParent(window);
        if (parent != nullptr)
        {
            const intptr_t answer = sendMessage(parent, WM_SETCURSOR, wParam, lParam);
            if (answer != 0)
            {
                return answer;
            }
        }
        CursorHandle cursor = nullptr;
        {
            Guard guard(system.lock);
            cWindowRecord* record = system.find(window);
            cursor = record != nullptr ? record->classCursor : nullptr;
        }
        // The class cursor is used only in the client area (low word HTCLIENT); elsewhere 0 lets
        // the caller decide.
        if (lowWord(lParam) == HTCLIENT && cursor != nullptr)
        {
            setCursor(cursor);
            return 1;
        }
        return 0;
    }
    default:
        return 0;
    }
}

intptr_t setUserData(WindowHandle window, intptr_t value)
{
    cWindowSystem& system = windowSystem();
    Guard guard(system.lock);
    cWindowRecord* record = system.find(window);
    // The old value is returned; an unknown window gives 0 and stores nothing.
    return record != nullptr ? std::exchange(record->userData, value) : 0;
}

intptr_t getUserData(WindowHandle window)
{
    return readField(window, &cWindowRecord::userData);
}

// ---------------------------------------------------------------------------------------------
// Title, family, geometry and style
// ---------------------------------------------------------------------------------------------

bool setWindowText(WindowHandle window, const std::string& text)
{
    // The record's title changes even when there is no native window to tell.
    return changeWindow(
        window, [&](cWindowRecord& record) { record.title = text; },
        [&](cBackendCall& display, uintptr_t native) { display->setTitle(native, text); });
}

std::string getWindowText(WindowHandle window)
{
    return readField(window, &cWindowRecord::title);
}

std::string getClassName(WindowHandle window)
{
    return readField(window, &cWindowRecord::className);
}

WindowHandle getParent(WindowHandle window)
{
    return readField(window, &cWindowRecord::parent);
}

std::vector<WindowHandle> getChildren(WindowHandle window)
{
    // A copy, so the caller may destroy children while walking it.
    return readField(window, &cWindowRecord::children);
}

std::vector<WindowHandle> getTopLevelWindows()
{
    cWindowSystem& system = windowSystem();
    Guard guard(system.lock);
    return system.topLevel;
}

bool getWindowRect(WindowHandle window, cRect* rect)
{
    cWindowSystem& system = windowSystem();
    Guard guard(system.lock);
    cWindowRecord* record = system.find(window);
    if (record == nullptr || rect == nullptr)
    {
        return false;
    }
    // The position comes from screenOrigin and the size from the record: rect {10, 20, 110, 70} at
    // origin (300, 400) gives {300, 400, 400, 450}.
    const cPoint origin = system.screenOrigin(window);
    *rect = {origin.x, origin.y, origin.x + record->rect.width(), origin.y + record->rect.height()};
    return true;
}

// The client area here is the whole window rectangle moved to origin (0, 0).
bool getClientRect(WindowHandle window, cRect* rect)
{
    cWindowSystem& system = windowSystem();
    Guard guard(system.lock);
    cWindowRecord* record = system.find(window);
    if (record == nullptr || rect == nullptr)
    {
        return false;
    }
    *rect = {0, 0, record->rect.width(), record->rect.height()};
    return true;
}

bool clientToScreen(WindowHandle window, cPoint* point)
{
    cWindowSystem& system = windowSystem();
    Guard guard(system.lock);
    if (system.find(window) == nullptr || point == nullptr)
    {
        return false;
    }
    // Converts in place by adding the window's screen origin; screenToClient below subtracts it.
    const cPoint origin = system.screenOrigin(window);
    point->x += origin.x;
    point->y += origin.y;
    return true;
}

bool screenToClient(WindowHandle window, cPoint* point)
{
    cWindowSystem& system = windowSystem();
    Guard guard(system.lock);
    if (system.find(window) == nullptr || point == nullptr)
    {
        return false;
    }
    const cPoint origin = system.screenOrigin(window);
    point->x -= origin.x;
    point->y -= origin.y;
    return true;
}

bool moveWindow(WindowHandle window, int x, int y, int width, int height, bool repaint)
{
    cRect old;
    // Negative sizes become 0, as in createWindow.
    const cRect now{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    if (!changeWindow(
            window, [&](cWindowRecord& record) { old = std::exchange(record.rect, now); },
            [&](cBackendCall& display, uintptr_t native) { display->setGeometry(native, now); }))
    {
        return false;
    }
    // Only what changed is reported: moving {0, 0, 100, 100} to x = 5 with the same size sends
    // WM_MOVE and no WM_SIZE.
    if (old.left != now.left || old.top != now.top)
    {
        sendMessage(window, WM_MOVE, 0, makeLParam(now.left, now.top));
    }
    if (old.width() != now.width() || old.height() != now.height())
    {
        sendMessage(window, WM_SIZE, SIZE_RESTORED, sizeParam(now));
    }
    // Repainting invalidates with erase; without repaint, no paint request is made.
    if (repaint)
    {
        invalidateWindow(window, true);
    }
    return true;
}

uint32_t setWindowStyle(WindowHandle window, uint32_t style)
{
    uint32_t old = 0;
    uint32_t exStyle = 0;
    const auto change = [&](cWindowRecord& record)
    {
        // old keeps the real visibility bit, so the caller sees whether the window was shown.
        old = record.style;
        // Visibility changes through showWindow below, so it sends its messages.
        record.style = (style & ~WS_VISIBLE) | (old & WS_VISIBLE);
        exStyle = record.exStyle;
    };
    // The backend is told the requested style, while the record's visibility is left for
    // showWindow below.
    if (!changeWindow(window, change, [&](cBackendCall& display, uintptr_t native)
                      { display->setStyle(native, style, exStyle); }))
    {
        return 0;
    }
    if ((old & WS_VISIBLE) != (style & WS_VISIBLE))
    {
        // SW_SHOWNA shows without activating, so a style change never moves activation.
        showWindow(window, (style & WS_VISIBLE) != 0 ? SW_SHOWNA : SW_HIDE);
    }
    // An unknown window gives 0, the same as a window whose old style was 0.
    return old;
}

uint32_t getWindowStyle(WindowHandle window)
{
    return readField(window, &cWindowRecord::style);
}

uint32_t setWindowExStyle(WindowHandle window, uint32_t exStyle)
{
    uint32_t old = 0;
    uint32_t style = 0;
    // When the window is unknown, no exchange happens and old stays 0.
    changeWindow(
        window,
        [&](cWindowRecord& record)
        {
            old = std::exchange(record.exStyle, exStyle);
            style = record.style;
        },
        [&](cBackendCall& display, uintptr_t native) { display->setStyle(native, style, exStyle); });
    return old;
}

uint32_t getWindowExStyle(WindowHandle window)
{
    return readField(window, &cWindowRecord::exStyle);
}

bool setTopmost(WindowHandle window, bool topmost)
{
    if (!isWindow(window))
    {
        return false;
    }
    // The read and the write take the lock separately, so a change made in between by another
    // thread is overwritten.
    const uint32_t exStyle = getWindowExStyle(window);
    setWindowExStyle(window, topmost ? exStyle | WS_EX_TOPMOST : exStyle & ~WS_EX_TOPMOST);
    return true;
}

bool showWindow(WindowHandle window, int command)
{
    cWindowSystem& system = windowSystem();
    // Every command other than SW_HIDE counts as a show.
    const bool show = command != SW_HIDE;
    bool wasVisible = false;
    bool topLevel = false;
    uintptr_t native = 0;
    cBackendCall display;
    {
        Guard guard(system.lock);
        cWindowRecord* record = system.find(window);
        if (record == nullptr)
        {
            return false;
        }
        wasVisible = (record->style & WS_VISIBLE) != 0;
        topLevel = isTopLevel(*record);
        // An unchanged visibility sends no messages and skips the backend, yet a top-level show
        // may still activate below.
        if (wasVisible == show)
        {
            native = 0;
        }
        else
        {
            // The bit is set before WM_SHOWWINDOW is sent, so the procedure already sees the new
            // visibility.
            record->style = show ? record->style | WS_VISIBLE : record->style & ~WS_VISIBLE;
            native = record->native;
        }
    }
    if (wasVisible != show)
    {
        // wParam is 1 for show and 0 for hide.
        sendMessage(window, WM_SHOWWINDOW, show ? 1 : 0, 0);
        if (native != 0)
        {
            // Taken after the message: no share is held while waiting for another thread.
            {
                Guard guard(system.lock);
                display.take(system);
            }
            display->setVisible(native, show);
        }
        if (show)
        {
            invalidateWindow(window, true);
        }
    }
    // Activation happens even when the window was already visible; SW_SHOWNA and child windows
    // never activate.
    if (show && topLevel && command != SW_SHOWNA)
    {
        setActiveWindow(window);
    }
    // Returns the visibility before the call, not success.
    return wasVisible;
}

bool isWindowVisible(WindowHandle window)
{
    return (getWindowStyle(window) & WS_VISIBLE) != 0;
}

// ---------------------------------------------------------------------------------------------
// Painting
// ---------------------------------------------------------------------------------------------

bool invalidateWindow(WindowHandle window, bool erase)
{
    cWindowSystem& system = windowSystem();
    Guard guard(system.lock);
    cWindowRecord* record = system.find(window);
    if (record == nullptr)
    {
        return false;
    }
    // Only flags are set; the owning thread's queue is woken to deliver the paint.
    record->needsPaint = true;
    // A request to erase sticks until validateWindow clears it, even if later requests do not ask
    // to erase.
    record->needsErase = record->needsErase || erase;
    cWindowSystem::notify(*record->queue);
    return true;
}

bool validateWindow(WindowHandle window)
{
    cWindowSystem& system = windowSystem();
    Guard guard(system.lock);
    cWindowRecord* record = system.find(window);
    if (record == nullptr)
    {
        return false;
    }
    // Both flags clear together, so a window painted once needs another invalidateWindow to paint
    // again.
    record->needsPaint = false;
    record->needsErase = false;
    return true;
}

bool needsPaint(WindowHandle window)
{
    return readField(window, &cWindowRecord::needsPaint);
}

bool updateWindow(WindowHandle window)
{
    if (!isWindow(window))
    {
        return false;
    }
    // WM_PAINT is sent at once and only when a paint is pending; otherwise nothing happens and
    // true is still returned.
    if (needsPaint(window))
    {
        sendMessage(window, WM_PAINT, 0, 0);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Focus and activation
// ---------------------------------------------------------------------------------------------

WindowHandle setFocus(WindowHandle window)
{
    cWindowSystem& system = windowSystem();
    WindowHandle old = nullptr;
    uintptr_t native = 0;
    cBackendCall display;
    {
        Guard guard(system.lock);
        // A null window clears the focus; an unknown one is refused with null.
        if (window != nullptr && system.find(window) == nullptr)
        {
            return nullptr;
        }
        // Setting the focus to the window that already has it sends no messages.
        old = system.focus;
        if (old == window)
        {
            return old;
        }
        // Focus is stored before any message, so handlers of the messages below already see the
        // new focus through getFocus.
        system.focus = window;
        native = window != nullptr ? system.find(window)->native : 0;
        display.take(system);
    }
    // The window's top-level window is activated before the focus messages go out.
    if (window != nullptr)
    {
        setActiveWindow(window);
    }
    if (old != nullptr)
    {
        // The old window hears of the new one and the new one of the old one, in that order.
        sendMessage(old, WM_KILLFOCUS, reinterpret_cast<uintptr_t>(window), 0);
    }
    if (window != nullptr)
    {
        sendMessage(window, WM_SETFOCUS, reinterpret_cast<uintptr_t>(old), 0);
    }
    // The backend is told last, after both procedures have run.
    if (native != 0)
    {
        display->setFocus(native);
    }
    return old;
}

WindowHandle getFocus()
{
    cWindowSystem& system = windowSystem();
    Guard guard(system.lock);
    return system.focus;
}

WindowHandle setActiveWindow(WindowHandle window)
{
    cWindowSystem& system = windowSystem();
    WindowHandle old = nullptr;
    WindowHandle top = nullptr;
    uintptr_t native = 0;
    cBackendCall display;
    {
        Guard guard(system.lock);
        // Activation always goes to what topLevelOf gives for the window; when that is null,
        // nothing changes and null is returned.
        top = system.topLevelOf(window);
        if (top == nullptr)
        {
            return nullptr;
        }
        old = system.active;
        // Reactivating the active window sends no WM_ACTIVATE.
        if (old == top)
        {
            return old;
        }
        system.active = top;
        native = system.find(top)->native;
        display.take(system);
    }
    // WA_INACTIVE goes to the old window with the new one in lParam, then WA_ACTIVE to the new one
    // with the old one.
    if (old != nullptr)
    {
        sendMessage(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<intptr_t>(top));
    }
    sendMessage(top, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<intptr_t>(old));
    if (native != 0)
    {
        display->activate(native);
    }
    return old;
}

WindowHandle getActiveWindow()
{
    cWindowSystem& system = windowSystem();
    Guard guard(system.lock);
    return system.active;
}

// ---------------------------------------------------------------------------------------------
// Cursor and pointer
// ---------------------------------------------------------------------------------------------

CursorHandle loadCursor(int id)
{
    switch (id)
    {
    case IDC_ARROW:
    case IDC_IBEAM:
    case IDC_WAIT:
    case IDC_CROSS:
    case IDC_HAND:
        // The handle is the cursor id itself, which applyCursor turns back into an id; any other
        // id gives null.
        return reinterpret_cast<CursorHandle>(static_cast<uintptr_t>(id));
    default:
        return nullptr;
    }
}

namespace
{

// Shows the current cursor; the caller does not hold the lock.
void applyCursor(cWindowSystem& system)
{
    std::vector<uintptr_t> natives;
    int id = 0;
    bool visible = true;
    cBackendCall display;
    {
        Guard guard(system.lock);
        // Turns the handle from loadCursor back into its id; a null cursor gives 0.
        id = static_cast<int>(reinterpret_cast<uintptr_t>(system.cursor));
        // The cursor shows while the counter is at least 0.
        visible = system.cursorCount >= 0;
        // The window under the pointer gets the cursor; with no such window, every native window
        // of the calling thread gets it.
        if (cWindowRecord* under = system.find(system.pointerWindow))
        {
            natives.push_back(under->native);
        }
        else
        {
            // Only the calling thread's windows are chosen, matched by queue.
            const std::shared_ptr<window_detail::cThreadQueue> queue = system.currentQueue();
            for (const auto& [handle, record] : system.windows)
            {
                if (record->queue == queue && record->native != 0)
                {
                    natives.push_back(record->native);
                }
            }
        }
        display.take(system);
    }
    // Windows without a native window are dropped, and the backend is not called when none remain.
    std::erase(natives, uintptr_t{0});
    if (!natives.empty())
    {
        display->setCursor(natives, id, visible);
    }
}

} // namespace

CursorHandle setCursor(CursorHandle cursor)
{
    cWindowSystem& system = windowSystem();
    CursorHandle old = nullptr;
    {
        Guard guard(system.lock);
        old = std::exchange(system.cursor, cursor);
    }
    // Setting the cursor already shown does not touch the backend.
    if (old != cursor)
    {
        applyCursor(system);
    }
    return old;
}

CursorHandle getCursor()
{
    cWindowSystem& system = windowSystem();
    Guard guard(system.lock);
    return system.cursor;
}

int showCursor(bool show)
{
    cWindowSystem& system = windowSystem();
    int count = 0;
    bool changed = false;
    {
        Guard guard(system.lock);
        const bool wasVisible = system.cursorCount >= 0;
        // Counts like a nesting level: from 0, showCursor(false) gives -1 and hides, a second
        // false gives -2, then one true gives -1 and still hides.
        count = system.cursorCount += show ? 1 : -1;
        // The backend is told only when the count crosses between -1 and 0.
        changed = wasVisible != (count >= 0);
    }
    if (changed)
    {
        applyCursor(system);
    }
    return count;
}

bool getCursorPos(cPoint* point)
{
    if (point == nullptr)
    {
        return false;
    }
    cWindowSystem& system = windowSystem();
    cBackendCall display;
    {
        Guard guard(system.lock);
        *point = system.pointer;
        display.take(system);
    }
    // point already holds the last position stored by setCursorPos before it is handed to the
    // backend's pointer().
    display->pointer(point);
    return true;
}

bool setCursorPos(int x, int y)
{
    cWindowSystem& system = windowSystem();
    cBackendCall display;
    {
        Guard guard(system.lock);
        // The stored position is kept for getCursorPos, and the backend moves the real pointer.
        system.pointer = {x, y};
        display.take(system);
    }
    display->warpPointer({x, y});
    return true;
}

WindowHandle setCapture(WindowHandle window)
{
    cWindowSystem& system = windowSystem();
    WindowHandle old = nullptr;
    // An unknown window changes nothing and returns null; a window without a native window
    // captures without telling the backend.
    changeWindow(
        window, [&](cWindowRecord&) { old = std::exchange(system.capture, window); },
        [](cBackendCall& display, uintptr_t native) { display->capturePointer(native); });
    return old;
}

bool releaseCapture()
{
    cWindowSystem& system = windowSystem();
    cBackendCall display;
    {
        Guard guard(system.lock);
        // Releasing when nothing is captured is not an error and does not call the backend.
        if (system.capture == nullptr)
        {
            return true;
        }
        system.capture = nullptr;
        display.take(system);
    }
    display->releasePointer();
    return true;
}

WindowHandle getCapture()
{
    cWindowSystem& system = windowSystem();
    Guard guard(system.lock);
    return system.capture;
}

// ---------------------------------------------------------------------------------------------
// Dropped files
// ---------------------------------------------------------------------------------------------

std::vector<std::string> droppedFiles(uintptr_t drop)
{
    cWindowSystem& system = windowSystem();
    Guard guard(system.lock);
    auto it = system.drops.find(drop);
    // Returns a copy; an unknown or finished drop gives an empty list.
    return it != system.drops.end() ? it->second.files : std::vector<std::string>{};
}

bool dropPoint(uintptr_t drop, cPoint* point)
{
    cWindowSystem& system = windowSystem();
    Guard guard(system.lock);
    auto it = system.drops.find(drop);
    // An unknown drop and a null point both give false.
    if (it == system.drops.end() || point == nullptr)
    {
        return false;
    }
    *point = it->second.point;
    return true;
}

void finishDrop(uintptr_t drop)
{
    cWindowSystem& system = windowSystem();
    Guard guard(system.lock);
    // After this, droppedFiles and dropPoint no longer find the drop; erasing an unknown drop does
    // nothing.
    system.drops.erase(drop);
}

} // namespace qelt::platform
