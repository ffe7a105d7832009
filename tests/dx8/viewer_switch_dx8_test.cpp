// The real qelt_viewer showing the demo, headless, driven through its console: the renderer is
// switched gl -> dx8 -> none -> gl round after round, and each renderer that draws shows the
// scene again, as the first GL frame showed it: the room with its playing video, the control
// panel's sprites and a picture over the view, all drawn with the new renderer's textures.
#include "tests/dx8/picture_likeness.h"
#include "tests/support/eventually.h"
#include "tests/support/viewer_launch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace qelt::testing
{
namespace
{

// A screenshot of the view: 32-bit pixels, as renderer.screenshot writes them.
struct cShot
{
    int width = 0, height = 0;
    std::vector<uint8_t> pixels; // blue, green, red, alpha
};

// The picture of a complete BMP file; empty while the file is missing or still being written.
cShot readShot(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    cShot shot;
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M')
        return shot;
    auto word = [&](std::size_t at)
    {
        uint32_t value;
        std::memcpy(&value, bytes.data() + at, 4);
        return value;
    };
    const uint32_t offset = word(10);
    const int width = int(word(18)), height = int(word(22));
    const std::size_t size = std::size_t(width) * std::size_t(height) * 4;
    if (bytes[28] != 32 || width < 1 || height < 1 || offset > bytes.size() ||
        bytes.size() - offset < size)
        return shot;
    shot.width = width;
    shot.height = height;
    shot.pixels.assign(bytes.begin() + offset, bytes.begin() + offset + std::ptrdiff_t(size));
    return shot;
}

double likeness(const cShot& shot, const cShot& reference)
{
    return pictureLikeness(shot.pixels, reference.pixels, 4);
}

class cViewerSwitchTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        commandsPath_ = viewer_.folder() / "commands";
        ASSERT_EQ(::mkfifo(commandsPath_.c_str(), 0600), 0);
        // The console reads its commands from standard input: a pipe the test writes into.
        ASSERT_GT(viewer_.start(
                      "/bin/sh",
                      {"-c", "exec \"$0\" --console \"$1\" < \"$2\"", QELT_VIEWER_PATH,
                       QELT_BINARY_DIR "/demo.arc", commandsPath_},
                      {{"QELT_WINDOW_SYSTEM", std::string("headless")}, {"DISPLAY", std::nullopt}}),
                  0);
        commands_.open(commandsPath_);
        ASSERT_TRUE(commands_.is_open());
    }
    void TearDown() override
    {
        if (commands_.is_open())
        {
            commands_ << "Exit\n" << std::flush;
            commands_.close();
        }
        viewer_.waitForExit(std::chrono::seconds(60));
    }

    void send(const std::string& line) { commands_ << line << '\n' << std::flush; }

    // Screenshots of the view until one is like the reference (the first frames after a switch
    // may still be drawing the scene's textures); the last one taken.
    cShot shotLike(const cShot& reference, const std::string& name)
    {
        cShot shot;
        eventually(
            [&]
            {
                const std::string path =
                    viewer_.folder() / (name + std::to_string(shots_++) + ".bmp");
                send("renderer.screenshot \"" + path + "\"");
                eventually([&] { return !(shot = readShot(path)).pixels.empty(); },
                           std::chrono::seconds(20));
                return reference.pixels.empty() || likeness(shot, reference) > 0.97;
            },
            std::chrono::seconds(60), sleepFor(std::chrono::milliseconds(200)));
        return shot;
    }

    cViewerLaunch viewer_;
    std::string commandsPath_;
    std::ofstream commands_;
    int shots_ = 0;
};

TEST_F(cViewerSwitchTest, SwitchingRenderersKeepsTheScene)
{
    ASSERT_TRUE(viewer_.waitForText("First frame of the scene drawn", std::chrono::seconds(120)))
        << viewer_.err();
    // A picture over the view's upper left quarter: textures that outlive their renderer would
    // show it white, red or grey after a switch.
    const cShot plain = shotLike(cShot{}, "plain");
    ASSERT_FALSE(plain.pixels.empty()) << viewer_.err();
    send("scene.action.popup \"floor.tga\", false");
    cShot first;
    ASSERT_TRUE(eventually(
        [&]
        {
            first = shotLike(cShot{}, "gl");
            return likeness(first, plain) < 0.9;
        },
        std::chrono::seconds(60)))
        << "the picture never showed\n"
        << viewer_.err().substr(0, 4000);
    ASSERT_FALSE(first.pixels.empty()) << viewer_.err();
    for (int round = 0; round < 4; ++round)
    {
        for (const char* driver : {"dx8", "none", "gl"})
        {
            SCOPED_TRACE(std::string(driver) + " round " + std::to_string(round));
            send(std::string("renderer.driver = \"") + driver + "\"");
            if (std::strcmp(driver, "none") == 0)
                continue;
            const cShot shot = shotLike(first, driver);
            EXPECT_GT(likeness(shot, first), 0.97) << viewer_.err().substr(0, 4000);
        }
    }
    send("print renderer.driver");
}

} // namespace
} // namespace qelt::testing
