// Waiting for something another thread, process or display does: polls a condition until it
// holds or a deadline passes, so a missing effect fails the test instead of hanging it.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace qelt::testing
{

// What a test does between two looks: a short sleep by default; tests that own windows take
// their messages there instead.
using PollStep = std::function<void()>;

inline PollStep sleepFor(std::chrono::milliseconds time)
{
    return [time] { std::this_thread::sleep_for(time); };
}

// True as soon as done() holds; false when it still does not after the limit (it is asked once
// more at the deadline, so a slow last step still counts).
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(20),
                       const PollStep& step = sleepFor(std::chrono::milliseconds(50)))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (done())
            return true;
        step();
    }
    return done();
}

} // namespace qelt::testing
