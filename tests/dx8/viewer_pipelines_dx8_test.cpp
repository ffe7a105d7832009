// The real qelt_viewer drawing the demo with "-dx8": once its first frame is drawn, no later
// frame makes a pipeline (the renderer's debug line "DX8: the frame made ..." names each frame
// that did).
#include "tests/support/viewer_launch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace qelt::testing
{
namespace
{

TEST(ViewerPipelinesDx8, AfterTheFirstFrameTheDemoMakesNoPipeline)
{
    cViewerLaunch program;
    ASSERT_GT(program.start(QELT_VIEWER_PATH, {"-dx8", "--frames", "20", QELT_BINARY_DIR "/demo.arc"},
                            {{"QELT_WINDOW_SYSTEM", std::string("headless")},
                             {"DISPLAY", std::nullopt},
                             // lavapipe makes none ahead unless asked
                             {"QELT_VK_PIPELINES_AHEAD", std::string("1")}}),
              0);
    EXPECT_EQ(program.waitForExit(std::chrono::seconds(240)), 0) << program.err();
    const std::string log = program.err();
    const std::size_t first = log.find("First frame of the scene drawn\n");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("DX8: the frame made", first), std::string::npos) << log.substr(first);
}

} // namespace
} // namespace qelt::testing
