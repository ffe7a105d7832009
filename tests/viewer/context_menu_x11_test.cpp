// The context menu of the real qelt_viewer on an X display (Xvfb): a real right click in the top
// rows of the view opens the GTK pop-up, the keyboard chooses "Cartoon" from "Fill Style", and the
// frames of the recording renderer (the program's "dx8" driver here) draw the cartoon material.
#include "tests/support/eventually.h"
#include "tests/support/viewer_launch.h"
#include "tests/support/x_peer.h"
#include "tests/support/x_view.h"
#include "tests/support/xvfb.h"
#include "tests/viewer/recording_dx8.h"
#include "tests/viewer/styled_scene.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace qelt::testing
{
namespace
{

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
    std::string err() { return program_.err(); }
    // The frames' lines after the first count characters of stderr.
    bool framesDrawSince(std::size_t from, const std::string& effects)
    {
        const std::string text = err();
        return from < text.size() &&
               text.find("draws=1 effects=" + effects + "\n", from) != std::string::npos;
    }
    int xdotool(const std::vector<std::string>& arguments)
    {
        return qelt::testing::xdotool(xvfb_.display(), arguments);
    }

    cXvfb xvfb_;
    cViewerLaunch program_;
};

TEST_F(ContextMenuOnX11, RightClickOpensTheMenuAndTheKeyboardChoosesAStyle)
{
    if (!xvfb_.available())
        GTEST_SKIP() << xvfb_.why();
    ASSERT_FALSE(findProgram("xdotool").empty()) << "xdotool is installed by scripts/install-deps";
    const std::string archive = program_.folder() / "scene.arc";
    writeBytes(archive, styledSceneArchive());
    ASSERT_GT(program_.start(installWithRecordingDx8(program_), {"-nodlls", "-dx8", archive},
                             {{"QELT_RECORD_STDERR", std::string("1")},
                              {"QELT_WINDOW_SYSTEM", std::string("x11")},
                              {"DISPLAY", xvfb_.display()}}),
              0);
    ASSERT_TRUE(eventually([&] { return framesDrawSince(0, std::to_string(kWallEffect)); },
                           std::chrono::seconds(60)))
        << err();

    cXPeer peer(xvfb_.display());
    ASSERT_NE(peer.display(), nullptr);
    const ::Window view = viewerView(peer, std::chrono::seconds(20));
    ASSERT_NE(view, 0u);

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

    EXPECT_EQ(program_.stop(), 0) << err();
}

} // namespace
} // namespace qelt::testing
