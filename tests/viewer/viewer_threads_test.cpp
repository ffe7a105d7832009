// The viewer's threads, with a viewer object of the test's own (the engine's static library in
// the test process) so that each case starts from a fresh viewer and can end it: loads and exits
// that race the view's start, and the driver name of a load before _Run@12. A case that
// deadlocks ends the test program through a watchdog, since its threads cannot be freed.
#include "core/file_memory.h"
#include "core/file_stdio.h"
#include "tests/support/temp_folder.h"
#include "tests/viewer/styled_scene.h"
#include "tests/viewer/engine_host.h"
#include "platform/system.h"
#include "tools/pack_writer.h"
#include "viewer/qelt_viewer.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace qelt::testing
{

namespace
{

using namespace platform;

// The scene the engine's lifecycle tests load too (a 640 x 480 window, a header-only core.dat):
// archives stay mounted for the life of the process, so every test's "mode.dat" says the same.
const std::vector<uint8_t>& sceneBytes()
{
    static const std::vector<uint8_t> bytes = []
    {
        std::vector<uint8_t> mode(18, 0);
        const int32_t width = 640, height = 480, snd = 1;
        std::memcpy(mode.data(), &width, 4);
        std::memcpy(mode.data() + 4, &height, 4);
        std::memcpy(mode.data() + 14, &snd, 4);
        std::vector<uint8_t> core = {'Q', 'E', 'L', 'T', 3, 0, 0, 0};
        for (int32_t value : {800, 600})
            core.insert(core.end(), reinterpret_cast<uint8_t*>(&value),
                        reinterpret_cast<uint8_t*>(&value) + 4);
        core.insert(core.end(), {0, 0, 1});
        return tools::buildArchive({{"mode.dat", mode}, {"core.dat", core}});
    }();
    return bytes;
}

// Ends the process when the test's thread has not finished its step in time.
class cDeadlockWatchdog
{
  public:
    cDeadlockWatchdog(const char* what, std::chrono::seconds limit = std::chrono::seconds(60))
        : thread_(
              [this, what, limit]
              {
                  std::unique_lock guard(lock_);
                  if (!changed_.wait_for(guard, limit, [this] { return done_; }))
                  {
                      std::fprintf(stderr, "deadlock: %s did not end\n", what);
                      std::abort();
                  }
              })
    {
    }
    ~cDeadlockWatchdog()
    {
        {
            std::lock_guard guard(lock_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool done_ = false;
    std::thread thread_;
};

// A gate a reader waits at until it is opened.
class cGate
{
  public:
    void open()
    {
        {
            std::lock_guard guard(lock_);
            open_ = true;
        }
        changed_.notify_all();
    }
    void pass()
    {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [this] { return open_; });
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
};

// A memory file whose first read waits at the gate: the loader that mounts it is held before it
// has started any view.
class cFileHeld : public cFileMemory
{
  public:
    cFileHeld(const std::vector<uint8_t>& bytes, cGate& gate)
        : cFileMemory(bytes.data(), bytes.size()), gate_(gate)
    {
    }
    std::size_t read(void* buffer, std::size_t n) override
    {
        gate_.pass();
        return cFileMemory::read(buffer, n);
    }

  private:
    cGate& gate_; // not owned
};

} // namespace

class ViewerThreads : public cEngineHostTest
{
  protected:
    void SetUp() override
    {
        cEngineHostTest::SetUp();
        // The engine library stays untouched: these cases use a viewer of their own, whose debug
        // lines this module's copy of the log gate lets through.
        closed_ = true;
        platform::setDebugOutputEnabled(true);
    }
};

// A second load and the end of the viewer, both before the first loader has started its view:
// neither the second load nor the end waits for a loader that itself waits for them.
TEST_F(ViewerThreads, SecondLoadAndExitBeforeTheFirstViewStarts)
{
    cDeadlockWatchdog watchdog("a second load and the exit before the first view started");
    auto viewer = std::make_unique<cQeltViewer>();
    viewer->setParentWindow(host_);
    cGate gate;
    EXPECT_NE(viewer->startLoader(std::make_unique<cFileHeld>(sceneBytes(), gate)), nullptr);
    std::thread opener(
        [&gate]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            gate.open();
        });
    EXPECT_NE(viewer->startLoader(
                  std::make_unique<cFileMemory>(sceneBytes().data(), sceneBytes().size())),
              nullptr);
    // Nothing has started a view yet: the first load is held, the second waits for it.
    EXPECT_EQ(log_->count("Starting Renderer: \n"), 0);
    viewer.reset();
    opener.join();
    // The end came first: no view was started after it.
    EXPECT_EQ(log_->count("Starting Renderer: \n"), 0);
    EXPECT_EQ(log_->count("Loaded renderer\n"), 0);
}

// A load started before _Run@12 has the empty driver name, which is the null renderer; the end
// of the viewer then ends the running view and waits for it.
TEST_F(ViewerThreads, LoadBeforeRunStartsTheNullRendererAndExitEndsTheView)
{
    cDeadlockWatchdog watchdog("the exit with a running view");
    auto viewer = std::make_unique<cQeltViewer>();
    viewer->setParentWindow(host_);
    ASSERT_NE(viewer->startLoader(
                  std::make_unique<cFileMemory>(sceneBytes().data(), sceneBytes().size())),
              nullptr);
    ASSERT_TRUE(pumpUntil([&] { return viewer->running(); }))
        << ::testing::PrintToString(log_->texts());
    EXPECT_EQ(log_->count("Starting Renderer: \n"), 1);
    EXPECT_EQ(log_->count("Starting Renderer: gl\n"), 0);
    viewer.reset();
    EXPECT_TRUE(linesInOrder(log_->texts(),
                             {"Loaded renderer\n", "Message pump stopped\n", "\tReleasing\n"}))
        << ::testing::PrintToString(log_->texts());
}

namespace
{

// An archive on disk of the styled scene with extra segments, so the scenes differ in size.
std::string writeArchive(const std::string& path, int extraSegments)
{
    const std::vector<uint8_t> bytes = styledSceneArchive(
        [extraSegments](cScene&, cSegment& world)
        {
            for (int i = 0; i < extraSegments; ++i)
                world.addChild(cRef<cSegmentDummy>(new cSegmentDummy("Extra")).get());
        });
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

int openFileCount()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

} // namespace

// Archives on disk loaded in turn: each load shows the scene of its own archive (the ones
// mounted before hold a "core.dat" too), and loading one file again and again holds no more
// files open than loading it once.
TEST_F(ViewerThreads, EachLoadReadsItsOwnArchiveAndMountsAFileOnce)
{
    cDeadlockWatchdog watchdog("loads of archives on disk", std::chrono::seconds(180));
    cTempFolder folder;
    const std::string first = writeArchive(folder / "first.arc", 1);
    const std::string second = writeArchive(folder / "second.arc", 3);
    auto viewer = std::make_unique<cQeltViewer>();
    viewer->setParentWindow(host_);
    // The hand-over line of the load.
    const auto load = [&](const std::string& path)
    {
        const auto handedOver = [&]
        {
            std::vector<std::string> lines;
            for (const std::string& text : log_->texts())
                if (text.rfind("Scene handed over", 0) == 0)
                    lines.push_back(text);
            return lines;
        };
        const std::size_t before = handedOver().size();
        EXPECT_NE(viewer->startLoader(std::make_unique<cFileStdio>(path), path), nullptr);
        EXPECT_TRUE(pumpUntil([&] { return handedOver().size() > before; })) << path;
        const std::vector<std::string> lines = handedOver();
        return lines.size() > before ? lines.back() : std::string("not handed over");
    };
    const std::string firstScene = load(first);
    const std::string secondScene = load(second);
    EXPECT_NE(firstScene, secondScene);
    EXPECT_EQ(load(first), firstScene);
    const int files = openFileCount();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(load(first), firstScene);
    // Not more than before, once the last loader's thread has closed its own file, which it
    // does a moment after the hand-over (either count may catch that file still open).
    EXPECT_TRUE(pumpUntil([&] { return openFileCount() <= files; }))
        << openFileCount() << " files open, " << files << " before";
    EXPECT_EQ(load(second), secondScene);
    viewer.reset();
}

} // namespace qelt::testing
