// A walk through a generated building in the real qelt_viewer with the GL plug-in, headless: the
// same scene built once for the octree index and once for the occlusion index, the visitor moved
// from room to room by console commands, and the screenshots of every stop compared. Whatever
// the occlusion index leaves out must be hidden, so the pictures are the same to the byte.
#include "tests/support/png_picture.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/viewer_launch.h"
#include "tools/scene_builder/large_scene_obj.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qelt::testing
{
namespace
{

using Bytes = std::vector<uint8_t>;

// Stops of the walk in the building of 3 x 3 rooms of 8 m: the feet and the heading in degrees
// (0 looks along +y, 90 along -x). The first is the start.
struct cStop
{
    float x, y, heading;
};
constexpr std::array<cStop, 5> kStops = {{
    {4, 4, 0},     // the corner room, towards the door into the next
    {12, 12, -90}, // the middle room, looking along +x
    {12, 12, 180}, // the middle room, looking back along -y
    {20, 20, 135}, // the far corner room, looking back across the building
    {3, 13, -60},  // beside a wall, looking along it
}};

// The building, a marker model (a sliver inside the floor slab) under each stop's own segment
// ("Stop1", ...) for the visitor to be moved to, and the start at the first stop.
std::string walkDescription()
{
    std::string text = "[[model]]\nfile = \"building.obj\"\nname = \"Building\"\n";
    for (std::size_t i = 0; i < kStops.size(); ++i)
        text += "[[model]]\nfile = \"marker.obj\"\nname = \"Stop" + std::to_string(i + 1) +
                "\"\nposition = [" + std::to_string(kStops[i].x) + ", " +
                std::to_string(kStops[i].y) + ", 0]\nrotation = [0, 0, " +
                std::to_string(kStops[i].heading) + "]\n";
    text += "[start]\nposition = [" + std::to_string(kStops[0].x) + ", " +
            std::to_string(kStops[0].y) + ", 0]\nheading = " + std::to_string(kStops[0].heading) +
            "\n";
    return text;
}

Bytes readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The distinct pixel values of a 24- or 32-bit BMP (its pixels start where the header says).
std::size_t distinctPixels(const Bytes& bmp)
{
    if (bmp.size() < 54)
        return 0;
    const uint32_t offset = bmp[10] | bmp[11] << 8 | bmp[12] << 16 | uint32_t(bmp[13]) << 24;
    const int bytesPerPixel = bmp[28] / 8;
    std::set<uint32_t> values;
    for (std::size_t at = offset; bytesPerPixel >= 3 && at + 3 <= bmp.size(); at += bytesPerPixel)
        values.insert(bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16);
    return values.size();
}

// One run of the program on an archive, fed commands through a pipe; each stop's picture once
// the view has settled there (two screenshots in a row the same, and for a stop after the first,
// not the picture of the stop before).
class cWalk
{
  public:
    cWalk(const std::string& archive, const std::string& index)
    {
        const std::string pipe = launch_.folder() / "commands";
        EXPECT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        launch_.start(
            "/bin/sh",
            {"-c", "exec \"$0\" \"$@\" < commands", QELT_VIEWER_PATH, "--console", archive},
            {{"QELT_WINDOW_SYSTEM", std::string("headless")},
             {"DISPLAY", std::nullopt},
             {"ALSOFT_DRIVERS", std::string("null")}});
        commands_.open(pipe);
        // The start-up timeline switches the index in the first frame.
        switched_ = waitForOutput("Visibility index: " + index + "\n", 1);
    }
    ~cWalk()
    {
        commands_.close();
        launch_.stop();
    }

    bool switched() const { return switched_; }

    std::vector<Bytes> pictures()
    {
        std::vector<Bytes> stops;
        for (std::size_t i = 0; i < kStops.size(); ++i)
        {
            send("scene.action.teleport \"Nav-Controller\", \"Stop" + std::to_string(i + 1) + "\"");
            Bytes last;
            for (int attempt = 0; attempt < 60; ++attempt)
            {
                const Bytes shot = screenshot();
                const bool moved = stops.empty() || shot != stops.back();
                if (!shot.empty() && shot == last && moved)
                    break;
                last = shot;
            }
            stops.push_back(last);
        }
        return stops;
    }

    // The index the scene draws through, as the command tells it after the walk.
    bool tells(const std::string& index)
    {
        send("scene.visibility");
        return waitForOutput("Visibility index: " + index + "\n", 2);
    }

  private:
    void send(const std::string& line) { commands_ << line << "\n" << std::flush; }

    std::string out() const { return process_detail::slurp(launch_.folder() / "out.txt"); }

    bool waitForOutput(const std::string& text, int times)
    {
        return eventually(
                   [&]
                   {
                       const std::string all = out();
                       int seen = 0;
                       for (std::size_t at = all.find(text); at != std::string::npos;
                            at = all.find(text, at + 1))
                           ++seen;
                       return seen >= times || launch_.ended();
                   },
                   std::chrono::seconds(120)) &&
               !launch_.ended();
    }

    Bytes screenshot()
    {
        const std::string path = launch_.folder() / ("shot" + std::to_string(++shots_) + ".bmp");
        send("renderer.screenshot \"" + path + "\"");
        const std::string done = "shot " + std::to_string(shots_) + " \n";
        send("print \"shot\", " + std::to_string(shots_));
        if (!waitForOutput(done, 1))
            return {};
        return readBytes(path);
    }

    cViewerLaunch launch_;
    std::ofstream commands_;
    bool switched_ = false;
    int shots_ = 0;
};

// The distinct colours of a picture.
std::size_t distinctColours(const cPicture& picture)
{
    std::set<uint32_t> values;
    for (std::size_t at = 0; at + 3 <= picture.pixels.size(); at += 3)
        values.insert(picture.pixels[at] | picture.pixels[at + 1] << 8 |
                      uint32_t(picture.pixels[at + 2]) << 16);
    return values.size();
}

// Besides the walk, the first frame (--screenshot): the index is switched inside that frame's
// update, and the frame still draws the building.
TEST(OcclusionWalk, PicturesThroughTheOcclusionIndexAreTheOctreesToTheByte)
{
    const cTempFolder folder;
    std::string error;
    ASSERT_TRUE(builder::writeSceneObj(builder::buildingScene(9), folder / "building.obj", error))
        << error;
    std::ofstream(folder / "marker.obj") << "v -0.05 -0.05 -0.09\nv 0.05 -0.05 -0.09\n"
                                            "v 0 0.05 -0.09\nf 1 2 3\n";
    std::ofstream(folder / "walk.toml") << walkDescription();

    std::map<std::string, std::vector<Bytes>> pictures;
    std::map<std::string, cPicture> firstFrames;
    for (const std::string index : {"octree", "occlusion"})
    {
        SCOPED_TRACE(index);
        const std::string archive = folder / (index + ".arc");
        const cProcessResult built = runProcess(
            QELT_BUILD_PATH, {folder / "walk.toml", "--visibility", index, "-o", archive});
        ASSERT_EQ(built.exitCode, 0) << built.err;
        const std::string first = folder / (index + "-first.png");
        const cProcessResult shot = runProcess(QELT_VIEWER_PATH, {"--screenshot", first, archive},
                                               {{"QELT_WINDOW_SYSTEM", std::string("headless")},
                                                {"DISPLAY", std::nullopt},
                                                {"ALSOFT_DRIVERS", std::string("null")},
                                                {"ASAN_OPTIONS", std::string("detect_leaks=0")},
                                                {"TMPDIR", folder.path()}},
                                               folder.path(), std::chrono::seconds(120));
        ASSERT_EQ(shot.exitCode, 0) << shot.err;
        ASSERT_TRUE(readPng(first, firstFrames[index]));
        cWalk walk(archive, index);
        ASSERT_TRUE(walk.switched());
        pictures[index] = walk.pictures();
        EXPECT_TRUE(walk.tells(index));
    }
    // The picture is taken by a command that runs a frame or more after the first, while the view
    // may still be coming to rest at the start, so the two are not compared byte for byte (the
    // walk's pictures below are, taken at rest); each must show the rooms.
    for (const char* index : {"octree", "occlusion"})
        EXPECT_GE(distinctColours(firstFrames[index]), 6u)
            << index << ": the first frame shows the rooms";
    const std::vector<Bytes>& octree = pictures["octree"];
    const std::vector<Bytes>& occlusion = pictures["occlusion"];
    ASSERT_EQ(octree.size(), kStops.size());
    ASSERT_EQ(occlusion.size(), kStops.size());
    for (std::size_t i = 0; i < kStops.size(); ++i)
    {
        SCOPED_TRACE("stop " + std::to_string(i + 1));
        ASSERT_FALSE(octree[i].empty());
        // The walk shows rooms, not an empty view: walls, floor and furniture in their colours
        // and shades, and every stop a view of its own.
        EXPECT_GE(distinctPixels(octree[i]), 6u);
        if (i > 0)
        {
            EXPECT_NE(octree[i], octree[i - 1]);
        }
        EXPECT_TRUE(occlusion[i] == octree[i]) << "the pictures differ";
    }
}

} // namespace
} // namespace qelt::testing
