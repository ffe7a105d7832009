// From process start to the first frame of the demo scene, headless on surfaceless EGL with the
// real engine and GL plug-in: the program until the scene is handed to the view and until the
// view has drawn its first frame (with "-gl", and with "-dx8", the Vulkan plug-in on lavapipe), and the tour tool until the first frame is read back and saved.
// Then the program given a model file (built by qelt_build into a temporary archive, loaded and
// drawn): the duck and the glTF engine of the assimp-testmodels package, whose first frames
// should come in under 1.15 s and 1.35 s. Each start is one repetition; read the medians of the
// wall time and of cpu_ms.
#include "bench/program_launch.h"

#include <filesystem>
#include <string>

namespace
{

using namespace qelt;

void BM_ViewerStartToDemoHandedOver(benchmark::State& state)
{
    bench::cScratchFolder scratch("qelt_first_frame_bench");
    bench::timeProgramUntil(state, scratch, QELT_VIEWER_PATH, {"-gl", QELT_DEMO_ARCHIVE},
                            "Scene handed over", true);
}
BENCHMARK(BM_ViewerStartToDemoHandedOver)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);

void BM_ViewerStartToDemoFirstFrame(benchmark::State& state, const char* renderer)
{
    bench::cScratchFolder scratch("qelt_first_frame_bench");
    bench::timeProgramUntil(state, scratch, QELT_VIEWER_PATH, {renderer, QELT_DEMO_ARCHIVE},
                            "First frame of the scene drawn", true);
}
BENCHMARK_CAPTURE(BM_ViewerStartToDemoFirstFrame, gl, "-gl")
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ViewerStartToDemoFirstFrame, dx8, "-dx8")
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);

void BM_TourStartToFirstFrameSaved(benchmark::State& state)
{
    bench::cScratchFolder scratch("qelt_first_frame_bench");
    bench::timeProgramUntil(state, scratch, QELT_TOUR_PATH,
                            {"--steps", "1", QELT_DEMO_ARCHIVE, (scratch.path() / "out").string()},
                            "qelt_tour: scene shown", false);
}
BENCHMARK(BM_TourStartToFirstFrameSaved)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);

// The models are skipped with a message where the package is not installed.
void BM_ViewerStartToModelFirstFrame(benchmark::State& state, const char* model)
{
    if (!std::filesystem::exists(model))
    {
        state.SkipWithError(
            (std::string(model) + " is missing: install assimp-testmodels").c_str());
        return;
    }
    bench::cScratchFolder scratch("qelt_first_frame_bench");
    bench::timeProgramUntil(state, scratch, QELT_VIEWER_PATH, {model},
                            "First frame of the scene drawn", true);
}
BENCHMARK_CAPTURE(BM_ViewerStartToModelFirstFrame, duck,
                  "/usr/share/assimp/models/Collada/duck.dae")
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ViewerStartToModelFirstFrame, engine,
                  "/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb")
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);

} // namespace
