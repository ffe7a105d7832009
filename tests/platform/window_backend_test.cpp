// The window functions and the display backend's end: a call that is running on the backend when
// the window system shuts down finishes on a backend that is neither stopped nor destroyed.
#include "platform/window/window.h"
#include "platform/window/window_system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace qelt::platform
{

namespace
{

// Outside the backend object, so that they can be read after it is gone.
std::atomic<bool> g_inCall{false};
std::atomic<bool> g_stoppedDuringCall{false};
std::atomic<bool> g_destroyedDuringCall{false};

std::mutex g_gateLock;
std::condition_variable g_gateChanged;
bool g_gateOpen = false;

// A backend whose window titles wait at a gate, and which notes being stopped or destroyed while
// a call runs.
class cHeldBackend : public cWindowBackend
{
  public:
    ~cHeldBackend() override { g_destroyedDuringCall = g_destroyedDuringCall || g_inCall; }
    const char* name() const override { return "held"; }
    uintptr_t createWindow(const cNativeWindowSpec&) override { return 77; }
    void destroyWindow(uintptr_t) override {}
    void setTitle(uintptr_t, const std::string&) override
    {
        g_inCall = true;
        std::unique_lock guard(g_gateLock);
        g_gateChanged.wait(guard, [] { return g_gateOpen; });
        g_inCall = false;
    }
    void setGeometry(uintptr_t, const cRect&) override {}
    void setStyle(uintptr_t, uint32_t, uint32_t) override {}
    void setVisible(uintptr_t, bool) override {}
    void setFocus(uintptr_t) override {}
    void activate(uintptr_t) override {}
    void setCursor(const std::vector<uintptr_t>&, int, bool) override {}
    bool pointer(cPoint*) override { return false; }
    void warpPointer(const cPoint&) override {}
    void capturePointer(uintptr_t) override {}
    void releasePointer() override {}
    cPoint screenSize() override { return {1024, 768}; }
    void* nativeDisplay() override { return nullptr; }
    void showMessageBox(const cMessageBoxRequest& request, MessageBoxAnswered answered) override
    {
        answered(defaultAnswer(request.buttons));
    }
    void showPopupMenu(const cPopupMenuRequest&, PopupMenuAnswered answered) override
    {
        answered(0);
    }
    void shutdown() override { g_stoppedDuringCall = g_stoppedDuringCall || g_inCall; }
};

intptr_t plainProcedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return defaultWindowProcedure(window, message, wParam, lParam);
}

} // namespace

TEST(WindowBackendEnd, ShutdownWaitsForTheCallsRunningOnTheBackend)
{
    ::setenv("QELT_WINDOW_SYSTEM", "headless", 1);
    window_detail::cWindowSystem& system = window_detail::windowSystem();
    {
        std::lock_guard guard(system.lock);
        system.backend.reset(new cHeldBackend);
    }
    cWindowClass windowClass;
    windowClass.name = "qelt Backend Test";
    windowClass.procedure = plainProcedure;
    registerWindowClass(windowClass);
    cCreateWindow create;
    create.className = windowClass.name;
    create.style = WS_OVERLAPPEDWINDOW;
    const WindowHandle window = createWindow(create);
    ASSERT_NE(window, nullptr);

    std::thread caller([window] { setWindowText(window, "held title"); });
    while (!g_inCall)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::atomic<bool> ended{false};
    std::thread stopper(
        [&ended]
        {
            shutdownWindowSystem();
            ended = true;
        });
    // The shutdown waits for the call; new calls already meet the headless backend.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(ended);
    EXPECT_STREQ(windowSystemName(), "headless");
    {
        std::lock_guard guard(g_gateLock);
        g_gateOpen = true;
    }
    g_gateChanged.notify_all();
    caller.join();
    stopper.join();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(g_stoppedDuringCall);
    EXPECT_FALSE(g_destroyedDuringCall);
    destroyWindow(window);
}

} // namespace qelt::platform
