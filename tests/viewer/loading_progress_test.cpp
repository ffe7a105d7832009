// The progress screen through the recording renderer plug-in: the picture on the whole screen
// with its texture, the bar scaled by the share loaded and clamped, and nothing before the
// renderer objects exist.
#include "render/plugin_folders.h"
#include "render/renderer_loader.h"
#include "tests/scene/fixtures/recording_log.h"
#include "viewer/loading_picture.h"
#include "viewer/loading_progress.h"
#include "viewer/qelt_viewer.h"

#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>

namespace qelt::testing
{
namespace
{

class LoadingProgress : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The viewer, which the repaint requests reach, installs the null renderer when made.
        qeltViewer();
        // Plug-ins load only from the program's folders: the build folder is made one of them.
        addPluginFolder(std::filesystem::path(QELT_RECORDING_PLUGIN).parent_path().string());
        ASSERT_TRUE(setRenderer(QELT_RECORDING_PLUGIN));
        module_ = dlopen(QELT_RECORDING_PLUGIN, RTLD_NOW);
        ASSERT_NE(module_, nullptr);
        log_ = reinterpret_cast<RecordLogFunction>(dlsym(module_, "RecordLog"))();
        log_->clear();
    }
    void TearDown() override
    {
        setRenderer("none");
        if (module_ != nullptr)
            dlclose(module_);
    }
    void* module_ = nullptr;
    cRecordLog* log_ = nullptr;
};

TEST_F(LoadingProgress, DrawsThePictureAndTheBarScaledByTheShareLoaded)
{
    cLoadingProgress progress([] { return platform::WindowHandle{}; });
    progress.setTotal(1000);
    progress.draw();
    EXPECT_TRUE(log_->draws.empty()) << "nothing before the renderer objects exist";

    progress.restore();
    EXPECT_EQ(log_->vertexBuffers, 1);
    struct Case
    {
        const char* name;
        float value;
        float share;
    };
    for (const Case& c : {Case{"a quarter", 250, 0.25f}, Case{"past the end", 5000, 1.0f},
                          Case{"below zero", -10, 0.0f}})
    {
        log_->clear();
        progress.setValue(c.value);
        progress.draw();
        ASSERT_EQ(log_->draws.size(), 2u) << c.name;
        EXPECT_EQ(log_->draws[0].effect, 17u) << c.name;
        EXPECT_EQ(log_->draws[0].world[0], 2.0f) << c.name;
        EXPECT_EQ(log_->draws[0].world[12], -1.0f) << c.name;
        EXPECT_EQ(log_->draws[1].effect, 5u) << c.name;
        EXPECT_FLOAT_EQ(log_->draws[1].world[0], c.share * 1.0275f) << c.name;
        EXPECT_FLOAT_EQ(log_->draws[1].world[13], 0.71f) << c.name;
        EXPECT_EQ(log_->presents, 1) << c.name;
        EXPECT_EQ(log_->background[0], 231) << c.name;
    }
    EXPECT_LE(progress.repaintRequests(), 256);

    progress.invalidate();
    log_->clear();
    progress.draw();
    EXPECT_TRUE(log_->draws.empty());
}

TEST(LoadingPicture, IsEightHundredBySixHundredWithSeeThroughEdges)
{
    const std::vector<uint8_t>& pixels = loadingPicture();
    ASSERT_EQ(pixels.size(), std::size_t(kLoadingPictureWidth) * kLoadingPictureHeight * 4);
    EXPECT_EQ(pixels[3], 0) << "the corner is transparent";
    const std::size_t centre = (300 * kLoadingPictureWidth + 400) * 4;
    EXPECT_EQ(pixels[centre + 3], 255);
}

} // namespace
} // namespace qelt::testing
