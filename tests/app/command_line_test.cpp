// The qelt_viewer command line: every option, the values options take, and the edge cases.
#include "app/command_line.h"

#include "tests/support/temp_folder.h"
#include "viewer/key_help.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace qelt
{
namespace
{

// One row of the table. The last field is defaulted, so most rows leave console false.
struct cCommandLineCase
{
    const char* name;
    std::vector<std::string> args;
    bool usePackage;
    std::string driver;
    // Absent when -vis ends the line; most rows expect the default name "DPVS".
    std::optional<std::string> visibility;
    std::optional<std::string> publishTarget;
    std::optional<std::string> scenePath;
    bool console = false;
};

class CommandLine : public ::testing::TestWithParam<cCommandLineCase>
{
};

// Every field is compared, so a row also checks that the other options stay at their defaults.
TEST_P(CommandLine, Parses)
{
    const cCommandLineCase& c = GetParam();
    const cStartSettings settings = parseCommandLine(c.args);
    EXPECT_EQ(settings.usePackage, c.usePackage);
    EXPECT_EQ(settings.driver, c.driver);
    EXPECT_EQ(settings.visibility, c.visibility);
    EXPECT_EQ(settings.publishTarget, c.publishTarget);
    EXPECT_EQ(settings.scenePath, c.scenePath);
    EXPECT_EQ(settings.console, c.console);
}

// The empty optional used wherever a row expects a value to be absent.
const std::optional<std::string> kNone;

// The rows expect the following. With no arguments, the package is used, the driver is "gl" and
// visibility is "DPVS". The last driver and the last scene path win. -vis and -embed take the next
// argument whatever it is, and leave the value absent when nothing follows; a second -embed at the
// end clears an earlier target. Parsing goes on after -embed. Options are matched case-sensitively
// and whole, and an unmatched argument becomes the scene path. Each test is named after its row.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(
        cCommandLineCase{"no_arguments", {}, true, "gl", "DPVS", kNone, kNone},
        cCommandLineCase{"nodlls", {"-nodlls"}, false, "gl", "DPVS", kNone, kNone},
        cCommandLineCase{
            "noscene_is_not_a_scene_path", {"-noscene"}, true, "gl", "DPVS", kNone, kNone},
        cCommandLineCase{"dx8", {"-dx8"}, true, "dx8", "DPVS", kNone, kNone},
        cCommandLineCase{
            "the_last_driver_counts", {"-dx8", "-gl"}, true, "gl", "DPVS", kNone, kNone},
        cCommandLineCase{"vis_with_a_name", {"-vis", "Octree"}, true, "gl", "Octree", kNone, kNone},
        cCommandLineCase{
            "vis_last_leaves_the_name_absent", {"-dx8", "-vis"}, true, "dx8", kNone, kNone, kNone},
        cCommandLineCase{
            "vis_takes_an_option_as_its_name", {"-vis", "-dx8"}, true, "gl", "-dx8", kNone, kNone},
        cCommandLineCase{"scene_path", {"scene.arc"}, true, "gl", "DPVS", kNone, "scene.arc"},
        cCommandLineCase{"the_last_scene_path_counts",
                         {"a.arc", "-gl", "b.arc"},
                         true,
                         "gl",
                         "DPVS",
                         kNone,
                         "b.arc"},
        cCommandLineCase{
            "embed", {"-embed", "out", "scene.arc"}, true, "gl", "DPVS", "out", "scene.arc"},
        cCommandLineCase{"embed_last_leaves_the_target_absent",
                         {"scene.arc", "-embed"},
                         true,
                         "gl",
                         "DPVS",
                         kNone,
                         "scene.arc"},
        cCommandLineCase{"a_second_embed_last_clears_the_target",
                         {"-embed", "out", "-embed"},
                         true,
                         "gl",
                         "DPVS",
                         kNone,
                         kNone},
        cCommandLineCase{"arguments_after_embed_are_still_parsed",
                         {"-embed", "out", "a.arc", "-nodlls", "b.arc"},
                         false,
                         "gl",
                         "DPVS",
                         "out",
                         "b.arc"},
        cCommandLineCase{"embed_takes_an_option_as_its_target",
                         {"-embed", "-nodlls"},
                         true,
                         "gl",
                         "DPVS",
                         "-nodlls",
                         kNone},
        cCommandLineCase{
            "options_are_case_sensitive", {"-GL", "-NoDlls"}, true, "gl", "DPVS", kNone, "-NoDlls"},
        cCommandLineCase{
            "options_are_compared_whole", {"-nodllsx"}, true, "gl", "DPVS", kNone, "-nodllsx"},
        cCommandLineCase{"console_with_a_scene",
                         {"--console", "scene.arc"},
                         true,
                         "gl",
                         "DPVS",
                         kNone,
                         "scene.arc",
                         true},
        cCommandLineCase{
            "console_is_compared_whole", {"-console"}, true, "gl", "DPVS", kNone, "-console"}),
    [](const auto& info) { return std::string(info.param.name); });

// The options a user of a viewer expects: each value read, and a value missing or unreadable
// named in the error (the program then ends instead of viewing).
struct cLongOptionCase
{
    // The test's name, as given to the suite.
    const char* name;
    std::vector<std::string> args;
    std::optional<cViewSize> size;
    std::optional<long> frames;
    std::optional<double> seconds;
    std::optional<std::string> screenshot;
    bool fullscreen = false;
    // The error text, compared exactly.
    std::string error;                    // empty when the line can be followed
    // Absent when no argument is left as the scene.
    std::optional<std::string> scenePath; // what remains the scene
};

class LongOptions : public ::testing::TestWithParam<cLongOptionCase>
{
};

TEST_P(LongOptions, AreReadOrNamedInTheError)
{
    const cLongOptionCase& c = GetParam();
    const cStartSettings settings = parseCommandLine(c.args);
    EXPECT_EQ(settings.size, c.size);
    EXPECT_EQ(settings.frames, c.frames);
    EXPECT_EQ(settings.seconds, c.seconds);
    EXPECT_EQ(settings.screenshot, c.screenshot);
    EXPECT_EQ(settings.fullscreen, c.fullscreen);
    EXPECT_EQ(settings.error, c.error);
    EXPECT_EQ(settings.scenePath, c.scenePath);
}

// Empty optionals for rows that expect no size, frame count or seconds.
const std::optional<cViewSize> kNoSize;
const std::optional<long> kNoFrames;
const std::optional<double> kNoSeconds;

// The rows expect the following. --size takes WxH and refuses too small a size or a value without
// the x. --frames takes only a whole positive integer, and a negative value is still taken as the
// value rather than as a scene. --seconds accepts fractions, even without a leading digit, and
// refuses 90000, beyond a day. An empty --screenshot is refused. An option at the end is named as
// needing a value. Only the first error is reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, LongOptions,
    ::testing::Values(
        cLongOptionCase{"size", {"--size", "1024x768", "a.arc"}, cViewSize{1024, 768}, kNoFrames,
                        kNoSeconds, kNone, false, "", "a.arc"},
        cLongOptionCase{"size_too_small", {"--size", "10x10"}, kNoSize, kNoFrames, kNoSeconds,
                        kNone, false, "--size cannot take \"10x10\"", kNone},
        cLongOptionCase{"size_without_x", {"--size", "800"}, kNoSize, kNoFrames, kNoSeconds,
                        kNone, false, "--size cannot take \"800\"", kNone},
        cLongOptionCase{"size_last", {"a.arc", "--size"}, kNoSize, kNoFrames, kNoSeconds, kNone,
                        false, "--size needs a value", "a.arc"},
        cLongOptionCase{"frames", {"--frames", "12"}, kNoSize, 12L, kNoSeconds, kNone, false, "",
                        kNone},
        cLongOptionCase{"frames_zero", {"--frames", "0"}, kNoSize, kNoFrames, kNoSeconds, kNone,
                        false, "--frames cannot take \"0\"", kNone},
        cLongOptionCase{"frames_negative_is_not_a_scene", {"--frames", "-3", "a.arc"}, kNoSize,
                        kNoFrames, kNoSeconds, kNone, false, "--frames cannot take \"-3\"",
                        "a.arc"},
        cLongOptionCase{"frames_with_a_tail", {"--frames", "5x"}, kNoSize, kNoFrames, kNoSeconds,
                        kNone, false, "--frames cannot take \"5x\"", kNone},
        cLongOptionCase{"seconds_with_a_fraction", {"--seconds", "2.5"}, kNoSize, kNoFrames, 2.5,
                        kNone, false, "", kNone},
        cLongOptionCase{"seconds_fraction_only", {"--seconds", ".25"}, kNoSize, kNoFrames, 0.25,
                        kNone, false, "", kNone},
        cLongOptionCase{"seconds_word", {"--seconds", "ten"}, kNoSize, kNoFrames, kNoSeconds,
                        kNone, false, "--seconds cannot take \"ten\"", kNone},
        cLongOptionCase{"seconds_beyond_a_day", {"--seconds", "90000"}, kNoSize, kNoFrames,
                        kNoSeconds, kNone, false, "--seconds cannot take \"90000\"", kNone},
        cLongOptionCase{"screenshot_and_fullscreen",
                        {"--fullscreen", "--screenshot", "shot.png", "m.glb"}, kNoSize, kNoFrames,
                        kNoSeconds, "shot.png", true, "", "m.glb"},
        cLongOptionCase{"screenshot_empty", {"--screenshot", ""}, kNoSize, kNoFrames, kNoSeconds,
                        kNone, false, "--screenshot cannot take \"\"", kNone},
        cLongOptionCase{"the_first_error_is_kept", {"--frames", "x", "--size", "y"}, kNoSize,
                        kNoFrames, kNoSeconds, kNone, false, "--frames cannot take \"x\"",
                        kNone}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLineHelp, ShortAndLongAskForTheUsage)
{
    // Both spellings are accepted anywhere on the line, and "-H" shows the match is
    // case-sensitive.
    EXPECT_TRUE(parseCommandLine({"-h"}).help);
    EXPECT_TRUE(parseCommandLine({"a.arc", "--help"}).help);
    EXPECT_FALSE(parseCommandLine({"-H"}).help);
}

// The usage names every option and every key of the view.
TEST(CommandLineHelp, UsageListsTheOptionsAndTheKeys)
{
    const std::string usage = viewerUsage();
    // Each option must appear in the usage spelled as shown here, value names included.
    for (const char* text : {"--size WxH", "--fullscreen", "--screenshot FILE", "--frames N",
                             "--seconds S", "--console", "-h, --help", "-embed TARGET"})
        EXPECT_NE(usage.find(text), std::string::npos) << text;
    for (const cKeyHelp& key : viewKeyHelp())
        EXPECT_NE(usage.find(std::string(key.keys) + " "), std::string::npos) << key.keys;
    // No %KEYS% placeholder may be left in the usage text.
    EXPECT_EQ(usage.find("%KEYS%"), std::string::npos);
}

// README's table of keys is the same list, row for row.
TEST(CommandLineHelp, ReadmeTableListsTheSameKeys)
{
    // QELT_SOURCE_DIR must be defined when the test is compiled; the assertion stops the test if
    // README.md could not be read.
    std::ifstream in(std::string(QELT_SOURCE_DIR) + "/README.md");
    const std::string readme((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(readme.empty());
    for (const cKeyHelp& key : viewKeyHelp())
        EXPECT_NE(readme.find("| " + std::string(key.keys) + " | " + key.action + " |"),
                  std::string::npos)
            << key.keys;
}

// An argument that starts with '-' and names no file is an unknown option; a file whose name
// starts with '-' is still a scene.
TEST(CommandLineUnknownOption, IsToldFromAFileOfThatName)
{
    // A real file named "-odd.arc" is created for the last check.
    testing::cTempFolder folder;
    const std::string file = folder / "-odd.arc";
    testing::writeText(file, "x");
    // Kept in order beside the scene path, which still takes the last of them.
    const cStartSettings settings = parseCommandLine({"-x", "a.arc", "-gl", "--y", "-"});
    EXPECT_EQ(settings.dashed, (std::vector<std::string>{"-x", "--y", "-"}));
    EXPECT_EQ(settings.scenePath, "-");
    EXPECT_TRUE(looksLikeUnknownOption("-x"));
    EXPECT_TRUE(looksLikeUnknownOption("--verbose"));
    EXPECT_FALSE(looksLikeUnknownOption("-")); // standard input, by custom
    EXPECT_FALSE(looksLikeUnknownOption("scene.arc"));
    // The error_code overloads do not throw, so the working directory is always restored, and an
    // EXPECT failure does not skip the restore.
    std::error_code ignored;
    const auto before = std::filesystem::current_path(ignored);
    std::filesystem::current_path(folder.path(), ignored);
    // With the temporary folder as the working directory, the file exists, so the name counts as a
    // scene.
    EXPECT_FALSE(looksLikeUnknownOption("-odd.arc"));
    std::filesystem::current_path(before, ignored);
}

// The path given, the folder the program started in, and the path expected to be opened.
struct cScenePathCase
{
    const char* name;
    std::string path;
    std::string startFolder;
    std::string opened;
};

class SceneStartPath : public ::testing::TestWithParam<cScenePathCase>
{
};

// The program changes its current directory before the engine opens the scene, so relative
// names are joined to the folder it started in; everything else is opened as given.
TEST_P(SceneStartPath, KeepsTheSceneReachable)
{
    const cScenePathCase& c = GetParam();
    EXPECT_EQ(sceneStartPath(c.path, c.startFolder), c.opened);
}

// The rows expect the following. A relative path is joined to the start folder with a single "/",
// and a trailing slash on the folder is not doubled. Backslashes and ".." are kept unchanged in
// the joined path. Paths rooted with / or \, drive-prefixed paths and URLs are opened as given. An
// empty path stays empty, and an unknown start folder leaves the path as it was.
INSTANTIATE_TEST_SUITE_P(
    Cases, SceneStartPath,
    ::testing::Values(
        cScenePathCase{"relative", "scene.arc", "/home/u", "/home/u/scene.arc"},
        cScenePathCase{"relative_in_folder", "demo/scene.arc", "/home/u", "/home/u/demo/scene.arc"},
        cScenePathCase{"relative_backslash", "demo\\scene.arc", "/home/u/",
                       "/home/u/demo\\scene.arc"},
        cScenePathCase{"climbing", "../scene.arc", "/home/u", "/home/u/../scene.arc"},
        cScenePathCase{"absolute", "/data/scene.arc", "/home/u", "/data/scene.arc"},
        cScenePathCase{"absolute_backslash", "\\data\\scene.arc", "/home/u", "\\data\\scene.arc"},
        cScenePathCase{"drive_prefix", "C:/scenes/a.arc", "/home/u", "C:/scenes/a.arc"},
        cScenePathCase{"internet", "http://host/scene.arc", "/home/u", "http://host/scene.arc"},
        cScenePathCase{"empty", "", "/home/u", ""},
        cScenePathCase{"start_folder_unknown", "scene.arc", "", "scene.arc"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qelt
