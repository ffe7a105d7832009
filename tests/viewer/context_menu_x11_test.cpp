// The context menu of the real qelt_viewer on an X display (Xvfb): a real right click in the top
// rows of the view opens the GTK pop-up, the keyboard chooses "Cartoon" from "Fill Style", and the
// frames of the recording renderer (the program's "dx8" driver here) draw the cartoon material.
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_peer.h"
#include "tests/support/xvfb.h"
#include "tests/viewer/styled_scene.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <sys/wait.h>
#include <thread>

namespace qelt::testing
{
namespace
{

bool eventually(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

// The pop-ups on the screen: mapped top-level windows that bypass the window manager.
int mappedPopups(cXPeer& peer)
{
    int count = 0;
    for (::Window window : peer.children(DefaultRootWindow(peer.display())))
    {
        const XWindowAttributes attributes = peer.attributes(window);
        count += attributes.map_state == IsViewable && attributes.override_redirect ? 1 : 0;
    }
    return count;
}

class ContextMenuOnX11 : public ::testing::Test
{
  protected:
    ~ContextMenuOnX11() override
    {
        if (pid_ > 0 && !ended_)
        {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::string err() { return process_detail::slurp(folder_ / "err.txt"); }
    // The frames' lines after the first count characters of stderr.
    bool framesDrawSince(std::size_t from, const std::string& effects)
    {
        const std::string text = err();
        return from < text.size() &&
               text.find("draws=1 effects=" + effects + "\n", from) != std::string::npos;
    }
    int xdotool(const std::vector<std::string>& arguments)
    {
        return runProcess(findProgram("xdotool"), arguments, {{"DISPLAY", xvfb_.display()}})
            .exitCode;
    }

    cXvfb xvfb_;
    cTempFolder folder_;
    pid_t pid_ = -1;
    bool ended_ = false;
};

TEST_F(ContextMenuOnX11, RightClickOpensTheMenuAndTheKeyboardChoosesAStyle)
{
    if (!xvfb_.available())
        GTEST_SKIP() << xvfb_.why();
    ASSERT_FALSE(findProgram("xdotool").empty()) << "xdotool is installed by scripts/install-deps";
    const std::string archive = folder_ / "scene.arc";
    writeBytes(archive, styledSceneArchive());
    const std::string temporary = folder_ / "tmp";
    std::filesystem::create_directories(temporary + "/_qelt_viewer_000");
    // Under a driver name the program carries no plug-in for, the recording one stays in place.
    std::filesystem::copy_file(QELT_RECORDING_PLUGIN,
                               temporary + "/_qelt_viewer_000/plinth_dx8.so");
    pid_ = process_detail::spawn(QELT_VIEWER_PATH, {"-dx8", archive},
                                 {{"QELT_DEBUG_LOG", std::string("true")},
                                  {"QELT_MESSAGEBOX_ANSWERS", std::nullopt},
                                  {"QELT_DUMP_TYPE", std::nullopt},
                                  {"QELT_RECORD_STDERR", std::string("1")},
                                  {"QELT_WINDOW_SYSTEM", std::string("x11")},
                                  {"DISPLAY", xvfb_.display()},
                                  {"ASAN_OPTIONS", std::string("detect_leaks=0")},
                                  {"TMPDIR", temporary}},
                                 folder_ / "out.txt", folder_ / "err.txt", folder_.path());
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(eventually([&] { return framesDrawSince(0, std::to_string(kWallEffect)); },
                           std::chrono::seconds(60)))
        << err();

    cXPeer peer(xvfb_.display());
    ASSERT_NE(peer.display(), nullptr);
    ::Window view = 0;
    ASSERT_TRUE(eventually(
        [&]
        {
            const ::Window host = peer.findTopLevel("qelt Viewer");
            const std::vector<::Window> children =
                host ? peer.children(host) : std::vector<::Window>{};
            view = children.size() == 1 ? children[0] : 0;
            return view != 0 && peer.attributes(view).map_state == IsViewable;
        },
        std::chrono::seconds(20)));

    // Lower down the right button looks around and opens nothing.
    EXPECT_EQ(xdotool({"mousemove", "--window", std::to_string(view), "200", "300", "click", "3"}),
              0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(mappedPopups(peer), 0);

    EXPECT_EQ(xdotool({"mousemove", "--window", std::to_string(view), "200", "5", "click", "3"}),
              0);
    ASSERT_TRUE(eventually([&] { return mappedPopups(peer) > 0; }, std::chrono::seconds(20)))
        << err();
    const std::size_t before = err().size();
    // "Fill Style", into it ("Transparent"), down to "Cartoon", choose.
    EXPECT_EQ(xdotool({"key", "--delay", "150", "Down", "Right", "Down", "Down", "Down", "Return"}),
              0);
    EXPECT_TRUE(eventually([&] { return framesDrawSince(before, std::to_string(kCartoonEffect)); },
                           std::chrono::seconds(30)))
        << err();
    EXPECT_TRUE(eventually([&] { return mappedPopups(peer) == 0; }, std::chrono::seconds(10)));

    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ended_ = true;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err();
}

} // namespace
} // namespace qelt::testing
