// The close timer's thread.
#include "app/close_timer.h"

#include "platform/system.h"
#include "platform/window/message_queue.h"

namespace qelt
{

void cCloseTimer::start(platform::WindowHandle window, std::chrono::milliseconds after)
{
    // Cancelling first wakes and joins any earlier timer thread before thread_ is assigned again,
    // since assigning to a std::thread that is still joinable calls std::terminate.
    cancel();
    {
        std::lock_guard guard(lock_);
        cancelled_ = false;
    }
    thread_ = std::thread(
        [this, window, after]
        {
            std::unique_lock guard(lock_);
            // With a predicate, wait_for returns false only when the time ran out while cancelled_
            // stayed false. A cancel, even one made before the wait begins, makes it return true,
            // so nothing is posted.
            if (!changed_.wait_for(guard, after, [this] { return cancelled_; }))
            {
                platform::debugOutput("Viewer: the time asked for is over\n");
                platform::postMessage(window, platform::WM_CLOSE, 0, 0);
            }
        });
}

void cCloseTimer::cancel()
{
    {
        std::lock_guard guard(lock_);
        cancelled_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

} // namespace qelt
