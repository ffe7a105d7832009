// The demo scene played by a user, end to end: the real qelt_viewer with the OpenGL plug-in it
// carries, on a virtual X display, driven by real pointer and key input (xdotool) and looked at
// through the view's pixels (XGetImage). One run of the program serves every check: a click on
// the lamp switches the silhouette style on and a second one off, the panel's style buttons change
// how the room is drawn and back, and a walk from the start into the zone in front of the door
// opens the door, so the doorway shows the empty outside. With QELT_SHOTS_DIR set, the pictures
// are kept there as "interaction-*.png".
#include "tests/support/eventually.h"
#include "tests/support/grab_png.h"
#include "tests/support/viewer_on_display.h"
#include "tests/support/x_peer.h"
#include "tests/support/x_view.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace qelt::testing
{
namespace
{

using std::chrono::milliseconds;
using std::chrono::seconds;

// Where things are in the 800 x 600 view at the start (the demo's start position and heading).
struct cPoint
{
    int x, y;
};
constexpr cPoint kSky{400, 80};   // above the walls: nothing to pick, no panel
constexpr cPoint kLamp{400, 414}; // the yellow lamp on the table
// The panel's pictures are 400 x 300 over the whole view: a button's view point is twice the
// centre of its rectangle in the demo's description.
constexpr cPoint kShadedButton{440, 553};
constexpr cPoint kTexturedButton{352, 553};
// The 3D view above the panel, and the rows where an open doorway shows the outside.
constexpr int kSceneBottom = 500;
constexpr int kDoorwayTop = 250;

// The built scenes' background colour: the sky above the open room and the empty outside.
constexpr cRgb kBackground{144, 160, 200};

// The view's rows [top, bottom).
cGrab rows(const cGrab& picture, int top, int bottom)
{
    cGrab part;
    top = std::clamp(top, 0, picture.height);
    bottom = std::clamp(bottom, top, picture.height);
    part.width = picture.width;
    part.height = bottom - top;
    part.pixels.assign(picture.pixels.begin() + std::ptrdiff_t(top) * picture.width,
                       picture.pixels.begin() + std::ptrdiff_t(bottom) * picture.width);
    return part;
}

// Share of the 3D view's pixels that are nearly black: the silhouette style's edges. The left
// part only, away from the video screen, whose dark frame and picture change by themselves.
double blackShare(const cGrab& picture)
{
    const cGrab scene = rows(picture, 0, kSceneBottom);
    std::size_t black = 0, all = 0;
    for (int y = 0; y < scene.height; ++y)
        for (int x = 0; x < std::min(scene.width, 560); ++x)
        {
            ++all;
            const cRgb c = scene.rgb(x, y);
            black += std::max({c.red, c.green, c.blue}) <= 40 ? 1 : 0;
        }
    return all == 0 ? 0.0 : double(black) / double(all);
}

// The middle column of the closed door's dark wood between the doorway rows; -1 when too little
// of it is in the view.
int doorColumn(const cGrab& picture)
{
    long sum = 0, count = 0;
    for (int y = kDoorwayTop; y < std::min(kSceneBottom, picture.height); ++y)
        for (int x = 0; x < picture.width; ++x)
        {
            const cRgb c = picture.rgb(x, y);
            if (std::max({c.red, c.green, c.blue}) <= 80 && c.red > c.blue + 10)
            {
                sum += x;
                ++count;
            }
        }
    return count < 5000 ? -1 : int(sum / count);
}

class DemoPlayedByAUser : public ::testing::Test
{
  protected:
    std::string err() const { return program_.err(); }

    // Moves the pointer over the view, then does the rest of the xdotool command there.
    bool pointer(cPoint at, const std::vector<std::string>& then = {})
    {
        std::vector<std::string> command = {"mousemove", "--window", std::to_string(view_),
                                            std::to_string(at.x), std::to_string(at.y)};
        command.insert(command.end(), then.begin(), then.end());
        return xdotool(xvfb_.display(), command) == 0;
    }
    // A quick click as xdotool makes it: press and release with no pause between.
    bool click(cPoint at) { return pointer(at, {"click", "1"}) && pointer(kSky); }
    // Turns the visitor by mouse look: the right button held in the view and the pointer moved
    // sideways (right turns right), in small steps, as the view puts the pointer back to its
    // centre every frame. The look turns 0.002 radians per pixel.
    bool turn(int pixels)
    {
        // A frame sees the button first and takes the pointer's place as the look's centre.
        std::vector<std::string> command = {"mousedown", "3", "sleep", "0.3"};
        const int step = pixels < 0 ? -50 : 50;
        for (int moved = 0; moved != pixels;)
        {
            const int now = std::abs(pixels - moved) < 50 ? pixels - moved : step;
            command.insert(command.end(),
                           {"mousemove_relative", "--", std::to_string(now), "0", "sleep", "0.05"});
            moved += now;
        }
        command.insert(command.end(), {"sleep", "0.3", "mouseup", "3"});
        return pointer({400, 300}, command);
    }

    cGrab look() { return grab(peer_->display(), view_); }
    // Looks at the view until check accepts it; the last picture stays in last_.
    bool lookUntil(const std::function<bool(const cGrab&)>& check, milliseconds limit = seconds(15))
    {
        return eventually(
            [&]
            {
                last_ = look();
                return !last_.pixels.empty() && check(last_);
            },
            limit, sleepFor(milliseconds(100)));
    }
    // Two pictures a moment apart that agree: the view has settled after a change.
    cGrab settled()
    {
        cGrab previous = look();
        lookUntil(
            [&](const cGrab& now)
            {
                const bool same = changedShare(rows(previous, 0, kSceneBottom),
                                               rows(now, 0, kSceneBottom)) < 0.03;
                previous = now;
                return same;
            },
            seconds(10));
        return last_;
    }

    cXvfb xvfb_;
    cViewerLaunch program_;
    std::unique_ptr<cXPeer> peer_;
    ::Window view_ = 0;
    cGrab last_;
};

TEST_F(DemoPlayedByAUser, TheLampThePanelAndTheDoorAnswer)
{
    if (!xvfb_.available())
        GTEST_SKIP() << xvfb_.why();
    ASSERT_FALSE(findProgram("xdotool").empty()) << "xdotool is installed by scripts/install-deps";
    peer_ = std::make_unique<cXPeer>(xvfb_.display());
    view_ = showOnDisplay(program_, xvfb_, *peer_, QELT_VIEWER_PATH, QELT_DEMO_ARCHIVE, {},
                          std::chrono::milliseconds(0));
    ASSERT_NE(view_, 0u);
    ASSERT_TRUE(pointer(kSky));
    // The progress screen stays a moment after the hand-over: the room is there once the sky is.
    ASSERT_TRUE(lookUntil(
        [](const cGrab& g) { return colourShare(g, kBackground, 8, 0, 100) > 0.9; }, seconds(60)))
        << err();

    // The start: inside the room, textured, no black edges beyond the room's own dark corners.
    const cGrab start = settled();
    ASSERT_EQ(start.width, 800);
    ASSERT_EQ(start.height, 600);
    keepShot(start, "interaction-start");
    const double startBlack = blackShare(start);

    {
        SCOPED_TRACE("a click on the lamp toggles the silhouette style");
        ASSERT_TRUE(click(kLamp));
        EXPECT_TRUE(lookUntil([&](const cGrab& g) { return blackShare(g) > startBlack + 0.005; }))
            << "black share " << blackShare(last_) << " at the start " << startBlack << "\n"
            << err();
        keepShot(last_, "interaction-lamp-on");
        ASSERT_TRUE(click(kLamp));
        EXPECT_TRUE(lookUntil([&](const cGrab& g) { return blackShare(g) < startBlack + 0.003; }))
            << "black share " << blackShare(last_) << " at the start " << startBlack;
        keepShot(last_, "interaction-lamp-off");
    }

    {
        SCOPED_TRACE("the panel's style buttons");
        ASSERT_TRUE(click(kShadedButton));
        EXPECT_TRUE(lookUntil(
            [&](const cGrab& g)
            { return changedShare(rows(start, 0, kSceneBottom), rows(g, 0, kSceneBottom)) > 0.2; }))
            << "changed "
            << changedShare(rows(start, 0, kSceneBottom), rows(last_, 0, kSceneBottom)) << "\n"
            << err();
        keepShot(last_, "interaction-shaded");
        ASSERT_TRUE(click(kTexturedButton));
        EXPECT_TRUE(lookUntil(
            [&](const cGrab& g) {
                return changedShare(rows(start, 0, kSceneBottom), rows(g, 0, kSceneBottom)) < 0.05;
            }))
            << "changed "
            << changedShare(rows(start, 0, kSceneBottom), rows(last_, 0, kSceneBottom));
    }

    {
        SCOPED_TRACE("the walk into the door's zone opens the door");
        // Round (pi / 0.002 pixels), then straight at the door: the turn's start and end are
        // only as exact as the frames that see them, so the door's place in the view corrects it.
        ASSERT_TRUE(turn(1571));
        cGrab closed = settled();
        for (int aim = 0;
             aim < 3 && doorColumn(closed) >= 0 && std::abs(doorColumn(closed) - 400) > 20; ++aim)
        {
            // About 540 view pixels to the radian at the middle of the view.
            ASSERT_TRUE(turn(int((doorColumn(closed) - 400) / 540.0 / 0.002)));
            closed = settled();
        }
        ASSERT_NEAR(doorColumn(closed), 400, 40) << "the door is straight ahead";
        keepShot(closed, "interaction-door-closed");
        // The closed door fills the doorway: wall and door, no outside below its top.
        EXPECT_LT(colourShare(closed, kBackground, 8, kDoorwayTop, kSceneBottom), 0.01)
            << "the doorway shows the outside before the visitor came near";
        EXPECT_GT(changedShare(rows(closed, 0, kSceneBottom), rows(start, 0, kSceneBottom)), 0.3)
            << "the visitor turned";
        // Forward until the doorway opens (the zone starts 1.1 m before the door); the door takes
        // 1.5 s to swing fully open.
        ASSERT_EQ(xdotool(xvfb_.display(), {"keydown", "Up"}), 0);
        const bool opening =
            lookUntil([&](const cGrab& g)
                      { return colourShare(g, kBackground, 8, kDoorwayTop, kSceneBottom) > 0.02; },
                      seconds(8));
        ASSERT_EQ(xdotool(xvfb_.display(), {"keyup", "Up"}), 0);
        EXPECT_TRUE(opening) << "the door did not open while the visitor walked up to it\n"
                             << err();
        EXPECT_TRUE(
            lookUntil([&](const cGrab& g)
                      { return colourShare(g, kBackground, 8, kDoorwayTop, kSceneBottom) > 0.05; },
                      seconds(10)))
            << "outside share " << colourShare(last_, kBackground, 8, kDoorwayTop, kSceneBottom)
            << "\n"
            << err();
        keepShot(last_, "interaction-door-open");
    }

    EXPECT_EQ(program_.stop(), 0) << err();
}

} // namespace
} // namespace qelt::testing
