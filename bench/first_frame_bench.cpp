// From process start to the first frame of the demo scene, headless on surfaceless EGL with the
// real engine and GL plug-in: the program until the scene is handed to the view (its next loop
// turn draws it), and the tour tool until the first frame is read back and saved.
#include "platform/system.h"
#include "tests/support/child_process.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

using namespace qelt;
using Clock = std::chrono::steady_clock;

struct cScratch
{
    std::filesystem::path folder;
    cScratch()
    {
        folder = std::filesystem::temp_directory_path() /
                 ("qelt_first_frame_bench_" + std::to_string(platform::processId()));
        std::filesystem::create_directories(folder / "tmp");
    }
    ~cScratch() { std::filesystem::remove_all(folder); }
};

// CPU seconds of the ended children so far: on a busy machine the wall time mostly says how
// long the child waited for a core, its CPU time what the start costs.
double childrenCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Starts program and times the arrival of text on its standard error; the counter child_cpu_ms
// adds the child's CPU time (up to its end, so including its short shutdown).
void timeUntil(benchmark::State& state, const std::string& program,
               const std::vector<std::string>& args, const char* text, bool debugLog)
{
    cScratch scratch;
    double cpu = 0;
    for (auto _ : state)
    {
        const double cpuBefore = childrenCpuSeconds();
        testing::cChildProcess child;
        const Clock::time_point start = Clock::now();
        const bool seen =
            child.start(
                program, args,
                {{"QELT_WINDOW_SYSTEM", "headless"},
                 {"DISPLAY", std::nullopt},
                 {"QELT_DEBUG_LOG", debugLog ? std::optional<std::string>("true") : std::nullopt},
                 {"TMPDIR", (scratch.folder / "tmp").string()}}) &&
            child.readUntil(text, 60000);
        const Clock::time_point shown = Clock::now();
        child.stop();
        cpu += childrenCpuSeconds() - cpuBefore;
        if (!seen)
        {
            state.SkipWithError("the demo was not shown");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(shown - start).count());
    }
    state.counters["child_cpu_ms"] =
        benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
}

void BM_ViewerStartToDemoHandedOver(benchmark::State& state)
{
    timeUntil(state, QELT_VIEWER_PATH, {"-gl", QELT_DEMO_ARCHIVE}, "Scene handed over", true);
}
BENCHMARK(BM_ViewerStartToDemoHandedOver)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);

void BM_TourStartToFirstFrameSaved(benchmark::State& state)
{
    const std::string out =
        (std::filesystem::temp_directory_path() /
         ("qelt_first_frame_bench_out_" + std::to_string(platform::processId())))
            .string();
    timeUntil(state, QELT_TOUR_PATH, {"--steps", "1", QELT_DEMO_ARCHIVE, out},
              "qelt_tour: scene shown", false);
    std::filesystem::remove_all(out);
}
BENCHMARK(BM_TourStartToFirstFrameSaved)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);

} // namespace
