// Launching the real programs from the benchmarks: a scratch folder of their own (its "tmp" is
// the programs' temporary folder, where qelt_viewer unpacks its libraries) and the time from a
// program's start until a text arrives on its standard error, wall and CPU.
#pragma once

#include "platform/system.h"
#include "tests/support/child_process.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace qelt::bench
{

// A folder below the temporary folder named after the benchmark and this process, removed with
// everything in it when the object goes.
class cScratchFolder
{
  public:
    explicit cScratchFolder(const std::string& name)
        : folder_(std::filesystem::temp_directory_path() /
                  (name + "_" + std::to_string(platform::processId())))
    {
        std::filesystem::create_directories(folder_ / "tmp");
    }
    ~cScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    cScratchFolder(const cScratchFolder&) = delete;
    cScratchFolder& operator=(const cScratchFolder&) = delete;

    const std::filesystem::path& path() const { return folder_; }
    // The programs' TMPDIR.
    std::filesystem::path temporary() const { return folder_ / "tmp"; }

  private:
    std::filesystem::path folder_;
};

// Times one start of program per benchmark iteration, headless, until text shows on its
// standard error. The iteration time is the wall time; the counter cpu_ms is the CPU time the
// program had used when the text came (all its threads). On a shared machine the wall time
// mostly says how long the program waited for a core, the CPU time what the start costs: read
// the median of both.
inline void timeProgramUntil(benchmark::State& state, const cScratchFolder& scratch,
                             const std::string& program, const std::vector<std::string>& args,
                             const char* text, bool debugLog)
{
    using Clock = std::chrono::steady_clock;
    double cpu = 0;
    for (auto _ : state)
    {
        testing::cChildProcess child;
        const Clock::time_point start = Clock::now();
        const bool seen =
            child.start(program, args,
                        {{"QELT_WINDOW_SYSTEM", "headless"},
                         {"DISPLAY", std::nullopt},
                         {"QELT_DEBUG_LOG",
                          debugLog ? std::optional<std::string>("true") : std::nullopt},
                         {"TMPDIR", scratch.temporary().string()}}) &&
            child.readUntil(text, 60000);
        const Clock::time_point shown = Clock::now();
        const double used = child.cpuSeconds();
        child.stop();
        if (!seen || used < 0)
        {
            state.SkipWithError(("no \"" + std::string(text) + "\" from " + program).c_str());
            break;
        }
        cpu += used;
        state.SetIterationTime(std::chrono::duration<double>(shown - start).count());
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
}

} // namespace qelt::bench
