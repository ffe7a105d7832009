// The modal wait of the window system: pumps the caller's queue until another thread answers.
#include "platform/window/modal_wait.h"

#include "platform/window/message_queue.h"
#include "platform/window/window_system.h"

#include <memory>

namespace qelt::platform
{

namespace
{

// A procedure that keeps posting to itself could hold a modal call open for ever; after this many
// messages in one round the wait looks at its answer again.
constexpr int kMaxMessagesPerRound = 10000;

} // namespace

void callBackend(const std::function<void(cWindowBackend&)>& call)
{
    window_detail::cWindowSystem& system = window_detail::windowSystem();
    std::shared_ptr<cWindowBackend> display;
    {
        std::lock_guard<std::mutex> guard(system.lock);
        display = system.backend;
    }
    call(*display);
    {
        std::lock_guard<std::mutex> guard(system.lock);
        display.reset();
    }
    system.backendReleased.notify_all();
}

void runModal(const std::function<void(std::function<void()> arrived)>& show)
{
    using window_detail::cThreadQueue;
    using window_detail::cWindowSystem;
    cWindowSystem& system = window_detail::windowSystem();

    // Shared with the marker, which may outlive this call when it is called late.
    auto done = std::make_shared<bool>(false);
    std::shared_ptr<cThreadQueue> caller;
    {
        std::lock_guard<std::mutex> guard(system.lock);
        caller = system.currentQueue();
    }
    // The answer may come on any thread; it wakes the caller through its queue.
    show(
        [&system, done, caller]
        {
            std::lock_guard<std::mutex> guard(system.lock);
            *done = true;
            caller->woken = true;
            cWindowSystem::notify(*caller);
        });

    // Pumps at least once, so what is queued when the call comes up is handled while it is up.
    bool quit = false;
    int quitCode = 0;
    for (;;)
    {
        cMessage message;
        for (int taken = 0; !quit && taken < kMaxMessagesPerRound &&
                            peekMessage(&message, nullptr, 0, 0, PM_REMOVE);
             ++taken)
        {
            if (message.message == WM_QUIT)
            {
                // Kept for the caller's own loop, after the modal call.
                quit = true;
                quitCode = static_cast<int>(message.wParam);
                break;
            }
            translateMessage(message);
            dispatchMessage(message);
        }
        if (quit)
        {
            break;
        }
        {
            std::lock_guard<std::mutex> guard(system.lock);
            if (*done)
            {
                break;
            }
        }
        waitMessage();
    }
    // After WM_QUIT only messages sent from other threads are run until the answer comes.
    while (quit)
    {
        system.runIncomingSent();
        std::unique_lock<std::mutex> guard(system.lock);
        caller->changed.wait(guard, [&] { return *done || !caller->sent.empty(); });
        if (*done)
        {
            break;
        }
    }
    if (quit)
    {
        postQuitMessage(quitCode);
    }
}

} // namespace qelt::platform
