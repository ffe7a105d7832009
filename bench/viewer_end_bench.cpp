// The real qelt_viewer, headless on surfaceless EGL with the real engine and GL plug-in: the time
// from a close (SIGTERM, the same exchange as the close box) to the end of the process (goal:
// under 0.3 s), and the share of a processor it uses while it shows a still model (goal: under
// 0.02, read the counter cpu_share). Each start is one repetition; read the medians.
#include "bench/program_launch.h"

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace
{

using namespace qelt;
using Clock = std::chrono::steady_clock;

const char* const kFirstFrame = "First frame of the scene drawn";

testing::cChildProcess::Environment headless(const bench::cScratchFolder& scratch)
{
    const char* path = std::getenv("PATH");
    return {{"QELT_WINDOW_SYSTEM", "headless"},
            {"DISPLAY", std::nullopt},
            {"QELT_DEBUG_LOG", "true"},
            {"ALSOFT_DRIVERS", "null"},
            {"TMPDIR", scratch.temporary().string()},
            // The model is built by the qelt_build of this build.
            {"PATH", std::string(QELT_TOOLS_FOLDER) + ":" + (path != nullptr ? path : "")}};
}

// A floor and a box: nothing in it moves.
std::string stillModel(const bench::cScratchFolder& scratch)
{
    const std::string path = (scratch.path() / "box.obj").string();
    std::ofstream(path) << "v -4 0 -4\nv 4 0 -4\nv 4 0 4\nv -4 0 4\n"
                           "v -1 0 -1\nv 1 0 -1\nv 1 2 -1\nv -1 2 -1\n"
                           "f 1 2 3\nf 1 3 4\nf 5 6 7\nf 5 7 8\n";
    return path;
}

void BM_ViewerCloseToEnd(benchmark::State& state)
{
    bench::cScratchFolder scratch("qelt_viewer_end_bench");
    for (auto _ : state)
    {
        testing::cChildProcess child;
        if (!child.start(QELT_VIEWER_PATH, {"-gl", QELT_DEMO_ARCHIVE}, headless(scratch)) ||
            !child.readUntil(kFirstFrame, 60000))
        {
            state.SkipWithError("the demo's first frame did not come");
            break;
        }
        const Clock::time_point closed = Clock::now();
        child.stop(); // SIGTERM, then waits for the end
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - closed).count());
    }
}
BENCHMARK(BM_ViewerCloseToEnd)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);

void BM_ViewerIdleStillModel(benchmark::State& state)
{
    bench::cScratchFolder scratch("qelt_viewer_end_bench");
    const std::string model = stillModel(scratch);
    constexpr auto kWatched = std::chrono::seconds(3);
    double share = 0;
    for (auto _ : state)
    {
        testing::cChildProcess child;
        if (!child.start(QELT_VIEWER_PATH, {"-gl", model}, headless(scratch)) ||
            !child.readUntil(kFirstFrame, 60000))
        {
            state.SkipWithError("the model's first frame did not come");
            break;
        }
        // The frames that follow the first one settle first.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double before = child.cpuSeconds();
        std::this_thread::sleep_for(kWatched);
        const double used = child.cpuSeconds() - before;
        share += used / std::chrono::duration<double>(kWatched).count();
        state.SetIterationTime(used);
    }
    state.counters["cpu_share"] = benchmark::Counter(share, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ViewerIdleStillModel)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);

} // namespace
