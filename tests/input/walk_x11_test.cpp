// The walk in the real program: qelt_viewer on a virtual display with the GL renderer and the
// demo room. Holding the Up arrow walks (the view changes); holding End for a long time walks
// sideways into the right wall, and the view afterwards is still the room's: floor and wall fill
// its lower half where, outside the room, there would be nothing but the background.
#include "tests/support/eventually.h"
#include "tests/support/viewer_on_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace qelt::testing
{
namespace
{

// The built scenes' background colour.
constexpr cRgb kBackground{144, 160, 200};

// Share of the lower half's pixels (below a little under the horizon) in the background colour.
double backgroundShareBelowHorizon(const cGrab& picture)
{
    return colourShare(picture, kBackground, 6, picture.height / 2 + picture.height / 8,
                       picture.height);
}

class WalkInTheProgram : public ::testing::Test
{
  protected:
    void TearDown() override { program_.stop(); }

    // Holds the key for the time, with the pointer over the view (without a window manager keys
    // go to the window under the pointer).
    bool hold(const std::string& key, std::chrono::milliseconds time)
    {
        if (xdotool(xvfb_.display(), {"mousemove", "--window", std::to_string(view_), "400", "300",
                                      "keydown", key}) != 0)
            return false;
        std::this_thread::sleep_for(time);
        return xdotool(xvfb_.display(), {"keyup", key}) == 0;
    }

    cXvfb xvfb_;
    cViewerLaunch program_;
    ::Window view_ = 0;
};

TEST_F(WalkInTheProgram, ArrowKeysWalkAndTheWallsHold)
{
    if (!xvfb_.available())
        GTEST_SKIP() << xvfb_.why();
    ASSERT_FALSE(findProgram("xdotool").empty()) << "xdotool is installed by scripts/install-deps";
    cXPeer peer(xvfb_.display());
    view_ = showOnDisplay(program_, xvfb_, peer, QELT_VIEWER_PATH, QELT_DEMO_ARCHIVE);
    ASSERT_NE(view_, 0u);

    // The first frames have settled: standing still, nothing moves.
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
    EXPECT_EQ(program_.err().find("Failed to load Renderer"), std::string::npos) << program_.err();
}

} // namespace
} // namespace qelt::testing
