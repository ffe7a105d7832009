// Real models no one here made, as a user meets them: each built by qelt_build, played by the
// real engine library with the real GL renderer headless on surfaceless EGL (qelt_tour, first
// picture only), and the picture looked at: the model is there, the start view takes it in
// whole, and textured models show their texture.
#include "tests/support/png_picture.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <algorithm>
#include <sstream>
#include <thread>

namespace qelt
{
namespace
{

using testing::cPicture;
using testing::readPng;

const std::string kModels = "/usr/share/assimp/models/";

// The background the builder gives its viewer camera.
constexpr int kBackground[3] = {200, 160, 144}; // blue, green, red

bool isBackground(const uint8_t* p)
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(p[c]) - kBackground[c]) > 3)
            return false;
    return true;
}

// What a picture shows of the model.
struct cCoverage
{
    double share = 0;         // of the pixels, those the model covers
    bool borderClear = false; // no model pixel on the frame's outermost rows and columns
    int chromaticities = 0;   // hues the model shows (each on at least 0.5% of its pixels)
    std::size_t colours = 0;  // distinct colours of the model's pixels
    double flattest = 0;      // of the model's pixels, the share of its most common colour
};

cCoverage coverageOf(const cPicture& picture)
{
    cCoverage result;
    std::size_t covered = 0, borderCovered = 0;
    std::map<uint32_t, std::size_t> colours;
    // Hue without brightness: shading changes a flat colour's brightness only, a texture changes
    // its hue; pixels too dark to tell are left out.
    std::map<int, std::size_t> chroma;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
        {
            const uint8_t* p = picture.at(x, y);
            if (isBackground(p))
                continue;
            ++covered;
            if (x == 0 || y == 0 || x == picture.width - 1 || y == picture.height - 1)
                ++borderCovered;
            ++colours[p[0] | p[1] << 8 | p[2] << 16];
            const int sum = p[0] + p[1] + p[2];
            if (sum >= 60)
                ++chroma[(p[0] * 12 / sum) * 16 + p[1] * 12 / sum];
        }
    result.share = double(covered) / double(std::size_t(picture.width) * picture.height);
    result.borderClear = borderCovered == 0;
    result.colours = colours.size();
    for (const auto& [colour, count] : colours)
        result.flattest = std::max(result.flattest, double(count) / double(covered));
    for (const auto& [bin, count] : chroma)
        if (count * 200 >= covered)
            ++result.chromaticities;
    return result;
}

// What a case's picture must show of textures: its texture, no texture at all, or either (a
// model of many plain colours looks like neither for certain).
enum class eTexture
{
    shows,
    absent,
    notJudged,
};

TEST(ModelPictures, RealModelsAreDrawnWholeAndTextured)
{
    testing::cTempFolder folder;
    // The house seen whole: a description that stands the visitor in front of it, level with its
    // middle, as far back as the builder's own outside start would (the default start is inside;
    // the second house case looks from there).
    {
        std::ofstream(folder / "house.toml")
            << "[[model]]\nfile = \"" << kModels << "IFC/AC14-FZK-Haus.ifc\"\n"
            << "[start]\nposition = [6.0, -22.5, 0.96]\nheading = 0\neye_height = 1.7\n";
    }
    // The room of the 3DS file once more, without the pictures its materials name: what an
    // untextured picture of it looks like to the checks below.
    std::filesystem::create_directories(folder / "bare");
    std::filesystem::copy_file(kModels + "3DS/test1.3ds", folder / "bare/test1.3ds");
    const struct
    {
        const char* name;
        std::string source; // what qelt_build is given
        bool seenWhole;     // the start view takes the model in whole
        eTexture texture;
        double minShare, maxShare; // of the frame the model covers
        bool shaded = false;       // lit from light to dark, not one flat colour
    } cases[] = {
        {"duck", kModels + "Collada/duck.dae", true, eTexture::shows, 0.05, 0.9},
        {"house", folder / "house.toml", true, eTexture::notJudged, 0.05, 0.9},
        {"house_inside", kModels + "IFC/AC14-FZK-Haus.ifc", false, eTexture::notJudged, 0.99, 1.0},
        {"spider", kModels + "OBJ/spider.obj", true, eTexture::shows, 0.02, 0.9},
        // Its pictures are named in capitals ("IMAGE1.JPG") beside files in lower case.
        {"3ds_room", kModels + "3DS/test1.3ds", false, eTexture::shows, 0.99, 1.0},
        {"3ds_room_bare", folder / "bare/test1.3ds", false, eTexture::absent, 0.99, 1.0},
        {"box_glb", kModels + "glTF2/BoxTextured-glTF-Binary/BoxTextured.glb", true,
         eTexture::shows, 0.05, 0.9},
        // A closed box as large as a room: seen from outside, not from within its faces' backs.
        {"closed_cube", kModels + "3DS/cube_with_diffuse_texture.3DS", true, eTexture::shows,
         0.05, 0.9},
        // Its materials say "transparency 0", meant as solid.
        {"teapots", kModels + "Collada/teapots.DAE", true, eTexture::notJudged, 0.05, 0.9},
        // A rock of smooth normals under nodes that turn its axes round.
        {"rock", kModels + "3DS/fels.3ds", true, eTexture::notJudged, 0.05, 0.9, true},
    };
    const testing::EnvironmentChanges headless = {{"QELT_WINDOW_SYSTEM", std::string("headless")},
                                                  {"DISPLAY", std::nullopt},
                                                  {"QELT_MESSAGEBOX_ANSWERS", std::nullopt},
                                                  {"ASAN_OPTIONS", std::string("detect_leaks=0")},
                                                  {"TMPDIR", folder.path()}};
    const char* keep = std::getenv("QELT_KEEP_PICTURES"); // a folder to copy the pictures into
    // Each case is a build and a tour; the programs spend most of their time waiting for frames,
    // so a few cases run side by side.
    struct cRun
    {
        testing::cProcessResult built, toured;
    };
    const std::size_t caseCount = std::size(cases);
    std::vector<cRun> runs(caseCount);
    std::atomic<std::size_t> next{0};
    auto work = [&]
    {
        for (std::size_t i; (i = next++) < caseCount;)
        {
            const std::string name = cases[i].name;
            const std::string archive = folder / (name + ".arc");
            runs[i].built = testing::runProcess(QELT_BUILD_PATH, {cases[i].source, "-o", archive},
                                                {}, "", std::chrono::seconds(300));
            if (runs[i].built.exitCode == 0)
                runs[i].toured = testing::runProcess(
                    QELT_TOUR_PATH,
                    {"--engine", QELT_ENGINE_PATH, "--steps", "1", archive, folder / name},
                    headless, folder.path(), std::chrono::seconds(300));
        }
    };
    {
        std::vector<std::jthread> workers;
        for (int w = 0; w < 3; ++w)
            workers.emplace_back(work);
    }
    for (std::size_t i = 0; i < caseCount; ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const testing::cProcessResult& built = runs[i].built;
        const testing::cProcessResult& toured = runs[i].toured;
        ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
        ASSERT_EQ(toured.exitCode, 0) << toured.out << toured.err;
        std::istringstream lines(toured.out);
        std::string png;
        std::getline(lines, png);
        cPicture picture;
        ASSERT_TRUE(readPng(png, picture)) << toured.out;
        if (keep != nullptr)
            std::filesystem::copy_file(png, std::string(keep) + "/models-" + c.name + ".png",
                                       std::filesystem::copy_options::overwrite_existing);
        const cCoverage seen = coverageOf(picture);
        std::printf("%s: covers %.3f, border %s, %d hues, %zu colours, flattest %.3f\n", c.name,
                    seen.share, seen.borderClear ? "clear" : "covered", seen.chromaticities,
                    seen.colours, seen.flattest);
        EXPECT_GE(seen.share, c.minShare) << "too little of the model";
        EXPECT_LE(seen.share, c.maxShare) << "the model fills the frame";
        if (c.seenWhole)
        {
            EXPECT_TRUE(seen.borderClear) << "the model runs off the frame";
        }
        // A texture shows as hues a flat material has not, or as grain: lit flat surfaces take a
        // few shades each, a textured one hundreds of colours.
        const bool looksTextured = seen.chromaticities >= 3 || seen.colours >= 400;
        if (c.texture == eTexture::shows)
        {
            EXPECT_TRUE(looksTextured) << "the texture does not show";
        }
        if (c.texture == eTexture::absent)
        {
            EXPECT_FALSE(looksTextured) << "the checks see a texture where there is none";
        }
        if (c.shaded)
        {
            EXPECT_LT(seen.flattest, 0.2) << "one flat colour";
        }
    }
}

} // namespace
} // namespace qelt
