// The process's one window system: finding or making the instance, the thread queues, running
// sent messages on the owning thread, and what happens when a thread or the process ends.
#include "platform/window/window_system.h"

#include "platform/system.h"

#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qelt::platform::window_detail
{

namespace
{

// Holds "<pid>:<address>"; the pid keeps a child process from trusting its parent's address.
constexpr const char* kInstanceVariable = "__QELT_WINDOW_SYSTEM__";

// Picks the display backend from QELT_WINDOW_SYSTEM and DISPLAY. An unset variable with an empty
// DISPLAY gives headless silently. "x11" tries X11 even without DISPLAY. An unknown value with
// DISPLAY set still tries X11 and prints no warning; without DISPLAY it falls back to headless
// with a warning.
std::unique_ptr<cWindowBackend> chooseBackend()
{
    const std::string wanted = getEnvironment("QELT_WINDOW_SYSTEM").value_or("");
    const bool hasDisplay = !getEnvironment("DISPLAY").value_or("").empty();
    if (wanted == "headless" || (wanted != "x11" && !hasDisplay))
    {
        if (!wanted.empty() && wanted != "headless")
        {
            std::fprintf(stderr, "qelt: unknown QELT_WINDOW_SYSTEM \"%s\", windows are virtual\n",
                         wanted.c_str());
        }
        return createHeadlessBackend();
    }
    // Filled by createX11Backend when it fails, and printed below before falling back to virtual
    // windows.
    std::string reason;
    std::unique_ptr<cWindowBackend> x11 = createX11Backend(&reason);
    if (x11)
    {
        return x11;
    }
    std::fprintf(stderr, "qelt: %s; windows are virtual\n", reason.c_str());
    return createHeadlessBackend();
}

cWindowSystem* findPublished()
{
    const std::optional<std::string> value = getEnvironment(kInstanceVariable);
    if (!value)
    {
        return nullptr;
    }
    long pid = 0;
    uintptr_t address = 0;
    // Both fields must parse, the pid must be this process's own (a child inherits the variable
    // through its environment), and the address must be nonzero. Anything else counts as
    // unpublished, and the caller makes a new instance.
    if (std::sscanf(value->c_str(), "%ld:%" SCNxPTR, &pid, &address) != 2 ||
        pid != static_cast<long>(::getpid()) || address == 0)
    {
        return nullptr;
    }
    auto* system = reinterpret_cast<cWindowSystem*>(address);
    // A mismatch means this copy of the code lays out cWindowSystem differently from the one that
    // made it, so its fields cannot be read; the process stops rather than use it.
    if (system->magic != cWindowSystem::kMagic || system->size != sizeof(cWindowSystem))
    {
        std::fprintf(stderr, "qelt: the window system of this process was built differently\n");
        std::abort();
    }
    return system;
}

// Ends the display backend when the module that made the instance is unloaded or the process
// exits. The instance itself stays: threads of other modules may still ask it for windows.
struct cShutdownAtExit
{
    cWindowSystem* system = nullptr;
    // Runs when the static in windowSystem is destroyed. system is set only in the copy that
    // created the instance, so other copies leave the backend running.
    ~cShutdownAtExit()
    {
        if (system != nullptr)
        {
            system->shutdown();
        }
    }
};

// Tells the window system when a thread that used it ends.
struct cThreadGuard
{
    bool registered = false;
    // Lives as a thread_local in currentQueue. registered becomes true only once the thread has a
    // queue, so threads that never used the window system do not call back at exit.
    ~cThreadGuard()
    {
        if (registered)
        {
            windowSystem().threadEnded(std::this_thread::get_id());
        }
    }
};

} // namespace

// Truncated to 32 bits, so the value wraps after 2^32 ms, about 49.7 days. The steady clock's
// epoch is unspecified, so only differences between values mean anything.
uint32_t messageTime()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Creation is serialised by a mutex local to this copy of the code. Each copy first looks for a
// published instance, so only the first copy to call this creates one and the rest reuse it. The
// instance is never deleted.
cWindowSystem& windowSystem()
{
    static cWindowSystem* instance = nullptr;
    static std::mutex creating;
    static cShutdownAtExit shutdownAtExit;
    std::lock_guard<std::mutex> guard(creating);
    if (instance == nullptr)
    {
        instance = findPublished();
        if (instance == nullptr)
        {
            // Published as "<pid>:<hex address>" so copies loaded later find it. 64 bytes hold a
            // long, a colon and a 64-bit hex address with room to spare.
            instance = new cWindowSystem;
            char value[64];
            std::snprintf(value, sizeof value, "%ld:%" PRIxPTR, static_cast<long>(::getpid()),
                          reinterpret_cast<uintptr_t>(instance));
            setEnvironment(kInstanceVariable, std::string(value));
            // Only the creating copy arms the exit hook.
            shutdownAtExit.system = instance;
        }
    }
    return *instance;
}

cWindowSystem::cWindowSystem() : backend(chooseBackend()) {}

cWindowSystem::~cWindowSystem() = default;

// ---------------------------------------------------------------------------------------------
// Lookups
// ---------------------------------------------------------------------------------------------

cWindowRecord* cWindowSystem::find(WindowHandle window)
{
    // Returns the record owned by windows, valid until that entry is erased; null for null or
    // unknown handles.
    if (window == nullptr)
    {
        return nullptr;
    }
    auto it = windows.find(window);
    return it == windows.end() ? nullptr : it->second.get();
}

std::shared_ptr<cThreadQueue> cWindowSystem::currentQueue()
{
    // Constructed on this thread's first call; its destructor at thread exit calls threadEnded.
    // The caller holds lock, as the header requires, so queues may be searched.
    static thread_local cThreadGuard threadGuard;
    const std::thread::id id = std::this_thread::get_id();
    auto it = queues.find(id);
    if (it != queues.end())
    {
        return it->second;
    }
    auto queue = std::make_shared<cThreadQueue>();
    queue->thread = id;
    queues.emplace(id, queue);
    // Set only after a queue exists, so threadEnded runs only for threads that have one.
    threadGuard.registered = true;
    return queue;
}

WindowHandle cWindowSystem::topLevelOf(WindowHandle window)
{
    cWindowRecord* record = find(window);
    // Climbs while the parent is still a known window. A parent handle that is no longer in the
    // table stops the climb at the child, which then counts as top-level. An unknown window gives
    // null.
    while (record != nullptr && record->parent != nullptr && find(record->parent) != nullptr)
    {
        record = find(record->parent);
    }
    return record != nullptr ? record->handle : nullptr;
}

cPoint cWindowSystem::screenOrigin(WindowHandle window)
{
    cPoint origin;
    // Adds each rect's left and top going up the parent chain. A child at (10,20) inside a
    // top-level window at (100,50) gives (110,70).
    for (cWindowRecord* record = find(window); record != nullptr; record = find(record->parent))
    {
        origin.x += record->rect.left;
        origin.y += record->rect.top;
    }
    return origin;
}

void cWindowSystem::notify(cThreadQueue& queue)
{
    // The generation lets a waiter compare before and after, so a change made between its check
    // and its wait is not lost.
    ++queue.generation;
    queue.changed.notify_all();
}

bool cWindowSystem::hasPending(const cThreadQueue& queue)
{
    if (!queue.posted.empty() || !queue.sent.empty() || queue.quit)
    {
        return true;
    }
    // Paint requests are flags on the windows, not queue entries, so every window is scanned for
    // one owned by this queue.
    for (const auto& [handle, record] : windows)
    {
        if (record->needsPaint && record->queue.get() == &queue)
        {
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Sent messages
// ---------------------------------------------------------------------------------------------

intptr_t cWindowSystem::runSent(const cSentMessage& sent)
{
    switch (sent.action)
    {
    case cSentMessage::Action::Procedure:
    {
        // The procedure is copied under the lock and called after the lock is released, because a
        // procedure may call back into the window system. A window that is gone answers 0.
        WindowProcedure procedure = nullptr;
        {
            std::lock_guard<std::mutex> guard(lock);
            cWindowRecord* record = find(sent.window);
            if (record != nullptr)
            {
                procedure = record->procedure;
            }
        }
        return procedure != nullptr ? procedure(sent.window, sent.message, sent.wParam, sent.lParam)
                                    : 0;
    }
    case cSentMessage::Action::Destroy:
        // Answers 1 when destroyWindow succeeded.
        return destroyWindow(sent.window) ? 1 : 0;
    case cSentMessage::Action::FocusGained:
    {
        // The focus stays where it is when it already lies inside the window.
        {
            std::lock_guard<std::mutex> guard(lock);
            // Walks from the current focus up through its parents. If the window is the focus or
            // one of its ancestors, the focus is left alone.
            for (WindowHandle w = focus; w != nullptr;)
            {
                if (w == sent.window)
                {
                    return 0;
                }
                cWindowRecord* record = find(w);
                w = record != nullptr ? record->parent : nullptr;
            }
        }
        setFocus(sent.window);
        return 0;
    }
    case cSentMessage::Action::FocusLost:
    {
        bool wasActive = false;
        bool hadFocus = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            wasActive = active == sent.window;
            // Computed under the lock but acted on after it is released, because setFocus and
            // sendMessage are called without it.
            hadFocus = focus != nullptr && topLevelOf(focus) == sent.window;
        }
        if (hadFocus)
        {
            setFocus(nullptr);
        }
        if (wasActive)
        {
            WindowHandle old = nullptr;
            {
                // active is read again because it may have changed while the lock was released;
                // only the value taken here is deactivated.
                std::lock_guard<std::mutex> guard(lock);
                old = active;
                active = nullptr;
            }
            if (old != nullptr)
            {
                sendMessage(old, WM_ACTIVATE, WA_INACTIVE, 0);
            }
        }
        return 0;
    }
    }
    return 0;
}

bool cWindowSystem::runIncomingSent()
{
    bool ranAny = false;
    for (;;)
    {
        // Messages are taken one at a time and the lock is released while each runs. Messages sent
        // meanwhile, including by the procedure itself, are run by the same loop.
        std::shared_ptr<cSentMessage> sent;
        {
            std::lock_guard<std::mutex> guard(lock);
            std::shared_ptr<cThreadQueue> queue = currentQueue();
            if (queue->sent.empty())
            {
                return ranAny;
            }
            sent = queue->sent.front();
            queue->sent.pop_front();
        }
        const intptr_t result = runSent(*sent);
        ranAny = true;
        // The result is stored before done is set, both under the lock, so a sender that sees done
        // also sees the result.
        std::lock_guard<std::mutex> guard(lock);
        sent->result = result;
        sent->done = true;
        // Actions from postAction have no sender and nobody waits on them.
        if (sent->sender)
        {
            notify(*sent->sender);
        }
    }
}

void cWindowSystem::postAction(WindowHandle window, cSentMessage::Action action)
{
    std::lock_guard<std::mutex> guard(lock);
    cWindowRecord* record = find(window);
    // Dropped silently when the window is gone or its thread has ended.
    if (record == nullptr || !record->queue->alive)
    {
        return;
    }
    auto sent = std::make_shared<cSentMessage>();
    sent->action = action;
    sent->window = window;
    record->queue->sent.push_back(std::move(sent));
    notify(*record->queue);
}

// ---------------------------------------------------------------------------------------------
// Ends
// ---------------------------------------------------------------------------------------------

void cWindowSystem::threadEnded(std::thread::id thread)
{
    // Native handles are collected under the lock and destroyed after it is released, since no
    // backend call runs while lock is held.
    std::vector<uintptr_t> natives;
    std::shared_ptr<cWindowBackend> display;
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = queues.find(thread);
        if (it == queues.end())
        {
            return;
        }
        std::shared_ptr<cThreadQueue> queue = it->second;
        queues.erase(it);
        // Setting alive to false makes postAction refuse this queue from now on. Pending sent
        // messages are marked done with their result still 0, which wakes their senders.
        queue->alive = false;
        for (const std::shared_ptr<cSentMessage>& sent : queue->sent)
        {
            sent->done = true;
            if (sent->sender)
            {
                notify(*sent->sender);
            }
        }
        queue->sent.clear();
        queue->posted.clear();

        // Its windows go without messages: the thread can no longer run their procedures.
        std::vector<WindowHandle> gone;
        // Handles are collected first because erasing from windows while iterating over it would
        // invalidate the loop.
        for (const auto& [handle, record] : windows)
        {
            if (record->queue == queue)
            {
                gone.push_back(handle);
            }
        }
        for (WindowHandle handle : gone)
        {
            cWindowRecord* record = find(handle);
            if (record->native != 0)
            {
                natives.push_back(record->native);
                byNative.erase(record->native);
            }
            if (cWindowRecord* parent = find(record->parent))
            {
                std::erase(parent->children, handle);
            }
            // Children owned by other threads stay on as windows without a parent. Children of
            // this thread are also in gone and are removed in their turn, which the null check of
            // find allows.
            for (WindowHandle child : record->children)
            {
                if (cWindowRecord* orphan = find(child))
                {
                    orphan->parent = nullptr;
                }
            }
            std::erase(topLevel, handle);
            // Focus, activation, capture and the pointer window must not name an erased handle.
            for (WindowHandle* state : {&focus, &active, &capture, &pointerWindow})
            {
                if (*state == handle)
                {
                    *state = nullptr;
                }
            }
            windows.erase(handle);
        }
        // Taking a share keeps the backend alive while the natives are destroyed, and makes
        // shutdown wait for this call to finish.
        display = backend;
    }
    for (uintptr_t native : natives)
    {
        display->destroyWindow(native);
    }
    // Shared while it was called, as every call outside the lock does (see shutdown).
    {
        // Released under the lock so shutdown's use_count check cannot miss the release between
        // checking and waiting; the notify follows.
        std::lock_guard<std::mutex> guard(lock);
        display.reset();
    }
    backendReleased.notify_all();
}

void cWindowSystem::shutdown()
{
    std::shared_ptr<cWindowBackend> old;
    {
        std::unique_lock<std::mutex> guard(lock);
        // Nothing to do when the backend is already headless or there is none, so a second call
        // returns at once.
        if (backend == nullptr || std::strcmp(backend->name(), "headless") == 0)
        {
            return;
        }
        old = std::move(backend);
        backend = createHeadlessBackend();
        // The native handles belonged to the old backend, so every window becomes virtual and the
        // native lookup is emptied.
        for (auto& [handle, record] : windows)
        {
            record->native = 0;
        }
        byNative.clear();
        // Calls that took the old backend before the swap end first; new calls get the headless
        // one, so this wait ends.
        backendReleased.wait(guard, [&] { return old.use_count() == 1; });
    }
    // Stopped outside the lock, once old holds the only share.
    old->shutdown();
}

} // namespace qelt::platform::window_detail
