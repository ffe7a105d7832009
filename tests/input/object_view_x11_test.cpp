// The object view in the real program: the duck built by qelt_build, played by qelt_viewer on a
// virtual display with the GL renderer. The pointer (xdotool) drags with the left button to turn
// round it, turns the wheel to come nearer, drags with the middle button (or the left one with
// Shift) to move it, and Home brings back the start; each view is read back with XGetImage and
// compared with its reference picture.
// The references live in tests/input/fixtures/object_view/. After a deliberate change of the look,
// run this test with QELT_SHOTS_DIR set (it keeps its grabs there as PNG files), look at every
// one, and copy them over the references.
#include "render/image_writer.h"
#include "tests/support/png_picture.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/viewer_on_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace qelt::testing
{
namespace
{

const std::string kReferences = QELT_SOURCE_DIR "/tests/input/fixtures/object_view/";

// llvmpipe draws the same picture every time on one machine; other Mesa versions may round a
// little differently or move an edge by a pixel. A pixel is an outlier when a channel differs by
// more than kChannelSlack; pictures match when at most kOutlierShare of the pixels are outliers.
constexpr int kChannelSlack = 32;
constexpr double kOutlierShare = 0.004;

double outlierShare(const cGrab& grabbed, const cPicture& reference)
{
    if (grabbed.width != reference.width || grabbed.height != reference.height)
        return 1.0;
    std::size_t outliers = 0;
    for (int y = 0; y < grabbed.height; ++y)
        for (int x = 0; x < grabbed.width; ++x)
        {
            const cRgb seen = grabbed.rgb(x, y);
            const uint8_t* wanted = reference.at(x, y); // blue, green, red
            outliers += std::abs(int(seen.blue) - wanted[0]) > kChannelSlack ||
                                std::abs(int(seen.green) - wanted[1]) > kChannelSlack ||
                                std::abs(int(seen.red) - wanted[2]) > kChannelSlack
                            ? 1
                            : 0;
        }
    return double(outliers) / double(std::size_t(grabbed.width) * grabbed.height);
}

// Keeps a grab as name.png in QELT_SHOTS_DIR when that is set.
void keep(const cGrab& grabbed, const std::string& name)
{
    const char* folder = std::getenv("QELT_SHOTS_DIR");
    if (folder == nullptr || grabbed.pixels.empty())
        return;
    std::vector<uint8_t> rows;
    rows.reserve(grabbed.pixels.size() * 3);
    for (uint32_t pixel : grabbed.pixels)
        rows.insert(rows.end(), {uint8_t(pixel), uint8_t(pixel >> 8), uint8_t(pixel >> 16)});
    cPngWriter writer;
    const std::string path = std::string(folder) + "/" + name + ".png";
    ASSERT_TRUE(writer.open(path.c_str(), grabbed.width, grabbed.height, false, true)) << path;
    ASSERT_TRUE(writer.writeRows(rows.data(), grabbed.height));
    ASSERT_TRUE(writer.close());
}

class ObjectViewInTheProgram : public ::testing::Test
{
  protected:
    void TearDown() override { program_.stop(); }

    // xdotool steps with the pointer over the view, then time for the view to draw them.
    void act(std::vector<std::string> steps)
    {
        steps.insert(steps.begin(), {"mousemove", "--window", std::to_string(view_), "400", "300"});
        ASSERT_EQ(xdotool(xvfb_.display(), steps), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }

    cGrab settled(cXPeer& peer, const std::string& name)
    {
        const cGrab picture = grab(peer.display(), view_);
        keep(picture, name);
        return picture;
    }

    cXvfb xvfb_;
    cViewerLaunch program_;
    ::Window view_ = 0;
};

TEST_F(ObjectViewInTheProgram, DragsAndTheWheelMoveRoundTheModelAndHomeComesBack)
{
    if (!xvfb_.available())
        GTEST_SKIP() << xvfb_.why();
    ASSERT_FALSE(findProgram("xdotool").empty()) << "xdotool is installed by scripts/install-deps";
    cTempFolder folder;
    const std::string archive = folder / "duck.arc";
    const cProcessResult built =
        runProcess(QELT_BUILD_PATH, {"/usr/share/assimp/models/Collada/duck.dae", "-o", archive},
                   {}, "", std::chrono::seconds(120));
    ASSERT_EQ(built.exitCode, 0) << built.err;

    cXPeer peer(xvfb_.display());
    view_ = showOnDisplay(program_, xvfb_, peer, QELT_VIEWER_PATH, archive);
    ASSERT_NE(view_, 0u);

    const std::string view = std::to_string(view_);
    const struct
    {
        const char* name; // of the reference picture
        std::vector<std::string> steps;
        const char* resetKey; // Home and Enter both go back to the start
    } cases[] = {
        {"start", {}, ""},
        {"orbit",
         {"mousedown", "1", "mousemove", "--window", view, "480", "300", "mouseup", "1"},
         "Home"},
        {"zoom", {"click", "4", "click", "4"}, "Return"},
        {"pan",
         {"mousedown", "2", "mousemove", "--window", view, "460", "340", "mouseup", "2"},
         "Home"},
        // The same move with the left button and Shift pans the same way.
        {"pan",
         {"keydown", "shift", "mousedown", "1", "mousemove", "--window", view, "460", "340",
          "mouseup", "1", "keyup", "shift"},
         "Return"},
    };
    cGrab start;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (!c.steps.empty())
            act(c.steps);
        const cGrab moved = settled(peer, c.name);
        ASSERT_FALSE(moved.pixels.empty());
        cPicture reference;
        const bool referenced = readPng(kReferences + c.name + ".png", reference);
        EXPECT_TRUE(referenced) << "no reference picture " << c.name;
        if (referenced)
        {
            EXPECT_LE(outlierShare(moved, reference), kOutlierShare);
        }
        if (c.steps.empty())
        {
            start = moved;
            continue;
        }
        EXPECT_GT(changedShare(start, moved), 0.02) << "the view moved";
        act({"key", c.resetKey});
        EXPECT_LT(changedShare(start, settled(peer, std::string(c.name) + "_reset")), 0.002)
            << c.resetKey << " brings back the start";
    }
    EXPECT_EQ(program_.err().find("Failed to load Renderer"), std::string::npos) << program_.err();
}

} // namespace
} // namespace qelt::testing
