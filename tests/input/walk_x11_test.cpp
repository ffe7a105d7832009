// The walk in the real program: qelt_viewer on a virtual display with the GL renderer and the
// demo room. Holding the Up arrow walks (the view changes); holding End for a long time walks
// sideways into the right wall, and the view afterwards is still the room's: floor and wall fill
// its lower half where, outside the room, there would be nothing but the background.
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_peer.h"
#include "tests/support/xvfb.h"

#include <X11/Xutil.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sys/wait.h>
#include <thread>

namespace qelt::testing
{
namespace
{

// The picture of a window: 0xRRGGBB per pixel, rows top first.
struct cGrab
{
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

cGrab grab(Display* display, ::Window window)
{
    cGrab result;
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height,
                              AllPlanes, ZPixmap);
    if (image == nullptr)
        return result;
    result.width = attributes.width;
    result.height = attributes.height;
    result.pixels.resize(size_t(result.width) * result.height);
    for (int y = 0; y < result.height; ++y)
        for (int x = 0; x < result.width; ++x)
            result.pixels[size_t(y) * result.width + x] =
                static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
    XDestroyImage(image);
    return result;
}

// Share of pixels that differ by more than a little in any channel.
double changedShare(const cGrab& a, const cGrab& b)
{
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty())
        return 1.0;
    size_t changed = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift : {0, 8, 16})
            if (std::abs(int((a.pixels[i] >> shift) & 0xFF) - int((b.pixels[i] >> shift) & 0xFF)) >
                24)
            {
                ++changed;
                break;
            }
    return double(changed) / double(a.pixels.size());
}

// Share of the lower half's pixels in the built scenes' background colour (144, 160, 200).
double backgroundShareBelowHorizon(const cGrab& picture)
{
    size_t background = 0, all = 0;
    for (int y = picture.height / 2 + picture.height / 8; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
        {
            const uint32_t p = picture.at(x, y);
            ++all;
            if (std::abs(int(p >> 16) - 144) <= 6 && std::abs(int((p >> 8) & 0xFF) - 160) <= 6 &&
                std::abs(int(p & 0xFF) - 200) <= 6)
                ++background;
        }
    return all == 0 ? 1.0 : double(background) / double(all);
}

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

class WalkInTheProgram : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        if (pid_ > 0)
        {
            ::kill(pid_, SIGTERM);
            int status = 0;
            const bool ended = eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; },
                                          std::chrono::seconds(60));
            if (!ended)
            {
                ::kill(-pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
        }
    }

    std::string errText() const { return process_detail::slurp(folder_ / "err.txt"); }

    // Runs xdotool on the display; true when it succeeded.
    bool xdotool(const std::vector<std::string>& args)
    {
        const std::string program = findProgram("xdotool");
        return !program.empty() &&
               runProcess(program, args, {{"DISPLAY", xvfb_.display()}}).exitCode == 0;
    }

    // Holds the key for the time, with the pointer over the view (without a window manager keys
    // go to the window under the pointer).
    bool hold(const std::string& key, std::chrono::milliseconds time)
    {
        if (!xdotool({"mousemove", "--window", std::to_string(view_), "400", "300", "keydown",
                      key}))
            return false;
        std::this_thread::sleep_for(time);
        return xdotool({"keyup", key});
    }

    cXvfb xvfb_;
    cTempFolder folder_;
    pid_t pid_ = -1;
    ::Window view_ = 0;
};

TEST_F(WalkInTheProgram, ArrowKeysWalkAndTheWallsHold)
{
    if (!xvfb_.available())
        GTEST_SKIP() << xvfb_.why();
    ASSERT_FALSE(findProgram("xdotool").empty()) << "xdotool is installed by scripts/install-deps";
    const std::string temporary = folder_ / "tmp";
    std::filesystem::create_directories(temporary);
    const EnvironmentChanges changes = {{"QELT_DEBUG_LOG", std::string("true")},
                                        {"QELT_WINDOW_SYSTEM", std::string("x11")},
                                        {"DISPLAY", xvfb_.display()},
                                        {"QELT_MESSAGEBOX_ANSWERS", std::nullopt},
                                        {"QELT_DUMP_TYPE", std::nullopt},
                                        {"TMPDIR", temporary},
                                        // The leak checker's scan of the unloaded engine's TLS
                                        // crashes at exit now and then.
                                        {"ASAN_OPTIONS", std::string("detect_leaks=0")}};
    pid_ = process_detail::spawn(QELT_VIEWER_PATH, {"-gl", QELT_DEMO_ARCHIVE}, changes,
                                 folder_ / "out.txt", folder_ / "err.txt", folder_.path());
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(eventually([&] { return errText().find("Scene handed over") != std::string::npos; },
                           std::chrono::seconds(120)))
        << errText();

    cXPeer peer(xvfb_.display());
    ASSERT_NE(peer.display(), nullptr);
    ASSERT_TRUE(eventually(
        [&]
        {
            const ::Window host = peer.findTopLevel("qelt Viewer");
            const std::vector<::Window> children = host != 0 ? peer.children(host) : std::vector<::Window>{};
            view_ = children.size() == 1 ? children[0] : 0;
            return view_ != 0 && peer.attributes(view_).map_state == IsViewable;
        },
        std::chrono::seconds(30)))
        << errText();

    // Standing still, the picture settles.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const cGrab start = grab(peer.display(), view_);
    ASSERT_FALSE(start.pixels.empty());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(changedShare(start, grab(peer.display(), view_)), 0.01) << "nothing moves by itself";
    EXPECT_LT(backgroundShareBelowHorizon(start), 0.01) << "the start is inside, above the floor";

    ASSERT_TRUE(hold("Up", std::chrono::milliseconds(1500)));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const cGrab walked = grab(peer.display(), view_);
    EXPECT_GT(changedShare(start, walked), 0.05) << "holding Up walks: the view changes";

    // End moves right: the right wall is about 4 m away; hold it far longer than that takes.
    ASSERT_TRUE(hold("End", std::chrono::seconds(20)));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const cGrab atWall = grab(peer.display(), view_);
    EXPECT_GT(changedShare(walked, atWall), 0.05) << "the body moved sideways";
    EXPECT_LT(backgroundShareBelowHorizon(atWall), 0.01)
        << "still inside: floor and wall below the horizon, not the empty outside";
    EXPECT_EQ(errText().find("Failed to load Renderer"), std::string::npos) << errText();
}

} // namespace
} // namespace qelt::testing
