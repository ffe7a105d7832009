// The engine's start and idle cost: the real qelt_viewer from process start until its view runs,
// and the CPU the idle frame loop takes with and without the focus (the engine in this process).
#include "app/engine_binding.h"
#include "bench/program_launch.h"
#include "platform/shared_library.h"
#include "platform/window/message_queue.h"
#include "platform/system.h"
#include "platform/window/window.h"
#include "tests/viewer/header_only_scene.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace qelt;
using Clock = std::chrono::steady_clock;

// The scene archive and, where the program unpacks its libraries, the stand-in for the GL
// plug-in (it makes the null renderer), so the "gl" view starts.
void fillScratch(const bench::cScratchFolder& scratch)
{
    const std::filesystem::path unpacked = scratch.temporary() / "_qelt_viewer_000";
    std::filesystem::create_directories(unpacked);
    std::filesystem::copy_file(QELT_GL_STAND_IN, unpacked / "plinth_gl.so");
    const std::vector<uint8_t> scene = testing::headerOnlySceneArchive();
    FILE* file = std::fopen((scratch.path() / "scene.arc").c_str(), "wb");
    std::fwrite(scene.data(), 1, scene.size(), file);
    std::fclose(file);
}

void BM_ProcessStartToViewRunning(benchmark::State& state)
{
    bench::cScratchFolder scratch("qelt_viewer_bench");
    fillScratch(scratch);
    bench::timeProgramUntil(state, scratch, QELT_VIEWER_PATH,
                            {(scratch.path() / "scene.arc").string()}, "Loaded renderer\n", true);
}
BENCHMARK(BM_ProcessStartToViewRunning)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);

// The CPU time of every thread but the calling one (the host's): the engine's.
double engineCpuSeconds()
{
    return testing::otherThreadsCpuSeconds();
}

intptr_t hostProcedure(platform::WindowHandle window, uint32_t message, uintptr_t wParam,
                       intptr_t lParam)
{
    return platform::defaultWindowProcedure(window, message, wParam, lParam);
}

platform::WindowHandle makeWindow(const char* title)
{
    platform::cCreateWindow create;
    create.className = "qelt Bench Host";
    create.title = title;
    create.style = platform::WS_OVERLAPPEDWINDOW | platform::WS_VISIBLE | platform::WS_CLIPCHILDREN;
    create.width = 800;
    create.height = 600;
    return platform::createWindow(create);
}

platform::WindowHandle viewOf(platform::WindowHandle host)
{
    for (platform::WindowHandle child : platform::getChildren(host))
        if (platform::getClassName(child) == "qelt-View")
            return child;
    return nullptr;
}

// Runs the host's messages for a while, as the program's loop would.
void pumpFor(std::chrono::milliseconds time)
{
    const Clock::time_point end = Clock::now() + time;
    while (Clock::now() < end)
    {
        platform::cMessage message;
        while (platform::peekMessage(&message, nullptr, 0, 0, platform::PM_REMOVE))
            platform::dispatchMessage(message);
        platform::waitMessageFor(std::chrono::milliseconds(5));
    }
}

// The engine's CPU over two seconds of an idle view, as a share of one core (the host thread that
// pumps the messages meanwhile is not counted).
void BM_IdleFrameLoopCpu(benchmark::State& state)
{
    const bool focused = state.range(0) != 0;
    platform::setEnvironment("QELT_WINDOW_SYSTEM", std::string("headless"));
    platform::setEnvironment("QELT_DEBUG_LOG", std::nullopt);
    static platform::cSharedLibrary* library = nullptr;
    static cEngineBinding engine;
    static std::vector<uint8_t> scene = testing::headerOnlySceneArchive();
    if (library == nullptr)
    {
        library = new platform::cSharedLibrary;
        std::string missing;
        if (!library->open(QELT_ENGINE_PATH) || !bindEngine(*library, &engine, &missing))
        {
            state.SkipWithError("the engine library cannot be bound");
            return;
        }
        platform::cWindowClass windowClass;
        windowClass.name = "qelt Bench Host";
        windowClass.procedure = hostProcedure;
        platform::registerWindowClass(windowClass);
    }
    const platform::WindowHandle host = makeWindow("host");
    const platform::WindowHandle other = makeWindow("other");
    engine.setRenderWindow(host);
    engine.run(0, "none", nullptr);
    engine.loadSceneFromMemory(scene.data(), static_cast<uint32_t>(scene.size()));
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    while (viewOf(host) == nullptr && Clock::now() < deadline)
        pumpFor(std::chrono::milliseconds(10));
    if (viewOf(host) == nullptr)
    {
        state.SkipWithError("the view did not start");
        return;
    }
    platform::setFocus(focused ? viewOf(host) : other);
    pumpFor(std::chrono::milliseconds(300));

    double share = 0;
    for (auto _ : state)
    {
        const double cpuBefore = engineCpuSeconds();
        const Clock::time_point before = Clock::now();
        pumpFor(std::chrono::seconds(2));
        const double wall = std::chrono::duration<double>(Clock::now() - before).count();
        share = (engineCpuSeconds() - cpuBefore) / wall;
    }
    state.counters["cpu_percent"] = share * 100;
    engine.close();
    platform::destroyWindow(other);
    if (platform::isWindow(host))
        platform::destroyWindow(host);
    pumpFor(std::chrono::milliseconds(50));
}
BENCHMARK(BM_IdleFrameLoopCpu)->ArgName("focus")->Arg(1)->Arg(0)->Iterations(1);

} // namespace
