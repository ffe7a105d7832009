// The X11 backend: real windows through Xlib, one event thread that turns the display's events
// into queued messages for the windows' own threads, files dropped by the XDND protocol, and
// message boxes through the GTK UI thread.
#include "platform/window/backend.h"

#include "platform/system.h"
#include "platform/window/gtk_ui_thread.h"
#include "platform/window/input.h"
#include "platform/window/uri_list.h"
#include "platform/window/window.h"
#include "platform/window/window_system.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace qelt::platform
{

namespace
{

// The grey a window with a class background shows before anything draws into it.
constexpr unsigned long kBackgroundPixel = 0xC0C0C0;
// The XDND protocol version that each top-level window announces in its XdndAware property; drag
// sources read it to choose which messages to send.
constexpr long kXdndVersion = 5;
// A drop's data larger than this is refused whole.
constexpr long kMaxDropBytes = 1 << 20;

// Errors such as focusing a window the window manager has not mapped yet are expected and
// harmless; Xlib's own handler would end the process.
int ignoreXError(Display* display, XErrorEvent* error)
{
    // Returning 0 lets Xlib carry on. The error's text and request code go to debugOutput, and
    // snprintf cuts the line to fit its buffer.
    char text[128] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    char line[256];
    std::snprintf(line, sizeof line, "X11: %s (request %d)\n", text, error->request_code);
    debugOutput(line);
    return 0;
}

// Maps a keysym to the virtual-key code the windows expect, 0 for none. Letters of both cases give
// the capital, so XK_q and XK_Q both give 'Q'. Digits, F1 to F12 and keypad digits go by offset,
// so XK_F5 gives VK_F1 + 4.
uint32_t virtualKeyFor(KeySym sym)
{
    if (sym >= XK_a && sym <= XK_z)
    {
        return static_cast<uint32_t>('A' + (sym - XK_a));
    }
    if (sym >= XK_A && sym <= XK_Z)
    {
        return static_cast<uint32_t>('A' + (sym - XK_A));
    }
    if (sym >= XK_0 && sym <= XK_9)
    {
        return static_cast<uint32_t>('0' + (sym - XK_0));
    }
    if (sym >= XK_F1 && sym <= XK_F12)
    {
        return VK_F1 + static_cast<uint32_t>(sym - XK_F1);
    }
    if (sym >= XK_KP_0 && sym <= XK_KP_9)
    {
        return VK_NUMPAD0 + static_cast<uint32_t>(sym - XK_KP_0);
    }
    // The table is built once on first use, and C++ makes that first use safe from any thread.
    // Keypad navigation keys share the codes of the main block.
    static const std::map<KeySym, uint32_t> table = {
        {XK_BackSpace, VK_BACK},
        {XK_Tab, VK_TAB},
        {XK_Return, VK_RETURN},
        {XK_KP_Enter, VK_RETURN},
        {XK_Shift_L, VK_SHIFT},
        {XK_Shift_R, VK_SHIFT},
        {XK_Control_L, VK_CONTROL},
        {XK_Control_R, VK_CONTROL},
        {XK_Alt_L, VK_MENU},
        {XK_Alt_R, VK_MENU},
        {XK_Pause, VK_PAUSE},
        {XK_Escape, VK_ESCAPE},
        {XK_space, VK_SPACE},
        {XK_Prior, VK_PRIOR},
        {XK_Next, VK_NEXT},
        {XK_End, VK_END},
        {XK_Home, VK_HOME},
        {XK_Left, VK_LEFT},
        {XK_Up, VK_UP},
        {XK_Right, VK_RIGHT},
        {XK_Down, VK_DOWN},
        {XK_Insert, VK_INSERT},
        {XK_Delete, VK_DELETE},
        {XK_KP_Multiply, VK_MULTIPLY},
        {XK_KP_Add, VK_ADD},
        {XK_KP_Subtract, VK_SUBTRACT},
        {XK_KP_Decimal, VK_DECIMAL},
        {XK_KP_Divide, VK_DIVIDE},
        {XK_semicolon, 186},
        {XK_equal, 187},
        {XK_comma, 188},
        {XK_minus, 189},
        {XK_period, 190},
        {XK_slash, 191},
        // Punctuation by the names of the key table: 0xC0 "Quote", 0xDE "Hash", 0xDF "Backquote".
        {XK_apostrophe, 0xC0},
        {XK_bracketleft, 219},
        {XK_backslash, 220},
        {XK_bracketright, 221},
        {XK_numbersign, 0xDE},
        {XK_grave, 0xDF},
        {XK_Super_L, 0x5B},
        {XK_Super_R, 0x5C},
        {XK_Menu, 0x5D},
        {XK_Print, 0x2A},
        {XK_Num_Lock, 0x90},
        {XK_Scroll_Lock, 0x91},
        {XK_Caps_Lock, 0x14},
        {XK_KP_Separator, 0x6C},
        {XK_KP_Home, VK_HOME},
        {XK_KP_End, VK_END},
        {XK_KP_Prior, VK_PRIOR},
        {XK_KP_Next, VK_NEXT},
        {XK_KP_Up, VK_UP},
        {XK_KP_Down, VK_DOWN},
        {XK_KP_Left, VK_LEFT},
        {XK_KP_Right, VK_RIGHT},
        {XK_KP_Insert, VK_INSERT},
        {XK_KP_Delete, VK_DELETE},
    };
    // A symbol outside the ranges and the table gives 0, and handle then tries the key's position
    // instead.
    auto it = table.find(sym);
    return it != table.end() ? it->second : 0;
}

// Punctuation keys whose symbol in the current layout is none of the above are named by where
// they sit on the keyboard (the XKB key names of the positions).
const std::map<std::string, uint32_t>& punctuationPositions()
{
    // Keyed by XKB key names of up to four characters; readKeyPositions matches these against the
    // keyboard's own names to fill keyPositions_ by keycode.
    static const std::map<std::string, uint32_t> positions = {
        {"TLDE", 0xDF}, {"AE11", 0xBD}, {"AE12", 0xBB}, {"AD11", 0xDB},
        {"AD12", 0xDD}, {"AC10", 0xBA}, {"AC11", 0xC0}, {"BKSL", 0xDE},
        {"LSGT", 0xDC}, {"AB08", 0xBC}, {"AB09", 0xBE}, {"AB10", 0xBF},
    };
    return positions;
}

// Turns an IDC_* id into a font cursor shape. Every id not listed here gets the left-pointing
// arrow.
unsigned int cursorShape(int id)
{
    switch (id)
    {
    case IDC_IBEAM:
        return XC_xterm;
    case IDC_WAIT:
        return XC_watch;
    case IDC_CROSS:
        return XC_crosshair;
    case IDC_HAND:
        return XC_hand2;
    default:
        return XC_left_ptr;
    }
}

// Looks the native id up in the window system's table under that table's lock. It gives null for
// ids the table does not hold, such as the wake window or a window already removed.
WindowHandle windowForNative(uintptr_t native)
{
    window_detail::cWindowSystem& system = window_detail::windowSystem();
    std::lock_guard<std::mutex> guard(system.lock);
    auto it = system.byNative.find(native);
    return it != system.byNative.end() ? it->second : nullptr;
}

// The deepest visible window under the screen point, starting at a top-level window, that
// accepts files (itself or through a parent); null when none does.
WindowHandle dropTargetAt(WindowHandle top, const cPoint& screen)
{
    // Descends one level at a time: the first visible child whose screen rect holds the point
    // becomes the new level. Right and bottom edges are excluded, and the descent stops when no
    // child holds the point.
    WindowHandle under = top;
    for (bool deeper = true; deeper;)
    {
        deeper = false;
        for (WindowHandle child : getChildren(under))
        {
            cRect rect;
            if (isWindowVisible(child) && getWindowRect(child, &rect) && screen.x >= rect.left &&
                screen.x < rect.right && screen.y >= rect.top && screen.y < rect.bottom)
            {
                under = child;
                deeper = true;
                break;
            }
        }
    }
    // Walks up from the deepest window and returns the first one with WS_EX_ACCEPTFILES, so a drop
    // on a child inside an accepting parent goes to that parent.
    for (WindowHandle w = under; w != nullptr; w = getParent(w))
    {
        if ((getWindowExStyle(w) & WS_EX_ACCEPTFILES) != 0)
        {
            return w;
        }
    }
    return nullptr;
}

// Owns one Xlib connection that every calling thread shares with the event thread. Requests are
// flushed after each call so they reach the server at once. Cursors and warps are guarded by
// lock_. Dialogs go to the GTK UI thread, and the headless fallback answers those it does not
// take.
class cX11Backend : public cWindowBackend
{
  public:
    // After a first shutdown display_ is null, so a second shutdown here only stops the UI thread
    // again.
    ~cX11Backend() override { shutdown(); }

    bool open(std::string* reason)
    {
        // XInitThreads has to precede every other Xlib call so the one connection may be used from
        // several threads.
        XInitThreads();
        // The handler is process-wide and is set before the display opens, so it also catches
        // errors from the first requests.
        XSetErrorHandler(ignoreXError);
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr)
        {
            // Reason is written only on this failure path, and it must not be null.
            const char* name = std::getenv("DISPLAY");
            *reason = std::string("cannot open the X display \"") + (name ? name : "") + "\"";
            return false;
        }
        root_ = DefaultRootWindow(display_);
        // Key releases come only when the key is really let go, not between repeats.
        XkbSetDetectableAutoRepeat(display_, True, nullptr);
        // keyPositions_ is filled before the event thread starts, which is why that thread may
        // read it without a lock.
        readKeyPositions();
        // Interns every name listed in atoms_. atom() uses at(), which throws for a name that is
        // not listed, so any new atom must first be added to that map.
        for (auto& [name, atom] : atoms_)
        {
            atom = XInternAtom(display_, name.c_str(), False);
        }
        // A 1×1 InputOnly child of the root that is never mapped; shutdown sends it a
        // ClientMessage to wake the blocking XNextEvent.
        wake_ =
            XCreateWindow(display_, root_, 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, nullptr);
        XFlush(display_);
        // The event thread starts last, once the atoms, key positions and wake window are ready.
        events_ = std::thread([this] { runEvents(); });
        return true;
    }

    const char* name() const override { return "x11"; }

    uintptr_t createWindow(const cNativeWindowSpec& spec) override
    {
        if (display_ == nullptr)
        {
            return 0;
        }
        // A child is made inside its parent's native window and gets none of the window-manager
        // properties below.
        const bool topLevel = spec.parent == 0;
        XSetWindowAttributes attributes{};
        unsigned long mask = CWEventMask;
        // Selects every kind of event that handle turns into messages; without
        // StructureNotifyMask, for instance, no ConfigureNotify would arrive.
        attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask |
                                ButtonReleaseMask | PointerMotionMask | StructureNotifyMask |
                                FocusChangeMask | ExposureMask;
        if (spec.background)
        {
            attributes.background_pixel = kBackgroundPixel;
            mask |= CWBackPixel;
        }
        // X refuses a zero width or height, so each is at least 1; an empty 0×0 rect becomes a 1×1
        // window.
        const ::Window window = XCreateWindow(
            display_, topLevel ? root_ : static_cast<::Window>(spec.parent), spec.rect.left,
            spec.rect.top, static_cast<unsigned>(std::max(spec.rect.width(), 1)),
            static_cast<unsigned>(std::max(spec.rect.height(), 1)), 0, CopyFromParent, InputOutput,
            CopyFromParent, mask, &attributes);
        if (topLevel)
        {
            // The window takes the keyboard when the window manager activates it, whether it
            // hands the focus over itself (the input hint) or asks the window to take it.
            Atom protocols[] = {atom("WM_DELETE_WINDOW"), atom("WM_TAKE_FOCUS")};
            XSetWMProtocols(display_, window, protocols, 2);
            XWMHints* hints = XAllocWMHints();
            if (hints != nullptr)
            {
                hints->flags = InputHint;
                hints->input = True;
                XSetWMHints(display_, window, hints);
                XFree(hints);
            }
            // Only top-level windows announce XDND; a drop on a child is resolved from the
            // top-level window by dropTargetAt.
            long version = kXdndVersion;
            XChangeProperty(display_, window, atom("XdndAware"), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&version), 1);
            XClassHint hint{};
            std::string resourceName = "qelt";
            std::string resourceClass = spec.className;
            hint.res_name = resourceName.data();
            hint.res_class = resourceClass.data();
            XSetClassHint(display_, window, &hint);
            // Where the program put it, not where the window manager likes.
            XSizeHints sizeHints{};
            sizeHints.flags = USPosition | USSize;
            sizeHints.x = spec.rect.left;
            sizeHints.y = spec.rect.top;
            sizeHints.width = spec.rect.width();
            sizeHints.height = spec.rect.height();
            XSetWMNormalHints(display_, window, &sizeHints);
            applyTitle(window, spec.title);
            // Passes false because the window is not mapped yet, so the state property is written
            // directly instead of asking the window manager.
            applyStyle(window, spec.style, spec.exStyle, false);
        }
        // Xlib buffers requests; the flush sends them now instead of leaving them until the buffer
        // fills or another call flushes.
        XFlush(display_);
        return static_cast<uintptr_t>(window);
    }

    void destroyWindow(uintptr_t native) override
    {
        if (display_ != nullptr)
        {
            // The id is not checked against the table, so only ids returned by createWindow belong
            // here.
            XDestroyWindow(display_, static_cast<::Window>(native));
            XFlush(display_);
        }
    }

    void setTitle(uintptr_t native, const std::string& title) override
    {
        if (display_ != nullptr)
        {
            applyTitle(static_cast<::Window>(native), title);
            XFlush(display_);
        }
    }

    void setGeometry(uintptr_t native, const cRect& rect) override
    {
        if (display_ != nullptr)
        {
            // The same minimum of 1 as in createWindow keeps a collapsed rect from being refused.
            XMoveResizeWindow(display_, static_cast<::Window>(native), rect.left, rect.top,
                              static_cast<unsigned>(std::max(rect.width(), 1)),
                              static_cast<unsigned>(std::max(rect.height(), 1)));
            XFlush(display_);
        }
    }

    void setStyle(uintptr_t native, uint32_t style, uint32_t exStyle) override
    {
        // Styles apply only to top-level windows the table knows; for children and unknown ids the
        // call does nothing.
        if (display_ != nullptr && isTopLevel(native))
        {
            applyStyle(static_cast<::Window>(native), style, exStyle, true);
            XFlush(display_);
        }
    }

    void setVisible(uintptr_t native, bool visible) override
    {
        if (display_ == nullptr)
        {
            return;
        }
        if (visible)
        {
            // XMapRaised also puts the window on top of its siblings.
            XMapRaised(display_, static_cast<::Window>(native));
        }
        else
        {
            XUnmapWindow(display_, static_cast<::Window>(native));
        }
        XFlush(display_);
    }

    void setFocus(uintptr_t native) override
    {
        // Focusing a window that is not viewable is refused by the server, so the request is
        // skipped rather than sent and logged as an error.
        if (display_ != nullptr && isViewable(native))
        {
            XSetInputFocus(display_, static_cast<::Window>(native), RevertToParent, CurrentTime);
            XFlush(display_);
        }
    }

    void activate(uintptr_t native) override
    {
        if (display_ == nullptr)
        {
            return;
        }
        const auto window = static_cast<::Window>(native);
        XRaiseWindow(display_, window);
        // _NET_ACTIVE_WINDOW with source 1 marks the request as the application's. Setting the
        // focus directly as well covers window managers that ignore the request, or none at all.
        sendToRoot(window, atom("_NET_ACTIVE_WINDOW"), 1, CurrentTime, 0);
        if (isViewable(native))
        {
            XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        }
        XFlush(display_);
    }

    void setCursor(const std::vector<uintptr_t>& natives, int cursorId, bool visible) override
    {
        if (display_ == nullptr)
        {
            return;
        }
        // cursors_ and blank_ are read and created under lock_, because setCursor may run on any
        // thread.
        std::lock_guard<std::mutex> guard(lock_);
        Cursor cursor = None;
        if (!visible)
        {
            cursor = blankCursor();
        }
        else if (cursorId != 0)
        {
            // operator[] inserts None for a new id, so each font cursor is made once and kept
            // until shutdown. With cursorId 0 the cursor stays None, which gives each window its
            // parent's cursor.
            Cursor& cached = cursors_[cursorId];
            if (cached == None)
            {
                cached = XCreateFontCursor(display_, cursorShape(cursorId));
            }
            cursor = cached;
        }
        for (uintptr_t native : natives)
        {
            XDefineCursor(display_, static_cast<::Window>(native), cursor);
        }
        XFlush(display_);
    }

    bool pointer(cPoint* point) override
    {
        if (display_ == nullptr)
        {
            return false;
        }
        ::Window rootReturn = 0;
        ::Window child = 0;
        int rootX = 0;
        int rootY = 0;
        int x = 0;
        int y = 0;
        unsigned int buttons = 0;
        // Coordinates are on the root window; XQueryPointer answers false when the pointer is on
        // another screen.
        if (!XQueryPointer(display_, root_, &rootReturn, &child, &rootX, &rootY, &x, &y, &buttons))
        {
            return false;
        }
        *point = {rootX, rootY};
        return true;
    }

    void warpPointer(const cPoint& point) override
    {
        if (display_ != nullptr)
        {
            // The motion this warp causes is ours, not the user's: the event thread drops it.
            {
                std::lock_guard<std::mutex> guard(lock_);
                // Recorded before the warp is sent, so the event thread already knows the point
                // when the motion arrives. Only the eight latest are kept, so warps whose motion
                // never comes cannot pile up.
                warps_.push_back(point);
                if (warps_.size() > 8)
                    warps_.erase(warps_.begin());
            }
            XWarpPointer(display_, None, root_, 0, 0, 0, 0, point.x, point.y);
            XFlush(display_);
        }
    }

    void capturePointer(uintptr_t native) override
    {
        if (display_ != nullptr)
        {
            // With owner_events False, every pointer event is reported to the grabbing window in
            // its own coordinates, even over other windows.
            XGrabPointer(display_, static_cast<::Window>(native), False,
                         ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                         GrabModeAsync, None, None, CurrentTime);
            XFlush(display_);
        }
    }

    void releasePointer() override
    {
        if (display_ != nullptr)
        {
            XUngrabPointer(display_, CurrentTime);
            XFlush(display_);
        }
    }

    cPoint screenSize() override
    {
        if (display_ == nullptr)
        {
            return {0, 0};
        }
        // The size in pixels of the default screen only.
        const int screen = DefaultScreen(display_);
        return {DisplayWidth(display_, screen), DisplayHeight(display_, screen)};
    }

    void* nativeDisplay() override { return display_; }

    void showMessageBox(const cMessageBoxRequest& request, MessageBoxAnswered answered) override
    {
        // When the GTK UI thread does not take the request, the headless fallback answers it
        // instead, so the caller still gets an answer.
        if (!ui_.showMessageBox(request, answered))
        {
            fallback_->showMessageBox(request, answered);
        }
    }

    void showSaveDialog(const cSaveDialogRequest& request, SaveDialogAnswered answered) override
    {
        if (!ui_.showSaveDialog(request, answered))
        {
            fallback_->showSaveDialog(request, answered);
        }
    }

    void showChoiceDialog(const cChoiceDialogRequest& request, ChoiceDialogAnswered answered) override
    {
        if (!ui_.showChoiceDialog(request, answered))
        {
            fallback_->showChoiceDialog(request, answered);
        }
    }

    void showPopupMenu(const cPopupMenuRequest& request, PopupMenuAnswered answered) override
    {
        // The press that opens a menu holds the pointer for our connection until its release;
        // the menu, on the UI thread's connection, could not take the pointer and keyboard then.
        if (display_ != nullptr)
        {
            // Releasing the grab here, before the request reaches the UI thread, is what lets the
            // menu take the pointer.
            XUngrabPointer(display_, CurrentTime);
            XFlush(display_);
        }
        if (!ui_.showPopupMenu(request, answered))
        {
            fallback_->showPopupMenu(request, answered);
        }
    }

    std::unique_ptr<cConsoleWindow> openConsoleWindow(const std::string& title,
                                                      cConsoleWindowClient& client) override
    {
        // There is no fallback here; whatever the UI thread returns, null included, goes to the
        // caller.
        return ui_.openConsoleWindow(title, client);
    }

    std::unique_ptr<cCaptureDialog> openCaptureDialog(const std::string& title,
                                                      std::function<void()> stop) override
    {
        return ui_.openCaptureDialog(title, std::move(stop));
    }

    void shutdown() override
    {
        // The UI thread is stopped first, even when there was never a display.
        ui_.stop();
        if (display_ == nullptr)
        {
            return;
        }
        // Set before the wake message is sent, so the event thread sees it once that message wakes
        // it and returns.
        stopping_ = true;
        XEvent wake{};
        wake.xclient.type = ClientMessage;
        wake.xclient.window = wake_;
        wake.xclient.format = 32;
        // With an empty event mask the event goes to the client that made the wake window, which
        // is this connection.
        XSendEvent(display_, wake_, False, NoEventMask, &wake);
        XFlush(display_);
        // The join comes before the cursors are freed and the display is closed, because the event
        // thread uses display_ until it returns.
        if (events_.joinable())
        {
            events_.join();
        }
        for (auto& [id, cursor] : cursors_)
        {
            if (cursor != None)
            {
                XFreeCursor(display_, cursor);
            }
        }
        if (blank_ != None)
        {
            XFreeCursor(display_, blank_);
        }
        XDestroyWindow(display_, wake_);
        XCloseDisplay(display_);
        // A null display_ makes every later call return at once.
        display_ = nullptr;
    }

  private:
    // ---- helpers ----------------------------------------------------------------------------

    Atom atom(const std::string& name) { return atoms_.at(name); }

    bool isTopLevel(uintptr_t native)
    {
        WindowHandle window = windowForNative(native);
        // An id the table does not know counts as not top-level.
        return window != nullptr && getParent(window) == nullptr;
    }

    bool isViewable(uintptr_t native)
    {
        XWindowAttributes attributes{};
        // A round trip to the server; viewable means mapped with every ancestor mapped too.
        return XGetWindowAttributes(display_, static_cast<::Window>(native), &attributes) != 0 &&
               attributes.map_state == IsViewable;
    }

    void applyTitle(::Window window, const std::string& title)
    {
        // WM_NAME is set for older window managers, and _NET_WM_NAME carries the same bytes as
        // UTF-8 for EWMH ones.
        XStoreName(display_, window, title.c_str());
        XChangeProperty(display_, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                        static_cast<int>(title.size()));
    }

    // A frame only with a caption (a popup has none); topmost through the window manager's
    // state, and raised for a display without one.
    void applyStyle(::Window window, uint32_t style, uint32_t exStyle, bool mapped)
    {
        // Five longs laid out as the Motif hints property expects; with format 32, Xlib takes
        // property data as longs.
        struct
        {
            unsigned long flags = 2; // decorations field present
            unsigned long functions = 0;
            unsigned long decorations = 0;
            long inputMode = 0;
            unsigned long status = 0;
        } motif;
        // A value of 1 asks for the full frame and 0 for none, so a window without WS_CAPTION gets
        // no frame.
        motif.decorations = (style & WS_CAPTION) != 0 ? 1 : 0;
        XChangeProperty(display_, window, atom("_MOTIF_WM_HINTS"), atom("_MOTIF_WM_HINTS"), 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(&motif), 5);
        const bool topmost = (exStyle & WS_EX_TOPMOST) != 0;
        // On a mapped window the window manager is asked to add (1) or remove (0) the above state.
        // Before mapping, the property is written directly for the manager to read when it maps
        // the window; a window that is not topmost gets nothing written then.
        if (mapped)
        {
            sendToRoot(window, atom("_NET_WM_STATE"), topmost ? 1 : 0,
                       static_cast<long>(atom("_NET_WM_STATE_ABOVE")), 0);
        }
        else if (topmost)
        {
            Atom above = atom("_NET_WM_STATE_ABOVE");
            XChangeProperty(display_, window, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&above), 1);
        }
        if (topmost)
        {
            // Raising covers a display with no window manager to honour the state.
            XRaiseWindow(display_, window);
        }
    }

    // EWMH requests go to the root with the substructure masks so the window manager receives
    // them; the window field names the window concerned. No flush is done here, so callers flush.
    void sendToRoot(::Window window, Atom type, long l0, long l1, long l2)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        event.xclient.data.l[0] = l0;
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
    }

    // Unlike sendToRoot, this flushes at once so XDND replies reach the drag source without delay.
    void sendClient(::Window to, Atom type, long l0, long l1, long l2, long l3, long l4)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = to;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        event.xclient.data.l[0] = l0;
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        XSendEvent(display_, to, False, NoEventMask, &event);
        XFlush(display_);
    }

    // A 1×1 zero bitmap serves as both image and mask, so no pixel is drawn. It is made once and
    // freed at shutdown, and the caller holds lock_.
    Cursor blankCursor()
    {
        if (blank_ == None)
        {
            char bits = 0;
            Pixmap empty = XCreateBitmapFromData(display_, root_, &bits, 1, 1);
            XColor black{};
            blank_ = XCreatePixmapCursor(display_, empty, empty, &black, &black, 0, 0);
            XFreePixmap(display_, empty);
        }
        return blank_;
    }

    // The keycodes of the punctuation positions, read once from the keyboard description.
    void readKeyPositions()
    {
        // Zero marks a keycode whose position is unknown.
        keyPositions_.fill(0);
        XkbDescPtr keyboard = XkbGetMap(display_, 0, XkbUseCoreKbd);
        if (keyboard == nullptr)
        {
            return;
        }
        if (XkbGetNames(display_, XkbKeyNamesMask, keyboard) == Success &&
            keyboard->names != nullptr && keyboard->names->keys != nullptr)
        {
            // Keycodes above 255 do not fit keyPositions_ and are skipped.
            for (int code = keyboard->min_key_code;
                 code <= keyboard->max_key_code && code < static_cast<int>(keyPositions_.size());
                 ++code)
            {
                // A key name that fills all of its bytes has no terminating NUL, hence strnlen.
                const std::string name(keyboard->names->keys[code].name,
                                       strnlen(keyboard->names->keys[code].name, XkbKeyNameLength));
                auto it = punctuationPositions().find(name);
                if (it != punctuationPositions().end())
                {
                    keyPositions_[code] = it->second;
                }
            }
        }
        // Frees the map together with the names fetched into it.
        XkbFreeKeyboard(keyboard, 0, True);
    }

    // True (once) for motion to where this program last warped the pointer.
    bool isOwnWarp(int x, int y)
    {
        // A matching point removes itself and every older warp. With warps at (10,10) and (20,20),
        // motion to (20,20) clears both, while motion to any other point is the user's.
        std::lock_guard<std::mutex> guard(lock_);
        for (auto it = warps_.begin(); it != warps_.end(); ++it)
        {
            if (it->x == x && it->y == y)
            {
                warps_.erase(warps_.begin(), it + 1);
                return true;
            }
        }
        return false;
    }

    // ---- the event thread -------------------------------------------------------------------

    void runEvents()
    {
        for (;;)
        {
            XEvent event;
            // XNextEvent blocks, and only the wake message with stopping_ set ends the loop.
            XNextEvent(display_, &event);
            if (event.type == ClientMessage && event.xclient.window == wake_)
            {
                if (stopping_)
                {
                    return;
                }
                // A wake message while not stopping is ignored.
                continue;
            }
            handle(event);
        }
    }

    void handle(XEvent& event)
    {
        if (event.type == MappingNotify)
        {
            // Refreshes Xlib's keyboard mapping so lookups follow a new layout; keyPositions_ is
            // not re-read.
            XRefreshKeyboardMapping(&event.xmapping);
            return;
        }
        if (event.type == SelectionNotify)
        {
            // Handled before the window lookup, because this event belongs to the drop in progress
            // rather than to a window message.
            receiveDrop(event.xselection);
            return;
        }
        // Events on windows the table does not hold, the wake window among them, are dropped.
        WindowHandle window = windowForNative(event.xany.window);
        if (window == nullptr)
        {
            return;
        }
        switch (event.type)
        {
        case KeyPress:
        case KeyRelease:
        {
            char text[8] = {};
            KeySym sym = NoSymbol;
            // XLookupString applies the modifiers to sym and text, while XLookupKeysym with index
            // 0 gives the unshifted symbol. So Shift+1 still reports the '1' key, with the shifted
            // character.
            const int length = XLookupString(&event.xkey, text, sizeof text, &sym, nullptr);
            uint32_t key = virtualKeyFor(XLookupKeysym(&event.xkey, 0));
            // The keypad's digits while Num Lock is on.
            if ((sym >= XK_KP_0 && sym <= XK_KP_9) || sym == XK_KP_Decimal)
            {
                key = virtualKeyFor(sym);
            }
            // The position table is the last resort, used only for keys no symbol mapped.
            if (key == 0 && event.xkey.keycode < keyPositions_.size())
            {
                key = keyPositions_[event.xkey.keycode];
            }
            // A character is passed only when the lookup gave exactly one byte, so 'a' gives 97,
            // while no text or several bytes give 0.
            const uint32_t character = length == 1 ? static_cast<uint8_t>(text[0]) : 0;
            if (key != 0)
            {
                deliverKey(window, key, event.type == KeyPress, character);
            }
            break;
        }
        case ButtonPress:
        case ButtonRelease:
        {
            const bool down = event.type == ButtonPress;
            const int x = event.xbutton.x;
            const int y = event.xbutton.y;
            switch (event.xbutton.button)
            {
            case Button1:
                deliverMouseButton(window, MouseButton::Left, down, x, y);
                break;
            case Button2:
                deliverMouseButton(window, MouseButton::Middle, down, x, y);
                break;
            case Button3:
                deliverMouseButton(window, MouseButton::Right, down, x, y);
                break;
            case Button4:
            case Button5:
                // Buttons 4 and 5 are wheel notches. Only the press counts, so each notch gives
                // one WHEEL_DELTA up or down.
                if (down)
                {
                    deliverMouseWheel(
                        window, event.xbutton.button == Button4 ? WHEEL_DELTA : -WHEEL_DELTA, x, y);
                }
                break;
            default:
                break;
            }
            break;
        }
        case MotionNotify:
            // Compared in root coordinates because warps are recorded on the root.
            if (!isOwnWarp(event.xmotion.x_root, event.xmotion.y_root))
            {
                deliverMouseMove(window, event.xmotion.x, event.xmotion.y);
            }
            break;
        case ConfigureNotify:
        {
            int x = event.xconfigure.x;
            int y = event.xconfigure.y;
            // A top-level window sits in the window manager's frame: ask where it is on the
            // screen, unless the window manager told us itself.
            if (getParent(window) == nullptr && !event.xconfigure.send_event)
            {
                ::Window child = 0;
                XTranslateCoordinates(display_, event.xconfigure.window, root_, 0, 0, &x, &y,
                                      &child);
            }
            deliverGeometry(window, x, y, event.xconfigure.width, event.xconfigure.height);
            break;
        }
        case Expose:
            if (event.xexpose.count == 0)
            {
                deliverExpose(window);
            }
            break;
        case FocusIn:
            // Focus changes caused by grabs, and the pointer and virtual details, are ignored, so
            // only the window that really gets the focus is told.
            if (event.xfocus.mode == NotifyNormal && event.xfocus.detail != NotifyPointer &&
                event.xfocus.detail != NotifyVirtual &&
                event.xfocus.detail != NotifyNonlinearVirtual)
            {
                deliverFocus(window, true);
            }
            break;
        case FocusOut:
            // Only the top-level window says that the focus left the program's windows.
            if (event.xfocus.mode == NotifyNormal && event.xfocus.detail != NotifyInferior &&
                event.xfocus.detail != NotifyPointer && getParent(window) == nullptr)
            {
                deliverFocus(window, false);
            }
            break;
        case ClientMessage:
            handleClientMessage(window, event.xclient);
            break;
        default:
            break;
        }
    }

    void handleClientMessage(WindowHandle window, const XClientMessageEvent& message)
    {
        // The close button gives a close request; nothing is destroyed here.
        if (message.message_type == atom("WM_PROTOCOLS") &&
            static_cast<Atom>(message.data.l[0]) == atom("WM_DELETE_WINDOW"))
        {
            deliverCloseRequest(window);
            return;
        }
        if (message.message_type == atom("WM_PROTOCOLS") &&
            static_cast<Atom>(message.data.l[0]) == atom("WM_TAKE_FOCUS"))
        {
            // The focus-in that follows tells the program, which passes it on to the view.
            if (isViewable(message.window))
                XSetInputFocus(display_, message.window, RevertToParent,
                               static_cast<Time>(message.data.l[1]));
            return;
        }
        // ---- files dragged in (XDND) --------------------------------------------------------
        const auto source = static_cast<::Window>(message.data.l[0]);
        if (message.message_type == atom("XdndEnter"))
        {
            // A new drag clears whatever the last one left.
            drag_ = {};
            drag_.source = source;
            drag_.offersFiles = offersFiles(message);
        }
        else if (message.message_type == atom("XdndPosition") && source == drag_.source)
        {
            // The position packs x in the high 16 bits and y in the low 16 bits, so 0x012C00C8
            // gives x 300 and y 200.
            const cPoint screen{static_cast<int>((message.data.l[2] >> 16) & 0xFFFF),
                                static_cast<int>(message.data.l[2] & 0xFFFF)};
            drag_.target = drag_.offersFiles ? dropTargetAt(window, screen) : nullptr;
            drag_.point = screen;
            // The point is converted into the target's client area, as deliverFileDrop expects.
            screenToClient(drag_.target, &drag_.point);
            const bool accept = drag_.target != nullptr;
            // Bit 1 asks for a position message at every move.
            sendClient(source, atom("XdndStatus"), static_cast<long>(message.window),
                       accept ? 3 : 2, 0, 0,
                       accept ? static_cast<long>(atom("XdndActionCopy")) : 0);
        }
        else if (message.message_type == atom("XdndLeave"))
        {
            drag_ = {};
        }
        else if (message.message_type == atom("XdndDrop") && source == drag_.source)
        {
            // Without a target the drop is refused at once and no data is requested.
            if (drag_.target == nullptr)
            {
                sendClient(source, atom("XdndFinished"), static_cast<long>(message.window), 0, 0, 0,
                           0);
                drag_ = {};
                return;
            }
            drag_.receiver = message.window;
            // Asks for the list as text/uri-list in the QELT_DROP property of the receiving
            // window, using the drop's timestamp. The answer arrives as SelectionNotify and goes
            // to receiveDrop.
            XConvertSelection(display_, atom("XdndSelection"), atom("text/uri-list"),
                              atom("QELT_DROP"), message.window,
                              static_cast<Time>(message.data.l[2]));
            XFlush(display_);
        }
    }

    bool offersFiles(const XClientMessageEvent& enter)
    {
        const Atom wanted = atom("text/uri-list");
        // Bit 0 clear means at most three types, held in the remaining fields; a zero field
        // matches no type.
        if ((enter.data.l[1] & 1) == 0)
        {
            for (int i = 2; i < 5; ++i)
            {
                if (static_cast<Atom>(enter.data.l[i]) == wanted)
                {
                    return true;
                }
            }
            return false;
        }
        // More than three types: they are listed on the source window.
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        bool found = false;
        // Reads up to 1024 atoms of the source's type list.
        if (XGetWindowProperty(display_, static_cast<::Window>(enter.data.l[0]),
                               atom("XdndTypeList"), 0, 1024, False, XA_ATOM, &type, &format,
                               &count, &after, &data) == Success &&
            data != nullptr && format == 32)
        {
            const auto* types = reinterpret_cast<const Atom*>(data);
            for (unsigned long i = 0; i < count; ++i)
            {
                found = found || types[i] == wanted;
            }
        }
        if (data != nullptr)
        {
            XFree(data);
        }
        return found;
    }

    void receiveDrop(const XSelectionEvent& selection)
    {
        // A selection event that does not belong to a drop in progress is ignored.
        if (selection.selection != atom("XdndSelection") || drag_.receiver == 0)
        {
            return;
        }
        std::vector<std::string> files;
        if (selection.property != None)
        {
            Atom type = None;
            int format = 0;
            unsigned long count = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            // The length is counted in 32-bit units; a list larger than the limit is refused whole.
            if (XGetWindowProperty(display_, selection.requestor, selection.property, 0,
                                   kMaxDropBytes / 4, True, AnyPropertyType, &type, &format, &count,
                                   &after, &data) == Success &&
                data != nullptr && format == 8 && after == 0)
            {
                files = filesFromUriList(std::string(reinterpret_cast<char*>(data), count));
            }
            if (data != nullptr)
            {
                XFree(data);
            }
        }
        // XdndFinished is sent whether or not the drop was accepted, so the source always ends the
        // drag, and the state is then cleared.
        const bool accepted = !files.empty() && drag_.target != nullptr;
        if (accepted)
        {
            deliverFileDrop(drag_.target, files, drag_.point.x, drag_.point.y);
        }
        sendClient(drag_.source, atom("XdndFinished"), static_cast<long>(drag_.receiver),
                   accepted ? 1 : 0, accepted ? static_cast<long>(atom("XdndActionCopy")) : 0, 0,
                   0);
        drag_ = {};
    }

    Display* display_ = nullptr;
    ::Window root_ = 0;
    ::Window wake_ = 0; // an unseen window whose message ends the event thread
    std::thread events_;
    // Atomic because shutdown writes it on one thread while the event thread reads it.
    std::atomic<bool> stopping_{false};
    std::map<std::string, Atom> atoms_ = {
        {"WM_PROTOCOLS", None},        {"WM_DELETE_WINDOW", None},   {"_NET_WM_NAME", None},
        {"UTF8_STRING", None},         {"_MOTIF_WM_HINTS", None},    {"_NET_WM_STATE", None},
        {"_NET_WM_STATE_ABOVE", None}, {"_NET_ACTIVE_WINDOW", None}, {"XdndAware", None},
        {"XdndEnter", None},           {"XdndPosition", None},       {"XdndStatus", None},
        {"XdndLeave", None},           {"XdndDrop", None},           {"XdndFinished", None},
        {"XdndSelection", None},       {"XdndTypeList", None},       {"XdndActionCopy", None},
        {"text/uri-list", None},       {"QELT_DROP", None},          {"WM_TAKE_FOCUS", None},
    };
    std::array<uint32_t, 256> keyPositions_{}; // written before the event thread starts
    std::vector<cPoint> warps_;                // guarded by lock_
    std::mutex lock_;                          // guards the cursors and the warps
    // One font cursor per IDC_* id, made on first use.
    std::map<int, Cursor> cursors_;
    Cursor blank_ = None;

    // The drag in progress; only the event thread touches it.
    struct cDrag
    {
        ::Window source = 0;
        // Set from the XdndEnter types; without text/uri-list no target is ever chosen.
        bool offersFiles = false;
        // The accepting window under the pointer at the last position, null when there is none.
        WindowHandle target = nullptr;
        // In the target's client area.
        cPoint point;
        ::Window receiver = 0;
    } drag_;

    cGtkUiThread ui_;
    // Answers message boxes, menus and dialogs that the GTK UI thread does not take.
    std::unique_ptr<cWindowBackend> fallback_ = createHeadlessBackend();
};

} // namespace

std::unique_ptr<cWindowBackend> createX11Backend(std::string* reason)
{
    auto backend = std::make_unique<cX11Backend>();
    // A backend that fails to open is destroyed here; its shutdown stops the UI thread and
    // returns, because no display was opened.
    if (!backend->open(reason))
    {
        return nullptr;
    }
    return backend;
}

} // namespace qelt::platform
