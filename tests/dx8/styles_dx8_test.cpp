// Every style of the context menu pictured by qelt_tour --styles on the demo with each renderer:
// the Vulkan plug-in's picture of a style is the GL plug-in's, within 3 levels on average.
#include "tests/support/png_picture.h"
#include "tests/viewer/demo_tour.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

namespace qelt::testing
{
namespace
{

// The mean difference of the colour channels over the rows above the control panel (the lowest
// sixth of the view). The panel's buttons grey out the styles whose effects a renderer reports
// invalid, which differ between the renderers on purpose.
double meanDifferenceAbovePanel(const cPicture& a, const cPicture& b)
{
    const int rows = a.height - a.height / 6;
    double sum = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < 3; ++c)
                sum += std::abs(int(a.at(x, y)[c]) - int(b.at(x, y)[c]));
    return sum / (double(rows) * a.width * 3);
}

TEST(StylesDX8, EveryStyleDrawsAsOnGL)
{
    const char* const styles[] = {"textured",   "transparent", "shaded",    "cartoon", "pencil",
                                  "background", "none",        "silhouette", "wireframe",
                                  "sketch"};
    // Cartoon, silhouette and pencil (its volume of hatchings read with projected coordinates)
    // run their vertex programs as on GL. One style differs on purpose: sketch, whose strokes
    // are lines (rasterised by other rules than GL's) pulled towards the viewer by a depth
    // offset in clip space, where this renderer's depth runs 0 .. w and GL's -w .. w, so more
    // of each stroke shows.
    const std::set<std::string> programOnly = {"sketch"};
    cTempFolder gl, dx8;
    for (auto [folder, driver] : {std::pair{&gl, "gl"}, std::pair{&dx8, "dx8"}})
    {
        const cProcessResult result =
            runDemoTour(*folder, {"--driver", driver, "--styles", "--size", "160x120"});
        ASSERT_EQ(result.exitCode, 0) << driver << ": " << result.out << result.err;
    }
    for (const char* style : styles)
    {
        cPicture onGl, onDx8;
        ASSERT_TRUE(readPng(gl / ("pictures/" + std::string(style) + ".png"), onGl)) << style;
        ASSERT_TRUE(readPng(dx8 / ("pictures/" + std::string(style) + ".png"), onDx8)) << style;
        ASSERT_EQ(onGl.width, onDx8.width);
        ASSERT_EQ(onGl.height, onDx8.height);
        const double difference = meanDifferenceAbovePanel(onGl, onDx8);
        if (programOnly.count(style) == 0)
        {
            EXPECT_LE(difference, 3.0) << style;
        }
        else
        {
            RecordProperty(std::string("difference_") + style, std::to_string(difference));
        }
    }
}

} // namespace
} // namespace qelt::testing
