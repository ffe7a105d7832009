// The command console: appending a log line (with no front end, and with the console window
// shown), and what 10,000 log lines a second cost the whole process with the window shown.
// The window runs when DISPLAY names an X display (Xvfb will do).
#include "core/log_manager.h"
#include "shell/command_console.h"
#include "shell/shell.h"
#include "shell/window_console.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace
{

using qelt::cLogManager;

// A console on a log manager and a shell of its own.
struct cBenchConsole
{
    ~cBenchConsole() { console.close(); }

    void logLine(int i)
    {
        manager.log(cLogManager::kSourceEngine, cLogManager::kLevelMessage,
                    "frame %d of %s: %d triangles\n", i, "demo scene", 12345);
    }
    // Shows the console window; false (after the reason) without a display.
    bool showWindow(benchmark::State& state)
    {
        auto front = qelt::cConsoleFrontWindow::open(console);
        if (!front)
        {
            state.SkipWithError("no display for the console window");
            return false;
        }
        console.setFront(front);
        console.setVisible(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return true;
    }

    qelt::cShell shell;
    cLogManager manager;
    qelt::cCommandConsole console{shell, &manager};
};

void appendLogLine(benchmark::State& state)
{
    cBenchConsole bench;
    int i = 0;
    for (auto _ : state)
        bench.logLine(i++);
}
BENCHMARK(appendLogLine);

void appendLogLineWindowShown(benchmark::State& state)
{
    cBenchConsole bench;
    if (!bench.showWindow(state))
        return;
    int i = 0;
    for (auto _ : state)
        bench.logLine(i++);
}
BENCHMARK(appendLogLineWindowShown);

double processSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One second of 10,000 lines, ten every millisecond; "core_share" is the process's CPU time
// (the painting UI thread included) over the wall time. Without the window it is the logging and
// the pacing alone, which the window's share is to be read against.
void tenThousandLinesASecond(benchmark::State& state)
{
    cBenchConsole bench;
    if (state.range(0) != 0 && !bench.showWindow(state))
        return;
    double share = 0;
    for (auto _ : state)
    {
        const double cpuStart = processSeconds();
        const auto start = std::chrono::steady_clock::now();
        for (int ms = 0; ms < 1000; ++ms)
        {
            for (int i = 0; i < 10; ++i)
                bench.logLine(ms * 10 + i);
            std::this_thread::sleep_until(start + std::chrono::milliseconds(ms + 1));
        }
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        share = (processSeconds() - cpuStart) / wall;
    }
    state.counters["core_share"] = share;
}
BENCHMARK(tenThousandLinesASecond)
    ->ArgName("window")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
