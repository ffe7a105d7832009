// qelt_tour with the real engine library and the real GL plug-in, headless on surfaceless EGL: the
// scripted walk through the demo scene writes one PNG per step, each a real picture, and the
// steps show different views.
#include "core/archive.h"
#include "core/file_memory.h"
#include "tools/pack_writer.h"
#include "tests/support/png_picture.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"
#include "tests/viewer/demo_tour.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace qelt::testing
{
namespace
{

// The share of pixels whose colour differs by more than a little in some channel.
double differingShare(const cPicture& a, const cPicture& b)
{
    std::size_t differing = 0;
    for (std::size_t i = 0; i + 2 < a.pixels.size(); i += 3)
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(a.pixels[i + c]) - int(b.pixels[i + c])) > 8)
            {
                ++differing;
                break;
            }
    return double(differing) / double(a.pixels.size() / 3);
}

TEST(Tour, WritesADifferentPictureOfTheDemoForEveryStep)
{
    cTempFolder folder;
    const std::string out = folder / "pictures";
    const cProcessResult result = runDemoTour(folder);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;

    // One printed path per step, each a PNG in the folder asked for.
    std::vector<std::string> paths;
    std::stringstream lines(result.out);
    for (std::string line; std::getline(lines, line);)
        paths.push_back(line);
    ASSERT_GE(paths.size(), 4u) << result.out;
    std::vector<cPicture> pictures(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i)
    {
        EXPECT_EQ(std::filesystem::path(paths[i]).parent_path(), out);
        ASSERT_TRUE(readPng(paths[i], pictures[i])) << paths[i];
        EXPECT_EQ(pictures[i].width, 800) << paths[i];
        EXPECT_EQ(pictures[i].height, 600) << paths[i];
        // A drawn room, not a cleared frame: a good share of the pixels is not the background
        // colour of the corner, and the flat styles still show a few shades.
        const std::vector<uint8_t>& px = pictures[i].pixels;
        std::set<uint32_t> colours;
        std::size_t drawn = 0;
        for (std::size_t p = 0; p + 2 < px.size(); p += 3)
        {
            colours.insert(px[p] | px[p + 1] << 8 | px[p + 2] << 16);
            drawn += (px[p] != px[0] || px[p + 1] != px[1] || px[p + 2] != px[2]) ? 1 : 0;
        }
        EXPECT_GT(double(drawn) / double(px.size() / 3), 0.1) << paths[i];
        EXPECT_GE(colours.size(), 4u) << paths[i];
    }
    for (std::size_t i = 1; i < pictures.size(); ++i)
        EXPECT_GT(differingShare(pictures[i - 1], pictures[i]), 0.05)
            << paths[i - 1] << " and " << paths[i];
    // Nothing else is left behind in the folder (the screenshots were turned into the PNGs).
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(out))
    {
        EXPECT_EQ(entry.path().extension(), ".png") << entry.path();
        ++files;
    }
    EXPECT_EQ(files, paths.size());
}

// A copy of the demo archive whose "core.dat" lacks its last bytes: the archive opens, the loading
// screen draws while nearly all of the scene is read, and then the load fails.
std::vector<uint8_t> demoWithCutScene()
{
    std::vector<uint8_t> archive;
    if (!tools::readWholeFile(QELT_DEMO_ARCHIVE, archive, nullptr))
        return {};
    cFileMemory file(archive.data(), archive.size());
    cArchiveIndex index;
    if (!index.build(file))
        return {};
    std::vector<tools::cArchiveItem> items;
    for (const cArchiveIndex::Entry& entry : index.entries())
    {
        const auto begin = archive.begin() + entry.offset;
        const std::size_t size = entry.name == "core.dat" ? entry.size - entry.size / 100 : entry.size;
        items.push_back({entry.name, std::vector<uint8_t>(begin, begin + size)});
    }
    return tools::buildArchive(items);
}

// The loading screen is not the scene: a scene that fails to load is never reported as shown.
TEST(Tour, ACutSceneIsReportedAsNotLoadedAndNeverAsShown)
{
    cTempFolder folder;
    const std::vector<uint8_t> cut = demoWithCutScene();
    ASSERT_FALSE(cut.empty());
    const std::string archive = folder / "cut.arc";
    ASSERT_TRUE(tools::writeWholeFile(archive, cut, nullptr));
    const cProcessResult result =
        runProcess(QELT_TOUR_PATH,
                   {"--engine", QELT_ENGINE_PATH, "--steps", "1", archive, folder / "pictures"},
                   {{"QELT_WINDOW_SYSTEM", std::string("headless")},
                    {"DISPLAY", std::nullopt},
                    {"ALSOFT_DRIVERS", std::string("null")},
                    {"ASAN_OPTIONS", std::string("detect_leaks=0")},
                    {"TMPDIR", folder.path()}},
                   folder.path(), std::chrono::seconds(180));
    EXPECT_EQ(result.exitCode, 10) << result.err;
    EXPECT_NE(result.err.find("qelt_tour: cannot load the scene"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("scene shown after"), std::string::npos) << result.err;
    EXPECT_TRUE(result.out.empty()) << "no picture of a scene that is not there: " << result.out;
}

} // namespace
} // namespace qelt::testing
