// SIGINT and SIGTERM as a close request. The handler only writes a byte into a pipe; a thread of
// its own reads it and posts the message, which a signal handler may not do.
#include "platform/close_signals.h"

#include "platform/crash_handler.h"
#include "platform/window/message_queue.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace qelt::platform
{

namespace
{

int g_pipe[2] = {-1, -1};
std::atomic<int> g_count{0};
std::atomic<bool> g_arrived{false};
std::mutex g_windowLock;
WindowHandle g_window = nullptr; // guarded by g_windowLock

// Paths removed by the handler itself: fixed storage, since it may not allocate.
constexpr std::size_t kMaxPaths = 4;
std::array<std::array<char, 1024>, kMaxPaths> g_paths{};
std::atomic<std::size_t> g_pathCount{0};

void onSignal(int signal)
{
    if (g_count.fetch_add(1) > 0)
    {
        // unlink and rmdir are safe here; a folder is removed once its file is gone.
        const std::size_t count = g_pathCount.load();
        for (std::size_t i = 0; i < count; ++i)
            if (::unlink(g_paths[i].data()) != 0)
                ::rmdir(g_paths[i].data());
        std::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
}

void postClose()
{
    std::lock_guard guard(g_windowLock);
    if (g_window != nullptr && g_arrived.load())
        postMessage(g_window, WM_CLOSE, 0, 0);
}

} // namespace

void watchCloseSignals()
{
    if (g_pipe[0] >= 0 || ::pipe(g_pipe) != 0)
        return;
    // Lives until the process ends, blocked in its read.
    std::thread(
        []
        {
            useCrashStackOnThisThread();
            char byte = 0;
            while (::read(g_pipe[0], &byte, 1) < 0)
            {
            }
            g_arrived = true;
            postClose();
        })
        .detach();
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

void closeWindowOnSignals(WindowHandle window)
{
    watchCloseSignals();
    {
        std::lock_guard guard(g_windowLock);
        g_window = window;
    }
    postClose();
}

bool closeSignalArrived()
{
    return g_arrived.load();
}

void removeWhenKilled(const std::string& path)
{
    if (path.size() >= g_paths[0].size())
        return;
    const std::size_t slot = g_pathCount.load();
    if (slot >= kMaxPaths)
        return;
    std::memcpy(g_paths[slot].data(), path.c_str(), path.size() + 1);
    g_pathCount = slot + 1;
}

} // namespace qelt::platform
