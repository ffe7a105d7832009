// The large picture of the demo, taken headless with the real engine library and GL plug-in
// through qelt_tour: ten times the view's size, and the same view as a frame once scaled down.
#include "tests/support/png_picture.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"
#include "tests/viewer/demo_tour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

namespace qelt::testing
{
namespace
{

// The picture made factor times smaller, each pixel the mean of its factor x factor block.
cPicture shrink(const cPicture& big, int factor)
{
    cPicture small;
    small.width = big.width / factor;
    small.height = big.height / factor;
    small.pixels.assign(std::size_t(small.width) * small.height * 3, 0);
    std::vector<uint32_t> sums(std::size_t(small.width) * 3);
    for (int y = 0; y < small.height; ++y)
    {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int dy = 0; dy < factor; ++dy)
            for (int x = 0; x < small.width * factor; ++x)
                for (int c = 0; c < 3; ++c)
                    sums[std::size_t(x / factor) * 3 + c] += big.at(x, y * factor + dy)[c];
        for (std::size_t i = 0; i < sums.size(); ++i)
            small.pixels[std::size_t(y) * small.width * 3 + i] =
                static_cast<uint8_t>((sums[i] + factor * factor / 2) / (factor * factor));
    }
    return small;
}

double psnr(const cPicture& a, const cPicture& b)
{
    double squares = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
    {
        const double d = double(a.pixels[i]) - double(b.pixels[i]);
        squares += d * d;
    }
    const double mean = squares / double(a.pixels.size());
    return mean == 0 ? 100.0 : 10 * std::log10(255.0 * 255.0 / mean);
}

// The tour stands still in the textured style (--styles, one step), pictures the view, then asks
// the engine for the large picture of the same view.
TEST(CaptureDemo, LargePictureScaledDownMatchesTheViewsFrame)
{
    cTempFolder folder;
    const cProcessResult result = runDemoTour(folder, {"--styles", "--steps", "1", "--capture"});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    const std::string frameFile = folder / "pictures/textured.png";
    const std::string captureFile = folder / "pictures/capture.png";
    EXPECT_NE(result.out.find(captureFile), std::string::npos) << result.out;

    cPicture frame, capture;
    ASSERT_TRUE(readPng(frameFile, frame));
    ASSERT_TRUE(readPng(captureFile, capture));
    ASSERT_EQ(frame.width, 800);
    ASSERT_EQ(frame.height, 600);
    ASSERT_EQ(capture.width, 8000);
    ASSERT_EQ(capture.height, 6000);
    // Nothing but the picture is left in the folder: the temporary file was renamed.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "pictures"))
        files += entry.path().filename().string()[0] == '.' ? 100 : 1;
    EXPECT_EQ(files, 2u);

    const cPicture small = shrink(capture, 10);
    EXPECT_GE(psnr(small, frame), 30.0);
}

} // namespace
} // namespace qelt::testing
