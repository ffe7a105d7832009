// The input manager: turns what happens at the view window into input events, and runs the
// mappings that bind input events to shell commands.
#pragma once

#include "core/event_sink.h"
#include "core/ref_count.h"
#include "platform/window/messages.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qelt
{

class cEventType;
class cExpression;
class cInputController;
class cInputManager;

// Mapping options.
enum eMappingOption : uint32_t
{
    eMappingAttached = 1u << 0,
    eMappingPass = 1u << 1,
    eMappingGrab = 1u << 2,
    eMappingUngrab = 1u << 3,
};

// One mapping made by "input.map": runs its command for the events of its type whose
// qualifier flags match. Owned by the manager's mapping list.
class cInputEventSink final : public cEventSink
{
  public:
    cInputEventSink(cInputManager& manager, cEventType& type, cRef<cExpression> command,
                    uint32_t mask, uint32_t value, uint32_t options);
    ~cInputEventSink() override;
    int handle(cEvent& event) override;
    void attach();
    void detach();
    cEventType& type() const { return type_; }
    uint32_t options() const { return options_; }

  private:
    cInputManager& manager_; // not owned; the manager owns this sink
    cEventType& type_;       // static
    cRef<cExpression> command_;
    uint32_t mask_;
    uint32_t value_;
    uint32_t options_;
};

// The window procedure, poll and the mappings' commands run on the view thread; addMapping may
// be called from any thread: it appends under mappingLock_, and the view thread attaches new
// mappings at its next poll, so a sink list is never changed while the dispatcher walks it.
class cInputManager
{
  public:
    cInputManager();
    ~cInputManager();
    cInputManager(const cInputManager&) = delete;
    cInputManager& operator=(const cInputManager&) = delete;

    // Subclasses the window (view thread), attaches the mappings and opens the controllers.
    bool start(platform::WindowHandle window);
    // Detaches the mappings (they stay listed), lets go of the controllers and the window.
    void stop();
    // Once per frame: attaches new mappings, posts the frame's summed pointer movement and
    // polls the controllers.
    void poll();
    bool running() const { return window_ != nullptr; }

    // A mapping of the event type named eventName to commandText; false (no mapping) for an
    // unknown type or a text that does not compile.
    bool addMapping(const std::string& eventName, const std::string& commandText, uint32_t mask,
                    uint32_t value, uint32_t options);
    std::size_t mappingCount();
    std::size_t controllerCount() const { return controllers_.size(); }

    // The pointer grab of the "grab" and "ungrab" mappings.
    void grab();
    void ungrab();
    bool grabbed() const { return grabbed_; }
    uint32_t qualifiers() const { return qualifiers_; }

    // A path longer than this is refused, not cut.
    static constexpr std::size_t kMaxDropPath = 4096;
    // At most this many files of one drop become events.
    static constexpr std::size_t kMaxDropFiles = 256;

  private:
    static intptr_t procedure(platform::WindowHandle window, uint32_t message, uintptr_t wParam,
                              intptr_t lParam);
    // True when the message was handled and must not reach the view window's own procedure.
    bool handleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
    void key(uint32_t virtualKey, bool down, intptr_t lParam);
    void button(int button, bool down, intptr_t lParam);
    void move(intptr_t lParam);
    void drop(uintptr_t drop);
    void postMotion();

    platform::WindowHandle window_ = nullptr;
    platform::WindowProcedure savedProcedure_ = nullptr;
    uint32_t qualifiers_ = 0;
    platform::cPoint position_;
    bool active_ = false;
    bool grabbed_ = false;
    platform::cPoint grabPoint_;
    // Pointer movement of this frame, posted as one event by poll: the dispatcher keeps only
    // one of several posts of a type with the same due time.
    int32_t motionX_ = 0, motionY_ = 0;
    bool moved_ = false;

    std::vector<std::unique_ptr<cInputController>> controllers_; // view thread
    bool joysticksStarted_ = false;

    std::mutex mappingLock_; // guards mappings_ and active_ of the list
    std::vector<std::unique_ptr<cInputEventSink>> mappings_;
    bool mappingsActive_ = false;
};

// The process's input manager, found through the process pointers under "Input".
cInputManager& inputManager();

// The view thread's per-frame input step.
void pollInput();

} // namespace qelt
