// The command console of the real qelt_viewer on an X display (Xvfb): F3 in the view opens the
// console window, a typed command runs in the view and its output shows in the window, Up recalls
// it, and closing the window and opening it again keeps the output.
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"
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

// Pixels dark enough to be the output's black text, above the input line at the bottom.
int textPixels(const cGrab& picture)
{
    int count = 0;
    for (int y = 0; y + 40 < picture.height; ++y)
        for (int x = 0; x + 20 < picture.width; ++x)
        {
            const cRgb c = picture.rgb(x, y);
            count += c.red < 80 && c.green < 80 && c.blue < 80 ? 1 : 0;
        }
    return count;
}

class ConsoleOnX11 : public ::testing::Test
{
  protected:
    std::string err() { return program_.err(); }
    int xdotool(const std::vector<std::string>& arguments)
    {
        return qelt::testing::xdotool(xvfb_.display(), arguments);
    }
    bool mapped(cXPeer& peer, ::Window window)
    {
        return window != 0 && peer.attributes(window).map_state == IsViewable;
    }
    // Presses F3 in the view, which it gets the keyboard for by a click.
    void pressF3(::Window view)
    {
        EXPECT_EQ(xdotool({"mousemove", "--window", std::to_string(view), "200", "300", "click",
                           "1", "key", "F3"}),
                  0);
    }
    std::string seen() { return readText(seenFile_); }

    cXvfb xvfb_;
    cViewerLaunch program_;
    std::string seenFile_;
};

TEST_F(ConsoleOnX11, OpensByItsKeyRunsTypedCommandsAndKeepsItsOutput)
{
    if (!xvfb_.available())
        GTEST_SKIP() << xvfb_.why();
    ASSERT_FALSE(findProgram("xdotool").empty()) << "xdotool is installed by scripts/install-deps";
    const std::string archive = program_.folder() / "scene.arc";
    writeBytes(archive, styledSceneArchive());
    seenFile_ = program_.folder() / "seen.txt";
    // Without the debug log the console shows only what the test makes.
    ASSERT_GT(program_.start(installWithRecordingDx8(program_), {"-nodlls", "-dx8", archive},
                             {{"QELT_RECORD_STDERR", std::string("1")},
                              {"QELT_DEBUG_LOG", std::nullopt},
                              {"QELT_WINDOW_SYSTEM", std::string("x11")},
                              {"DISPLAY", xvfb_.display()}}),
              0);
    cXPeer peer(xvfb_.display());
    ASSERT_NE(peer.display(), nullptr);
    const ::Window view = viewerView(peer, std::chrono::seconds(60));
    ASSERT_NE(view, 0u) << err();
    EXPECT_EQ(peer.findTopLevel("Console"), 0u);

    pressF3(view);
    ::Window console = 0;
    ASSERT_TRUE(eventually(
        [&]
        {
            console = peer.findTopLevel("Console");
            return mapped(peer, console);
        },
        std::chrono::seconds(20)))
        << err();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int before = textPixels(grab(peer.display(), console));

    // The input line has the keyboard: "log" sends the output to a file too, so the test sees
    // the typed command run in the view.
    EXPECT_EQ(xdotool({"type", "--delay", "20", "log \"" + seenFile_ + "\""}), 0);
    EXPECT_EQ(xdotool({"key", "Return"}), 0);
    EXPECT_EQ(xdotool({"type", "--delay", "20", "print \"typed\", 42"}), 0);
    EXPECT_EQ(xdotool({"key", "Return"}), 0);
    ASSERT_TRUE(eventually([&] { return seen().find("typed 42 ") != std::string::npos; },
                           std::chrono::seconds(20)))
        << seen() << err();
    // The echo and the output are painted (at most a thirtieth of a second later).
    ASSERT_TRUE(eventually([&] { return textPixels(grab(peer.display(), console)) > before + 100; },
                           std::chrono::seconds(10)))
        << before;

    // Up brings the line back; Enter runs it again.
    EXPECT_EQ(xdotool({"key", "--delay", "100", "Up", "Return"}), 0);
    EXPECT_TRUE(eventually(
        [&]
        {
            const std::string text = seen();
            const std::size_t first = text.find("typed 42 ");
            return first != std::string::npos &&
                   text.find("typed 42 ", first + 1) != std::string::npos;
        },
        std::chrono::seconds(20)))
        << seen();

    // The close box hides the window; F3 shows it again with its output.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const cGrab shown = grab(peer.display(), console);
    peer.closeBox(console);
    EXPECT_TRUE(eventually([&] { return !mapped(peer, console); }, std::chrono::seconds(10)));
    pressF3(view);
    EXPECT_TRUE(eventually([&] { return mapped(peer, console); }, std::chrono::seconds(10)));
    EXPECT_TRUE(eventually([&]
                           { return changedShare(shown, grab(peer.display(), console)) < 0.02; },
                           std::chrono::seconds(10)));
    EXPECT_GT(textPixels(grab(peer.display(), console)), before + 100);

    EXPECT_EQ(program_.stop(), 0) << err();
}

} // namespace
} // namespace qelt::testing
