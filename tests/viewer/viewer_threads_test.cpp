// The viewer's threads, with a viewer object of the test's own (the engine's static library in
// the test process) so that each case starts from a fresh viewer and can end it: loads and exits
// that race the view's start, and the driver name of a load before _Run@12. A case that
// deadlocks ends the test program through a watchdog, since its threads cannot be freed.
#include "core/file_memory.h"
#include "tests/viewer/engine_host.h"
#include "platform/system.h"
#include "tools/pack_writer.h"
#include "viewer/qelt_viewer.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

} // namespace qelt::testing
