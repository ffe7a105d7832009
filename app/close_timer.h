// A close request that comes by itself after a while: qelt_viewer's "--seconds".
#pragma once

#include "platform/window/messages.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qelt
{

// Posts WM_CLOSE to a window once its time is up, unless cancelled first. Its thread is joined
// by cancel and at the end.
class cCloseTimer
{
  public:
    cCloseTimer() = default;
    ~cCloseTimer() { cancel(); }
    cCloseTimer(const cCloseTimer&) = delete;
    cCloseTimer& operator=(const cCloseTimer&) = delete;

    void start(platform::WindowHandle window, std::chrono::milliseconds after);
    void cancel();

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool cancelled_ = false; // guarded by lock_
    std::thread thread_;
};

} // namespace qelt
