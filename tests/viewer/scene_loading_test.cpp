// The real qelt_viewer, headless, with the recording renderer plug-in as its "dx8" driver, loading
// an archive made with the project's archive writer that holds a scene written by the stream
// writer: "Loading scene", the hand-over, and frames that draw the scene.
#include "scene/material.h"
#include "scene/scene.h"
#include "scene/segment_dummy.h"
#include "scene/timeline.h"
#include "tests/support/viewer_launch.h"
#include "tests/viewer/header_only_scene.h"
#include "tests/viewer/quad_scene.h"
#include "tests/viewer/recording_dx8.h"

#include <gtest/gtest.h>

#include <functional>

namespace qelt::testing
{
namespace
{

// core.dat: the header with the play-on-start flag, then a scene with a camera looking at one
// quad mesh, written by the stream writer.
std::vector<uint8_t> sceneFile(bool playOnStart)
{
    std::vector<uint8_t> bytes = coreHeader();
    bytes.back() = playOnStart ? 1 : 0;
    cRef<cScene> scene(new cScene("Default-Scene"));
    cRef<cSegmentDummy> world(new cSegmentDummy("World"));
    scene->setWorldRoot(world.get());
    cRef<cTimeline> timeline(new cTimeline("worldTimeline"));
    timeline->attachTo(*world);
    scene->setWorldTimeline(timeline.get());
    cRef<cMaterial> material(new cMaterial("wall"));
    addCameraAndTriangle(*scene, *world, *material);
    appendScene(bytes, *scene);
    return bytes;
}

// A frame of the recording plug-in that drew at least once after the scene was handed over
// (before it, the frames are those of the progress screen).
bool drewTheScene(const std::string& text)
{
    const std::size_t handed = text.find("Scene handed over");
    if (handed == std::string::npos)
        return false;
    for (std::size_t at = text.find("draws=", handed); at != std::string::npos;
         at = text.find("draws=", at + 1))
        if (at + 6 < text.size() && text[at + 6] >= '1' && text[at + 6] <= '9')
            return true;
    return false;
}

std::function<bool(const std::string&)> containing(const char* needle)
{
    return [needle](const std::string& text) { return text.find(needle) != std::string::npos; };
}

struct cLoadCase
{
    const char* name;
    bool validScene;
};

class SceneLoading : public ::testing::TestWithParam<cLoadCase>
{
  protected:
    // withRenderer false: no "dx8" plug-in anywhere, so the view cannot start.
    void start(const std::vector<uint8_t>& core, bool withRenderer = true)
    {
        const std::string archive = program_.folder() / "scene.arc";
        writeBytes(archive, tools::buildArchive({{"mode.dat", modeFile()}, {"core.dat", core}}));
        program_.start(installWithRecordingDx8(program_, withRenderer),
                       {"-nodlls", "-dx8", archive},
                       {{"QELT_RECORD_STDERR", std::string("1")},
                        {"QELT_WINDOW_SYSTEM", std::string("headless")},
                        {"DISPLAY", std::nullopt}},
                       /*leakCheck=*/true);
    }
    std::string err() { return program_.err(); }
    // Waits until stderr satisfies found; false after the limit or when the program ended.
    bool waitFor(const std::function<bool(const std::string&)>& found)
    {
        return program_.waitFor(found);
    }

    cViewerLaunch program_;
};

TEST_P(SceneLoading, HandsTheSceneOverAndDrawsItOrEndsWithCodeTen)
{
    const cLoadCase& param = GetParam();
    std::vector<uint8_t> core = sceneFile(true);
    if (!param.validScene)
        core.resize(core.size() - 7); // cut inside the last items of the scene record
    start(core);
    if (param.validScene)
    {
        ASSERT_TRUE(waitFor(drewTheScene)) << err();
        const std::string text = err();
        EXPECT_NE(text.find("Scene header: version 3, 800x600, play on start 1\n"),
                  std::string::npos);
        const std::size_t loading = text.find("Loading scene\n");
        const std::size_t handed = text.find("Scene handed over: 3 segments, 1 materials\n");
        ASSERT_NE(loading, std::string::npos) << text;
        ASSERT_NE(handed, std::string::npos) << text;
        EXPECT_LT(loading, handed);
    }
    else
    {
        // The program names the scene it could not load and ends by itself with code 10.
        ASSERT_TRUE(waitFor(containing("Scene not loaded: Stream load abandoned at offset")))
            << err();
        EXPECT_EQ(program_.waitForExit(), 10) << err();
        EXPECT_NE(err().find("Error: Cannot load the scene \""), std::string::npos) << err();
        EXPECT_EQ(err().find("Scene handed over"), std::string::npos);
        return;
    }
    EXPECT_EQ(program_.stop(), 0) << err();
}

// Headless, a renderer that cannot be loaded leaves nothing that could start a view: the program
// says so on one line and ends with code 10 instead of waiting for ever.
TEST_F(SceneLoading, WithoutItsRendererTheProgramReportsAndEndsWithCodeTen)
{
    start(sceneFile(true), false);
    EXPECT_EQ(program_.waitForExit(), 10) << err();
    const std::string text = err();
    const std::string line = "Error: Cannot start the renderer \"dx8\"\n";
    const std::size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find(line, at + 1), std::string::npos) << "reported once: " << text;
    EXPECT_EQ(text.find("Scene handed over"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Scenes, SceneLoading,
                         ::testing::Values(cLoadCase{"Whole", true}, cLoadCase{"Truncated", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qelt::testing
