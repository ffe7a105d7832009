// Optimisation changes how a model is stored, not how it looks: real models built with and without
// it, played by the real engine with the GL renderer headless, give the same picture in every
// fill and edge style.
#include "tests/support/png_picture.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace qelt
{
namespace
{

using testing::cPicture;
using testing::readPng;

const std::string kModels = "/usr/share/assimp/models/";

// The mean difference of two pictures over all channels, in levels of 255.
double meanDifference(const cPicture& a, const cPicture& b)
{
    double sum = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    return sum / double(a.pixels.size());
}

// Builds the model into name.arc (optimised or not) and tours its styles into the folder name.
std::vector<std::string> stylePictures(const testing::cTempFolder& folder,
                                       const std::string& model, const std::string& name,
                                       bool optimise)
{
    const std::string archive = folder / (name + ".arc");
    std::vector<std::string> buildArguments = {model, "-o", archive};
    if (!optimise)
        buildArguments.push_back("--no-optimise");
    const testing::cProcessResult built = testing::runProcess(
        QELT_BUILD_PATH, buildArguments, {}, "", std::chrono::seconds(300));
    EXPECT_EQ(built.exitCode, 0) << built.out << built.err;
    EXPECT_NE(built.out.find(optimise ? "meshes optimised from" : "meshes not optimised"),
              std::string::npos)
        << built.out;
    const testing::EnvironmentChanges headless = {{"QELT_WINDOW_SYSTEM", std::string("headless")},
                                                  {"DISPLAY", std::nullopt},
                                                  {"QELT_MESSAGEBOX_ANSWERS", std::nullopt},
                                                  {"ASAN_OPTIONS", std::string("detect_leaks=0")},
                                                  {"TMPDIR", folder.path()}};
    const testing::cProcessResult toured = testing::runProcess(
        QELT_TOUR_PATH, {"--engine", QELT_ENGINE_PATH, "--styles", archive, folder / name},
        headless, folder.path(), std::chrono::seconds(300));
    EXPECT_EQ(toured.exitCode, 0) << toured.out << toured.err;
    std::vector<std::string> pictures;
    std::istringstream lines(toured.out);
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 4 && line.compare(line.size() - 4, 4, ".png") == 0)
            pictures.push_back(line);
    return pictures;
}

TEST(OptimisedPictures, EveryStyleLooksTheSameWithAndWithoutOptimisation)
{
    testing::cTempFolder folder;
    const std::string model = kModels + "Collada/duck.dae";
    const std::vector<std::string> plain = stylePictures(folder, model, "plain", false);
    const std::vector<std::string> optimised = stylePictures(folder, model, "optimised", true);
    ASSERT_EQ(plain.size(), 10u);
    ASSERT_EQ(optimised.size(), plain.size());
    const char* keep = std::getenv("QELT_KEEP_PICTURES"); // a folder to copy the pictures into
    for (std::size_t i = 0; i < plain.size(); ++i)
    {
        SCOPED_TRACE(plain[i]);
        cPicture before, after;
        ASSERT_TRUE(readPng(plain[i], before));
        ASSERT_TRUE(readPng(optimised[i], after));
        ASSERT_EQ(before.width, after.width);
        ASSERT_EQ(before.height, after.height);
        if (keep != nullptr)
            for (const std::string& png : {plain[i], optimised[i]})
                std::filesystem::copy_file(
                    png,
                    std::string(keep) + "/" + std::filesystem::path(png).parent_path().filename().string() +
                        "-" + std::filesystem::path(png).filename().string(),
                    std::filesystem::copy_options::overwrite_existing);
        const double difference = meanDifference(before, after);
        std::printf("%s: mean difference %.3f\n", plain[i].c_str(), difference);
        EXPECT_LE(difference, 1.0);
    }
}

} // namespace
} // namespace qelt
