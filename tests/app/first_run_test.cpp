// What a new user meets first with qelt_viewer, without a display and with the recording stand-in
// engine: the usage text, the end without any scene, and a model file given instead of a scene
// archive, built by the scene builder found beside the program.
#include "app/model_scene.h"
#include "tests/app/viewer_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace qelt::testing
{
namespace
{

using FirstRun = cViewerFixture;

TEST_F(FirstRun, HelpPrintsTheUsageAndEndsWithoutStarting)
{
    const std::string program = viewerWithEngine("viewer");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-gl", "scene.arc", "--help", "-embed", "out"}})
    {
        const cProcessResult result = run(program, args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        for (const char* text : {"usage: qelt_viewer", "-nodlls", "-gl", "-dx8", "-vis NAME",
                                 "-noscene", "-embed TARGET", "--help", "Exit codes:", "  10  "})
            EXPECT_NE(result.out.find(text), std::string::npos) << text << "\n" << result.out;
        // Neither unpacked nor started, nor published.
        EXPECT_FALSE(std::filesystem::exists(temporary() + "/_qelt_viewer_000"));
        EXPECT_FALSE(std::filesystem::exists(engineLog()));
        EXPECT_FALSE(std::filesystem::exists(folder_ / "out"));
    }
}

// What the program cannot follow is said on one line before anything starts; "-h" is the usage.
struct cRefusedLineCase
{
    const char* name;
    std::vector<std::string> args;
    const char* message; // on stderr
};

class RefusedCommandLine : public cViewerFixture,
                           public ::testing::WithParamInterface<cRefusedLineCase>
{
};

TEST_P(RefusedCommandLine, IsNamedAndNothingStarts)
{
    const std::string program = viewerWithEngine("viewer");
    const cProcessResult result = run(program, GetParam().args);
    EXPECT_EQ(result.exitCode, 10) << result.err;
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("(see --help)"), std::string::npos) << result.err;
    EXPECT_FALSE(std::filesystem::exists(temporary() + "/_qelt_viewer_000"));
    EXPECT_FALSE(std::filesystem::exists(engineLog()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedCommandLine,
    ::testing::Values(
        cRefusedLineCase{"unknown_option", {"-x", "scene.arc"}, "unknown option \"-x\""},
        cRefusedLineCase{"unknown_long_option", {"--verbose"}, "unknown option \"--verbose\""},
        cRefusedLineCase{"size_unreadable", {"--size", "big", "scene.arc"},
                         "--size cannot take \"big\""},
        cRefusedLineCase{"frames_missing", {"scene.arc", "--frames"}, "--frames needs a value"},
        cRefusedLineCase{"screenshot_with_a_quote", {"--screenshot", "a\"b.png", "scene.arc"},
                         "--screenshot cannot take a file name with a double quote"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FirstRun, ShortHelpIsTheUsage)
{
    const cProcessResult result = run(viewerWithEngine("viewer"), {"-h"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.find("usage: qelt_viewer"), 0u) << result.out;
    EXPECT_FALSE(std::filesystem::exists(engineLog()));
}

// A missing file is called so, whether a model or an archive was named.
TEST_F(FirstRun, AMissingModelIsCalledMissing)
{
    const cProcessResult result = run(viewerWithEngine("viewer"), {"gone.glb"});
    EXPECT_EQ(result.exitCode, 10) << result.err;
    EXPECT_NE(result.err.find("Error: Cannot load the scene \"gone.glb\": no such file\n"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(std::filesystem::exists(engineLog()));
}

TEST_F(FirstRun, HeadlessWithoutAnySceneSaysSoAndEnds)
{
    const std::string program = viewerWithEngine("viewer");
    const cProcessResult result = run(program, {"-noscene"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("qelt_viewer: no scene to show"), std::string::npos) << result.err;
    const std::vector<std::string> calls = engineCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "Close");
}

TEST_F(FirstRun, ASceneArchiveIsNotTakenForAModel)
{
    const std::string program = viewerWithEngine("viewer");
    setResource(program, "SCENE", sceneArchive({"mode.dat", "core.dat"}));
    const cProcessResult result = run(program, {});
    EXPECT_EQ(result.err.find("no scene to show"), std::string::npos) << result.err;
    const std::string archive = writeArchive("room.OBJ.arc", {"mode.dat", "core.dat"});
    const cProcessResult named = run(program, {archive});
    EXPECT_EQ(named.exitCode, 0) << named.err;
    const std::vector<std::string> calls = engineCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(),
                        "LoadSceneFromFile " + archive + " entries=mode.dat,core.dat"),
              calls.end());
}

// ---------------------------------------------------------------------------------------------
// A model file instead of a scene archive
// ---------------------------------------------------------------------------------------------

struct cModelNameCase
{
    const char* path;
    bool model;
};

// Only the extension decides, in any case; a folder or a double extension does not.
TEST(ModelFileName, IsKnownByItsExtension)
{
    for (const cModelNameCase& c : {cModelNameCase{"room.obj", true},
                                    {"ROOM.OBJ", true},
                                    {"/m/engine.glb", true},
                                    {"duck.dae", true},
                                    {"house.IFC", true},
                                    {"a/b.fbx", true},
                                    {"scene.arc", false},
                                    {"model.obj.arc", false},
                                    {"models.obj/scene.arc", false},
                                    {"obj", false},
                                    {".obj", false},
                                    {"", false}})
        EXPECT_EQ(isModelFile(c.path), c.model) << c.path;
}

struct cModelCase
{
    const char* name;
    const char* builder; // "real" (the built qelt_build), "failing" (a script ending with 3),
                         // "none" (no builder anywhere)
    const char* model;   // file name of the model in the start folder
    int exitCode;
    const char* message; // on stderr, "" for none
};

class ModelFile : public cViewerFixture, public ::testing::WithParamInterface<cModelCase>
{
  protected:
    // One triangle with a material, as a modelling tool writes it.
    void writeModel(const std::string& name)
    {
        writeText(folder_ / name, "mtllib tri.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\n"
                                  "f 1 2 3\n");
        writeText(folder_ / "tri.mtl", "newmtl red\nKd 1 0 0\n");
    }
};

TEST_P(ModelFile, IsBuiltIntoATemporaryArchiveAndShown)
{
    const cModelCase& c = GetParam();
    const std::string program = viewerWithEngine("viewer");
    const std::string builder = (std::filesystem::path(program).parent_path() / "qelt_build");
    const std::string kind = c.builder;
    if (kind == "real")
        std::filesystem::copy_file(QELT_BUILD_PATH, builder);
    else if (kind == "failing")
    {
        writeText(builder, "#!/bin/sh\necho \"qelt_build: cannot read $1\" >&2\nexit 3\n");
        std::filesystem::permissions(builder, std::filesystem::perms::owner_all);
    }
    writeModel(c.model);

    // PATH leads to no other builder.
    const cProcessResult result = run(program, {c.model}, {{"PATH", std::string("/nonexistent")}});
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    if (*c.message != '\0')
    {
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    // The temporary archive and its folder are gone once the program ends, whatever happened.
    for (const auto& entry : std::filesystem::directory_iterator(temporary()))
        EXPECT_EQ(entry.path().filename(), "_qelt_viewer_000") << entry.path();
    // What the builder prints for itself is not the viewer's output.
    EXPECT_EQ(result.out, "");

    const std::vector<std::string> calls = engineCalls();
    if (c.exitCode != 0)
    {
        EXPECT_TRUE(calls.empty());
        return;
    }
    // The engine was handed the built archive, in a folder of its own, which held the scene's
    // files then.
    const std::string prefix = "LoadSceneFromFile " + temporary() + "/qelt_model_";
    const auto load =
        std::find_if(calls.begin(), calls.end(),
                     [&](const std::string& call) { return call.rfind(prefix, 0) == 0; });
    ASSERT_NE(load, calls.end()) << ::testing::PrintToString(calls);
    EXPECT_NE(load->find(".arc entries="), std::string::npos) << *load;
    EXPECT_NE(load->find("mode.dat"), std::string::npos) << *load;
    EXPECT_NE(load->find("core.dat"), std::string::npos) << *load;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModelFile,
    ::testing::Values(
        cModelCase{"obj_with_the_builder_beside_the_program", "real", "tri.obj", 0, ""},
        cModelCase{"extension_in_upper_case", "real", "TRI.OBJ", 0, ""},
        cModelCase{"failing_builder", "failing", "tri.obj", 10,
                   "Error: Cannot import the model \"tri.obj\": qelt_build ended with code 3:\n"
                   "qelt_build: cannot read "},
        cModelCase{"no_builder", "none", "tri.dae", 10,
                   "Error: Cannot import the model \"tri.dae\": the scene builder qelt_build was "
                   "not found"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qelt::testing
