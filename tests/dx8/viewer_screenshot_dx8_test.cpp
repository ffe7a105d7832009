// The real qelt_viewer, headless and with a TMPDIR of its own, drawing the demo's first frame with
// each renderer it carries: "-dx8" starts the Vulkan plug-in from the program's own package, and
// its picture is the one the OpenGL plug-in draws.
#include "tests/dx8/picture_likeness.h"
#include "tests/support/png_picture.h"
#include "tests/support/viewer_launch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace qelt::testing
{
namespace
{

// The demo's first frame drawn by the program with driver, as a PNG read back.
cPicture screenshot(const std::string& driver)
{
    cViewerLaunch program;
    const std::string file = program.folder() / "shot.png";
    EXPECT_GT(program.start(QELT_VIEWER_PATH,
                            {"-" + driver, "--screenshot", file, QELT_BINARY_DIR "/demo.arc"},
                            {{"QELT_WINDOW_SYSTEM", std::string("headless")},
                             {"DISPLAY", std::nullopt}}),
              0);
    EXPECT_EQ(program.waitForExit(std::chrono::seconds(240)), 0) << program.err();
    EXPECT_EQ(program.err().find("Cannot start the renderer"), std::string::npos)
        << program.err();
    // The renderer came from the program's package, unpacked into its clean TMPDIR.
    EXPECT_TRUE(std::filesystem::exists(program.temporary() + "/_qelt_viewer_000/plinth_" +
                                        driver + ".so"));
    cPicture picture;
    EXPECT_TRUE(readPng(file, picture)) << file;
    return picture;
}

// Pixels differing from the top-left one: a picture of one flat colour shows no scene.
std::size_t unlikeTheCorner(const cPicture& picture)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < picture.pixels.size(); i += 3)
        for (std::size_t c = 0; c < 3; ++c)
            if (picture.pixels[i + c] != picture.pixels[c])
            {
                ++count;
                break;
            }
    return count;
}

TEST(ViewerScreenshotDx8, TheCarriedVulkanRendererDrawsTheDemoAsOpenGlDoes)
{
    const cPicture gl = screenshot("gl");
    const cPicture dx8 = screenshot("dx8");
    ASSERT_GT(dx8.width, 0);
    EXPECT_EQ(dx8.width, gl.width);
    EXPECT_EQ(dx8.height, gl.height);
    EXPECT_GT(unlikeTheCorner(dx8), dx8.pixels.size() / 3 / 10) << "a flat picture";
    EXPECT_GT(pictureLikeness(dx8.pixels, gl.pixels, 3), 0.97);
}

} // namespace
} // namespace qelt::testing
