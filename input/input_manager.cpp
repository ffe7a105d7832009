// The input manager: the input window procedure, the per-frame poll, the pointer grab and the
// mappings.
#include "input/input_manager.h"

#include "core/event_dispatcher.h"
#include "core/event_type.h"
#include "core/expression.h"
#include "core/log_manager.h"
#include "core/process_pointers.h"
#include "input/input_controllers.h"
#include "input/input_events.h"
#include "platform/joystick.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"
#include "shell/shell.h"

#include <algorithm>
#include <atomic>

namespace qelt
{

using namespace platform;

namespace
{

// Holds the shared manager pointer handed to sharedService; it is atomic so that threads looking
// the manager up read it consistently.
std::atomic<void*> g_inputManager{nullptr};

void post(std::unique_ptr<cEvent> event)
{
    eventDispatcher().post(std::move(event), nullptr);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Mappings
// ---------------------------------------------------------------------------------------------

cInputEventSink::cInputEventSink(cInputManager& manager, cEventType& type,
                                 cRef<cExpression> command, uint32_t mask, uint32_t value,
                                 uint32_t options)
    : manager_(manager), type_(type), command_(std::move(command)), mask_(mask), value_(value),
      options_(options & ~eMappingAttached)
{
}

// Detaching takes this sink off its type's list before it is freed.
cInputEventSink::~cInputEventSink()
{
    detach();
}

// The eMappingAttached bit of options_ records the attachment, and the constructor clears it so a
// new sink starts detached. A repeated attach does nothing, so poll can call attach on every
// mapping each frame.
void cInputEventSink::attach()
{
    if ((options_ & eMappingAttached) == 0)
    {
        type_.addSink(this);
        options_ |= eMappingAttached;
    }
}

void cInputEventSink::detach()
{
    if ((options_ & eMappingAttached) != 0)
    {
        type_.removeSink(this);
        options_ &= ~eMappingAttached;
    }
}

// Only input events are filtered by flags. With mask Shift|Control and value Shift, a Shift-only
// event runs the command, but Shift+Control returns eEventContinue without running it. Other
// events always pass the test.
int cInputEventSink::handle(cEvent& event)
{
    if (const auto* input = dynamic_cast<const cEventInput*>(&event))
        if ((input->flags() & mask_) != value_)
            return eEventContinue;
    // The grab is taken before the command runs and released after it, so the command sees the
    // pointer as grabbed.
    if ((options_ & eMappingGrab) != 0 && !manager_.grabbed())
        manager_.grab();
    // Holds a counted reference of its own for the length of the run.
    const cRef<cExpression> command = command_;
    if (command)
        command->executeWith(&event);
    if ((options_ & eMappingUngrab) != 0 && manager_.grabbed())
        manager_.ungrab();
    return (options_ & eMappingPass) != 0 ? eEventContinue : eEventTaken;
}

// ---------------------------------------------------------------------------------------------
// The manager
// ---------------------------------------------------------------------------------------------

cInputManager::cInputManager() = default;

cInputManager::~cInputManager()
{
    // stop returns at once when the manager is not running.
    stop();
}

cInputManager& inputManager()
{
    return *static_cast<cInputManager*>(sharedService(g_inputManager, "Input", "cInputManager",
                                                      []() -> void*
                                                      {
                                                          // Kept until the process ends: other
                                                          // modules find it through the process
                                                          // pointers.
                                                          return new cInputManager;
                                                      }));
}

void pollInput()
{
    inputManager().poll();
}

// Fails when already started or when the handle is not a window. Qualifiers, grab and motion are
// reset so that state from an earlier run does not leak into this one.
bool cInputManager::start(WindowHandle window)
{
    if (window_ != nullptr || !isWindow(window))
        return false;
    window_ = window;
    qualifiers_ = 0;
    grabbed_ = false;
    moved_ = false;
    motionX_ = motionY_ = 0;
    {
        std::lock_guard guard(mappingLock_);
        // mappingsActive_ is set under the same lock addMapping uses, so poll attaches only while
        // the manager is running.
        mappingsActive_ = true;
        for (auto& mapping : mappings_)
            mapping->attach();
    }
    // The saved procedure is where procedure forwards the messages it does not consume.
    savedProcedure_ = setWindowProcedure(window, &cInputManager::procedure);
    // With this style set, the window receives WM_DROPFILES.
    setWindowExStyle(window, getWindowExStyle(window) | WS_EX_ACCEPTFILES);
    active_ = getActiveWindow() != nullptr;
    // Controllers are found anew at every start; one that cannot be opened is left out, and
    // without any the keys, the mouse and drops work as before.
    for (auto& joystick : openJoysticks())
        controllers_.push_back(std::make_unique<cInputController>(std::move(joystick)));
    // Set even when no controller opened, so stop still calls closeJoystickSystem.
    joysticksStarted_ = true;
    return true;
}

void cInputManager::stop()
{
    if (window_ == nullptr)
        return;
    // Ungrabbing first releases the capture and restores the cursor while the window is still
    // known.
    if (grabbed_)
        ungrab();
    {
        std::lock_guard guard(mappingLock_);
        mappingsActive_ = false;
        for (auto& mapping : mappings_)
            mapping->detach();
    }
    // The controllers own their joysticks, so they are cleared before the joystick system closes.
    controllers_.clear();
    if (joysticksStarted_)
        closeJoystickSystem();
    joysticksStarted_ = false;
    setWindowExStyle(window_, getWindowExStyle(window_) & ~WS_EX_ACCEPTFILES);
    // The old procedure is put back only while ours is still installed; otherwise a procedure set
    // over ours later would be cut out.
    if (savedProcedure_ != nullptr && getWindowProcedure(window_) == &cInputManager::procedure)
        setWindowProcedure(window_, savedProcedure_);
    savedProcedure_ = nullptr;
    window_ = nullptr;
}

void cInputManager::poll()
{
    {
        std::lock_guard guard(mappingLock_);
        // Attaching each frame on the view thread picks up mappings that addMapping appended from
        // other threads; mappings already attached are left as they are.
        if (mappingsActive_)
            for (auto& mapping : mappings_)
                mapping->attach();
    }
    postMotion();
    if (controllers_.empty())
        return;
    updateJoysticks();
    // i advances only when a controller stays, so erasing one does not skip the next. A controller
    // whose poll returns false is dropped for the rest of the run.
    for (std::size_t i = 0; i < controllers_.size();)
    {
        if (controllers_[i]->poll(qualifiers_, position_.x, position_.y))
            ++i;
        else
            controllers_.erase(controllers_.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

bool cInputManager::addMapping(const std::string& eventName, const std::string& commandText,
                               uint32_t mask, uint32_t value, uint32_t options)
{
    // A type, a shell and a compiled command are all required; the lock is taken only for the
    // append. The new sink stays detached until the next poll or start.
    cEventType* type = eventDispatcher().findType(eventName);
    if (type == nullptr)
        return false;
    cShell* commandShell = shell();
    if (commandShell == nullptr)
        return false;
    cRef<cExpression> command = commandShell->parse(commandText.c_str());
    if (!command)
        return false;
    std::lock_guard guard(mappingLock_);
    mappings_.push_back(
        std::make_unique<cInputEventSink>(*this, *type, std::move(command), mask, value, options));
    return true;
}

std::size_t cInputManager::mappingCount()
{
    std::lock_guard guard(mappingLock_);
    return mappings_.size();
}

void cInputManager::grab()
{
    // Without a window, or when already grabbed, nothing changes.
    if (grabbed_ || window_ == nullptr)
        return;
    setCapture(window_);
    // The cursor position is saved in screen coordinates so that move can measure from it and
    // ungrab can restore it.
    getCursorPos(&grabPoint_);
    showCursor(false);
    grabbed_ = true;
}

void cInputManager::ungrab()
{
    if (!grabbed_)
        return;
    // The flag is cleared before the cursor is warped back.
    grabbed_ = false;
    releaseCapture();
    setCursorPos(grabPoint_.x, grabPoint_.y);
    showCursor(true);
}

// ---------------------------------------------------------------------------------------------
// The window procedure
// ---------------------------------------------------------------------------------------------

intptr_t cInputManager::procedure(WindowHandle window, uint32_t message, uintptr_t wParam,
                                  intptr_t lParam)
{
    // A window procedure receives no object, so the manager is found through inputManager. Only
    // messages to the started window are examined; a handled message returns 0 and goes no
    // further.
    cInputManager& manager = inputManager();
    const WindowProcedure next = manager.savedProcedure_;
    if (manager.window_ == window && manager.handleMessage(message, wParam, lParam))
        return 0;
    if (next == nullptr)
        return defaultWindowProcedure(window, message, wParam, lParam);
    return callWindowProcedure(next, window, message, wParam, lParam);
}

bool cInputManager::handleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    switch (message)
    {
    // Most cases return false: the message is observed and still reaches the window's own
    // procedure. Only WM_DROPFILES is consumed, because drop itself passes the handle on or
    // finishes it.
    case WM_ACTIVATE:
        active_ = wParam != WA_INACTIVE;
        return false;
    case WM_KEYDOWN:
    case WM_KEYUP:
        key(static_cast<uint32_t>(wParam), message == WM_KEYDOWN, lParam);
        return false;
    case WM_COMMAND:
        debugf("WM_COMMAND\n");
        return false;
    case WM_MOUSEMOVE:
        move(lParam);
        return false;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        button(0, message == WM_LBUTTONDOWN, lParam);
        return false;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        // Both halves of a middle click are posted: no pop-up menu takes the press.
        button(1, message == WM_MBUTTONDOWN, lParam);
        return false;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        button(2, message == WM_RBUTTONDOWN, lParam);
        return false;
    case WM_DROPFILES:
        drop(wParam);
        return true;
    default:
        return false;
    }
}

// The qualifier bit is updated before the repeat and table checks, so held modifiers stay right
// even for keys without events. For example, Shift down sets bit 0x1, and a following A down posts
// Key.Down.A with flags 0x1 at the last pointer position.
void cInputManager::key(uint32_t virtualKey, bool down, intptr_t lParam)
{
    uint32_t bit = 0;
    if (virtualKey == VK_SHIFT)
        bit = eQualifierShift;
    else if (virtualKey == VK_CONTROL)
        bit = eQualifierControl;
    else if (virtualKey == VK_MENU)
        bit = eQualifierAlt;
    qualifiers_ = down ? qualifiers_ | bit : qualifiers_ & ~bit;
    // Only repeated downs are skipped; up events always post.
    if (down && (lParam & kKeyPreviouslyDown) != 0)
        return; // auto-repeat
    const int index = keyIndex(virtualKey);
    if (index < 0)
        return;
    post(std::make_unique<cEventInputKey>(keyEventType(index, down), position_.x, position_.y,
                                          qualifiers_, virtualKey));
}

// which must be 0, 1 or 2, as handleMessage passes; nothing checks it. The flags of a down event
// include that button's bit, and those of its up event do not.
void cInputManager::button(int which, bool down, intptr_t lParam)
{
    static constexpr uint32_t kBits[3] = {eQualifierLeft, eQualifierMiddle, eQualifierRight};
    static constexpr eMouseButton kButtons[3] = {eMouseButton::Left, eMouseButton::Middle,
                                                 eMouseButton::Right};
    qualifiers_ = down ? qualifiers_ | kBits[which] : qualifiers_ & ~kBits[which];
    // Signed words keep positions left of or above the client area negative.
    position_ = {signedLowWord(lParam), signedHighWord(lParam)};
    const cEventType& type = down ? mouseDownType(kButtons[which]) : mouseUpType(kButtons[which]);
    post(std::make_unique<cEventInputButton>(type, position_.x, position_.y, qualifiers_));
}

void cInputManager::move(intptr_t lParam)
{
    // Not grabbed: movement is measured from the last client position, so going from (100,50) to
    // (103,48) adds (3,-2). Grabbed: movement is measured from the grab point in screen
    // coordinates and the cursor is warped back, so position_ stays where it was before the grab.
    const cPoint at{signedLowWord(lParam), signedHighWord(lParam)};
    if (grabbed_)
    {
        cPoint pointer;
        getCursorPos(&pointer);
        const int dx = pointer.x - grabPoint_.x;
        const int dy = pointer.y - grabPoint_.y;
        if (dx == 0 && dy == 0)
            return; // our own warp back to the grab point
        setCursorPos(grabPoint_.x, grabPoint_.y);
        motionX_ += dx;
        motionY_ += dy;
    }
    else
    {
        motionX_ += at.x - position_.x;
        motionY_ += at.y - position_.y;
        position_ = at;
    }
    moved_ = true;
}

void cInputManager::postMotion()
{
    // The flag is cleared even when the sums cancel. A move of +5 then -5 in one frame posts
    // nothing.
    if (!moved_)
        return;
    moved_ = false;
    const int32_t dx = std::exchange(motionX_, 0);
    const int32_t dy = std::exchange(motionY_, 0);
    if (dx == 0 && dy == 0)
        return;
    post(std::make_unique<cEventInputMove>(mouseMoveType(), position_.x, position_.y, qualifiers_,
                                           dx, dy));
}

void cInputManager::drop(uintptr_t handle)
{
    // The files and the drop point are read before the handle is posted on or finished, because
    // this code does not use the handle after either.
    std::vector<std::string> files = droppedFiles(handle);
    cPoint point;
    dropPoint(handle, &point);
    // The window holding the view may open what was dropped (the viewer loads a dropped scene or
    // model): when it takes files, the drop is handed on to it and it finishes the drop.
    const WindowHandle holder = getParent(window_);
    // When the parent accepts files, it receives the same handle and finishes the drop itself;
    // events are posted here in both cases.
    if (holder != nullptr && (getWindowExStyle(holder) & WS_EX_ACCEPTFILES) != 0)
        postMessage(holder, WM_DROPFILES, handle, 0);
    else
        finishDrop(handle);
    if (files.size() > kMaxDropFiles)
    {
        debugf("Drop of %zu files: only the first %zu are taken\n", files.size(), kMaxDropFiles);
        files.resize(kMaxDropFiles);
    }
    for (std::string& path : files)
    {
        // A refused path is skipped and the rest are still posted. Each accepted path is moved
        // into its event.
        if (path.empty() || path.size() > kMaxDropPath || path.find('\0') != std::string::npos)
        {
            debugf("Dropped file refused: empty, too long or with a NUL byte\n");
            continue;
        }
        const cEventType& type = dropFileType(path);
        post(std::make_unique<cEventInputDropFile>(type, std::move(path), point.x, point.y,
                                                   qualifiers_));
    }
}

} // namespace qelt
