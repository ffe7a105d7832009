// The capture and save dialogs of the real qelt_viewer on an X display (Xvfb), worked with
// xdotool: F10 starts a video and brings up the capture dialog, F10 or its Stop stops it, and the
// GTK save dialog that comes up proposes the next capture name in the user's videos folder (from
// user-dirs.dirs), takes a name without extension as an AVI file, asks before it replaces a file
// (No leaves the dialog up, Yes replaces), and a cancel discards the recording and writes nothing.
// Then the compressor is chosen (MPEG-4 offered first); a cancel there writes nothing either, nor
// does Stop in the dialog that shows the writing. F9 saves a picture ten times the view's size
// through the same dialog into the pictures folder.
#include "tests/support/eventually.h"
#include "tests/support/floor_scene.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/video_probe.h"
#include "tests/support/viewer_on_display.h"
#include "tests/support/x_peer.h"
#include "tests/support/x_view.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

namespace qelt::testing
{
namespace
{

const char* const kDialogTitle = "Select output file";
const char* const kCaptureTitle = "Video Capture";
const char* const kCompressionTitle = "Video Compression";
const char* const kWritingTitle = "Writing Video";

int occurrences(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The dialogs open and close windows of their own (tooltips, the question): one may go between
// being listed and being asked about. Its error is ignored and the question answers nothing.
int ignoreGoneWindows(Display*, XErrorEvent* error)
{
    if (error->error_code == BadWindow || error->error_code == BadDrawable)
        return 0;
    ADD_FAILURE() << "X error " << int(error->error_code) << " of request "
                  << int(error->request_code);
    return 0;
}

class SaveDialogOnX11 : public ::testing::Test
{
  protected:
    void SetUp() override { previous_ = XSetErrorHandler(ignoreGoneWindows); }
    void TearDown() override
    {
        program_.stop();
        XSetErrorHandler(previous_);
    }

    int xdotool(const std::vector<std::string>& arguments)
    {
        return qelt::testing::xdotool(xvfb_.display(), arguments);
    }

    // Mapped top-level windows of that title.
    int shown(cXPeer& peer, const std::string& title)
    {
        int count = 0;
        for (::Window window : peer.children(DefaultRootWindow(peer.display())))
            count += peer.name(window) == title && peer.attributes(window).map_state == IsViewable
                         ? 1
                         : 0;
        return count;
    }
    // The save dialog's windows on the screen: the chooser, and the question above it while it
    // asks.
    int dialogsShown(cXPeer& peer) { return shown(peer, kDialogTitle); }

    // Gives the keyboard to the topmost window of that title (the question while it asks), as a
    // window manager would when it comes up; Xvfb has none.
    void focusDialog(cXPeer& peer, const std::string& title = kDialogTitle)
    {
        ::Window top = 0;
        for (::Window window : peer.children(DefaultRootWindow(peer.display())))
            if (peer.name(window) == title && peer.attributes(window).map_state == IsViewable)
                top = window; // children come bottom first
        ASSERT_NE(top, 0u);
        ASSERT_EQ(xdotool({"windowfocus", "--sync", std::to_string(top)}), 0);
    }

    // Shows the scene in the viewer with a home of its own, whose desktop names the pictures and
    // videos folders other than "Pictures" and "Videos" (both made).
    void start(cXPeer& peer, const cTempFolder& scene)
    {
        std::filesystem::create_directories(home_ / "Bilder");
        std::filesystem::create_directories(home_ / "Filme");
        std::filesystem::create_directories(home_ / ".config");
        std::ofstream(home_ / ".config/user-dirs.dirs") << "# written by a desktop\n"
                                                        << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
                                                        << "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n";
        view_ = showOnDisplay(program_, xvfb_, peer, QELT_VIEWER_PATH, scene / "scene.arc",
                              {{"HOME", home_.path()},
                               {"XDG_CONFIG_HOME", std::nullopt},
                               // The chooser keeps its settings; no session bus here.
                               {"GSETTINGS_BACKEND", std::string("memory")},
                               {"ALSOFT_DRIVERS", std::string("null")}},
                              std::chrono::milliseconds(0));
        ASSERT_NE(view_, 0u);
    }

    // A key with the view focused under the pointer.
    void pressOnView(const char* key)
    {
        ASSERT_EQ(xdotool({"mousemove", "--window", std::to_string(view_), "160", "120",
                           "windowfocus", "--sync", std::to_string(view_), "key", key}),
                  0);
    }
    void pressF10() { pressOnView("F10"); }

    // Starts a recording, which brings up the capture dialog, lets it run a moment, and stops it
    // with F10 or with the capture dialog's Stop: the capture dialog goes and the save dialog
    // comes up.
    void recordAndStop(cXPeer& peer, int recordings, bool withStop = false,
                       std::chrono::milliseconds length = std::chrono::milliseconds(800))
    {
        pressF10();
        ASSERT_TRUE(program_.waitFor(
            [&](const std::string& err)
            { return occurrences(err, "video recording started\n") == recordings; },
            std::chrono::seconds(30)))
            << program_.err();
        ASSERT_TRUE(
            eventually([&] { return shown(peer, kCaptureTitle) == 1; }, std::chrono::seconds(30)))
            << program_.err();
        std::this_thread::sleep_for(length);
        if (withStop)
        {
            ASSERT_NO_FATAL_FAILURE(focusDialog(peer, kCaptureTitle));
            ASSERT_EQ(xdotool({"key", "alt+s"}), 0);
        }
        else
            pressF10();
        ASSERT_TRUE(eventually([&] { return dialogsShown(peer) == 1; }, std::chrono::seconds(60)))
            << program_.err();
        EXPECT_EQ(shown(peer, kCaptureTitle), 0);
        // The chooser fills its name field once it is up.
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
    }

    // Answers the compressor's question that follows a save: the choice downs below the one
    // offered, or Escape.
    void chooseCompressor(cXPeer& peer, int downs, bool cancel = false)
    {
        ASSERT_TRUE(eventually([&] { return shown(peer, kCompressionTitle) == 1; },
                               std::chrono::seconds(60)))
            << program_.err();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_NO_FATAL_FAILURE(focusDialog(peer, kCompressionTitle));
        for (int i = 0; i < downs; ++i)
            ASSERT_EQ(xdotool({"key", "--delay", "100", "Down"}), 0);
        ASSERT_EQ(xdotool({"key", "--delay", "100", cancel ? "Escape" : "Return"}), 0);
    }

    // Replaces the proposed name by name and presses Enter.
    void typeName(cXPeer& peer, const std::string& name)
    {
        ASSERT_NO_FATAL_FAILURE(focusDialog(peer));
        ASSERT_EQ(xdotool({"key", "--delay", "100", "ctrl+a"}), 0);
        ASSERT_EQ(xdotool({"type", "--delay", "60", name}), 0);
        ASSERT_EQ(xdotool({"key", "Return"}), 0);
    }

    XErrorHandler previous_ = nullptr;
    cTempFolder home_;
    cXvfb xvfb_;
    cViewerLaunch program_;
    ::Window view_ = 0;
};

TEST_F(SaveDialogOnX11, ProposesTheNextNameInTheVideosFolderAndAsksBeforeReplacing)
{
    if (!xvfb_.available())
        GTEST_SKIP() << xvfb_.why();
    ASSERT_FALSE(findProgram("xdotool").empty()) << "xdotool is installed by scripts/install-deps";

    // A floor under a small view, so that videos are quick to write.
    const cTempFolder scene;
    ASSERT_NO_FATAL_FAILURE(buildFloorScene(scene, kFloorSceneHead));

    const std::string videos = home_ / "Filme";
    cXPeer peer(xvfb_.display());
    ASSERT_NO_FATAL_FAILURE(start(peer, scene));

    // Enter takes the name proposed: the first capture name, in the videos folder.
    ASSERT_NO_FATAL_FAILURE(recordAndStop(peer, 1));
    ASSERT_NO_FATAL_FAILURE(focusDialog(peer));
    ASSERT_EQ(xdotool({"key", "Return"}), 0);
    // The second compressor offered: Motion JPEG.
    ASSERT_NO_FATAL_FAILURE(chooseCompressor(peer, 1));
    const std::string first = videos + "/capture0001.avi";
    ASSERT_TRUE(program_.waitForText("video saved to " + first + "\n", std::chrono::seconds(120)))
        << program_.err();
    EXPECT_TRUE(eventually([&] { return dialogsShown(peer) == 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(shown(peer, kCompressionTitle), 0);
    EXPECT_EQ(probeStream(first, "v:0", "codec_name")["codec_name"], "mjpeg");

    // A name without extension becomes an AVI file.
    ASSERT_NO_FATAL_FAILURE(recordAndStop(peer, 2));
    ASSERT_NO_FATAL_FAILURE(typeName(peer, "walk"));
    ASSERT_NO_FATAL_FAILURE(chooseCompressor(peer, 0));
    const std::string walk = videos + "/walk.avi";
    ASSERT_TRUE(program_.waitForText("video saved to " + walk + "\n", std::chrono::seconds(120)))
        << program_.err();
    EXPECT_EQ(probeStream(walk, "v:0", "codec_name")["codec_name"], "mpeg4");
    const auto written = std::filesystem::last_write_time(walk);
    const auto size = std::filesystem::file_size(walk);

    // Stopped by the capture dialog's Stop this time. The same name again: the question comes;
    // No (its default) leaves the dialog up, and a cancel then discards the recording and leaves
    // the file as it was.
    ASSERT_NO_FATAL_FAILURE(recordAndStop(peer, 3, true));
    ASSERT_NO_FATAL_FAILURE(typeName(peer, "walk"));
    ASSERT_TRUE(eventually([&] { return dialogsShown(peer) == 2; }, std::chrono::seconds(30)))
        << program_.err();
    ASSERT_NO_FATAL_FAILURE(focusDialog(peer));
    ASSERT_EQ(xdotool({"key", "Return"}), 0);
    ASSERT_TRUE(eventually([&] { return dialogsShown(peer) == 1; }, std::chrono::seconds(30)));
    ASSERT_NO_FATAL_FAILURE(focusDialog(peer));
    ASSERT_EQ(xdotool({"key", "Escape"}), 0);
    ASSERT_TRUE(program_.waitForText("video recording discarded\n", std::chrono::seconds(30)))
        << program_.err();
    EXPECT_TRUE(eventually([&] { return dialogsShown(peer) == 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(std::filesystem::last_write_time(walk), written);
    EXPECT_EQ(std::filesystem::file_size(walk), size);

    // Yes replaces it.
    ASSERT_NO_FATAL_FAILURE(recordAndStop(peer, 4));
    ASSERT_NO_FATAL_FAILURE(typeName(peer, "walk"));
    ASSERT_TRUE(eventually([&] { return dialogsShown(peer) == 2; }, std::chrono::seconds(30)))
        << program_.err();
    ASSERT_NO_FATAL_FAILURE(focusDialog(peer));
    ASSERT_EQ(xdotool({"key", "alt+y"}), 0);
    ASSERT_NO_FATAL_FAILURE(chooseCompressor(peer, 0));
    ASSERT_TRUE(program_.waitFor([&](const std::string& err)
                                 { return occurrences(err, "video saved to " + walk + "\n") == 2; },
                                 std::chrono::seconds(120)))
        << program_.err();
    EXPECT_NE(std::filesystem::last_write_time(walk), written);

    // A cancel of the compressor: no video, and the next recording starts afresh.
    ASSERT_NO_FATAL_FAILURE(recordAndStop(peer, 5));
    ASSERT_NO_FATAL_FAILURE(typeName(peer, "dropped"));
    ASSERT_NO_FATAL_FAILURE(chooseCompressor(peer, 0, true));
    ASSERT_TRUE(program_.waitForText("no video saved to " + videos + "/dropped.avi\n",
                                     std::chrono::seconds(60)))
        << program_.err();
    EXPECT_TRUE(
        eventually([&] { return shown(peer, kCompressionTitle) == 0; }, std::chrono::seconds(10)));

    // A long walk is written with its progress shown; Stop there ends the writing and leaves no
    // file either.
    ASSERT_NO_FATAL_FAILURE(recordAndStop(peer, 6, false, std::chrono::seconds(10)));
    ASSERT_NO_FATAL_FAILURE(typeName(peer, "stopped"));
    ASSERT_NO_FATAL_FAILURE(chooseCompressor(peer, 0));
    ASSERT_TRUE(
        eventually([&] { return shown(peer, kWritingTitle) == 1; }, std::chrono::seconds(60)))
        << program_.err();
    ASSERT_NO_FATAL_FAILURE(focusDialog(peer, kWritingTitle));
    ASSERT_EQ(xdotool({"key", "alt+s"}), 0);
    ASSERT_TRUE(program_.waitForText("no video saved to " + videos + "/stopped.avi\n",
                                     std::chrono::seconds(60)))
        << program_.err();
    EXPECT_TRUE(
        eventually([&] { return shown(peer, kWritingTitle) == 0; }, std::chrono::seconds(10)));

    // Nothing else is left in the folder: no temporary file, nothing from the cancels.
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(videos))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2);
}

// The width and height a PNG file's header gives; 0 and 0 when it has none.
std::pair<uint32_t, uint32_t> pngSize(const std::string& path)
{
    unsigned char header[24] = {};
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(header), sizeof header);
    if (std::memcmp(header + 12, "IHDR", 4) != 0)
        return {0, 0};
    auto big = [&](int at)
    {
        return uint32_t(header[at]) << 24 | uint32_t(header[at + 1]) << 16 |
               uint32_t(header[at + 2]) << 8 | header[at + 3];
    };
    return {big(16), big(20)};
}

TEST_F(SaveDialogOnX11, F9SavesThePictureTenTimesTheViewWhereTheDialogSays)
{
    if (!xvfb_.available())
        GTEST_SKIP() << xvfb_.why();
    ASSERT_FALSE(findProgram("xdotool").empty()) << "xdotool is installed by scripts/install-deps";
    const cTempFolder scene;
    ASSERT_NO_FATAL_FAILURE(buildFloorScene(scene, kFloorSceneHead));
    cXPeer peer(xvfb_.display());
    ASSERT_NO_FATAL_FAILURE(start(peer, scene));
    const std::string pictures = home_ / "Bilder";

    // Enter takes the first capture name in the pictures folder.
    ASSERT_NO_FATAL_FAILURE(pressOnView("F9"));
    ASSERT_TRUE(eventually([&] { return dialogsShown(peer) == 1; }, std::chrono::seconds(60)))
        << program_.err();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    ASSERT_NO_FATAL_FAILURE(focusDialog(peer));
    ASSERT_EQ(xdotool({"key", "Return"}), 0);
    const std::string first = pictures + "/capture0001.png";
    ASSERT_TRUE(program_.waitForText("picture saved to " + first + "\n", std::chrono::seconds(120)))
        << program_.err();
    // The scene's view is 320 x 240.
    EXPECT_EQ(pngSize(first), std::make_pair(3200u, 2400u));

    // A cancel saves nothing; the name typed next is taken with ".png".
    ASSERT_NO_FATAL_FAILURE(pressOnView("F9"));
    ASSERT_TRUE(eventually([&] { return dialogsShown(peer) == 1; }, std::chrono::seconds(60)));
    ASSERT_NO_FATAL_FAILURE(focusDialog(peer));
    ASSERT_EQ(xdotool({"key", "Escape"}), 0);
    ASSERT_TRUE(eventually([&] { return dialogsShown(peer) == 0; }, std::chrono::seconds(30)));
    ASSERT_NO_FATAL_FAILURE(pressOnView("F9"));
    ASSERT_TRUE(eventually([&] { return dialogsShown(peer) == 1; }, std::chrono::seconds(60)));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    ASSERT_NO_FATAL_FAILURE(typeName(peer, "room"));
    ASSERT_TRUE(program_.waitForText("picture saved to " + pictures + "/room.png\n",
                                     std::chrono::seconds(120)))
        << program_.err();
    EXPECT_EQ(pngSize(pictures + "/room.png"), std::make_pair(3200u, 2400u));
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(pictures))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2);
}

} // namespace
} // namespace qelt::testing
