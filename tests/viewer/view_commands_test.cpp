// The viewer's command numbers, the context menu's state before it opens, and the viewer's
// "scene.qeltcamera" command.
#include "viewer/view_commands.h"

#include "../support/log_capture.h"
#include "input/controller.h"
#include "render/plugin_folders.h"
#include "render/renderer_loader.h"
#include "scene/material.h"
#include "scene/scene.h"
#include "scene/segment_camera.h"
#include "scene/segment_dummy.h"
#include "scene/timeline.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qelt::testing
{
namespace
{

// Each test starts from one scene holding the six built-in materials by name and a world root
// whose timeline sits at input 500; the view commands act on it through currentScene() rather than
// through these members.
struct ViewCommands : ::testing::Test
{
    // The fixture keeps its own references so tests can inspect the scene, root and timeline after
    // commands, and so a test can drop them to leave no current scene.
    cRef<cScene> scene{new cScene("S")};
    cRef<cSegmentDummy> world{new cSegmentDummy("World")};
    cRef<cTimeline> worldTimeline{new cTimeline("worldTimeline")};

    void SetUp() override
    {
        // Slot i gets names[i], the same order styled_scene.h uses; the style test identifies the
        // override material only by this name.
        static const char* const names[] = {"transparent", "shaded", "cartoon",
                                            "pencil",      "none",   "background"};
        for (int i = 0; i < eBuiltinCount; ++i)
            scene->setBuiltinMaterial(i, cRef<cMaterial>(new cMaterial(names[i])).get());
        scene->setWorldRoot(world.get());
        worldTimeline->attachTo(*world);
        // 500 is the base the frame-step checks measure from: one forward frame gives 533, two
        // back frames then give 467, so a frame is 33.
        worldTimeline->input = 500;
        scene->setWorldTimeline(worldTimeline.get());
    }
    void TearDown() override
    {
        // A test may already have dissolved and reset the scene, so TearDown dissolves only one
        // that is still held.
        if (scene)
            scene->dissolve();
    }

    // Returns the entry with this command; on no match it records a failure and returns the first
    // entry so the caller still gets a reference, which requires a non-empty state.
    const cViewMenuItem& item(const cViewMenuState& state, int command)
    {
        for (const cViewMenuItem& entry : state)
            if (entry.command == command)
                return entry;
        ADD_FAILURE() << "no item " << command;
        return state[0];
    }
    // Commands come out in menu order, so expected vectors must list them in that order too.
    std::vector<int> checked(const cViewMenuState& state)
    {
        std::vector<int> out;
        for (const cViewMenuItem& entry : state)
            if (entry.checked)
                out.push_back(entry.command);
        return out;
    }
    std::vector<int> greyed(const cViewMenuState& state)
    {
        std::vector<int> out;
        for (const cViewMenuItem& entry : state)
            if (entry.greyed)
                out.push_back(entry.command);
        return out;
    }
};

// The rows run in sequence on one scene, so each expected style carries the bits of the rows
// before it: the second Silhouette turns the bit off again, taking
// Filled|Silhouette|Wireframe|Sketch to Filled|Wireframe|Sketch, and FillNone clears Filled until
// Pencil sets it back.
TEST_F(ViewCommands, StyleNumbersExecuteTheirSceneCommands)
{
    const struct
    {
        int command;
        // A null material is the Textured row, after which the scene has no override material.
        const char* material; // null: no override
        int32_t style;
    } cases[] = {
        {eCommandCartoon, "cartoon", eStyleFilled},
        {eCommandShaded, "shaded", eStyleFilled},
        {eCommandSilhouette, "shaded", eStyleFilled | eStyleSilhouette},
        {eCommandWireframe, "shaded", eStyleFilled | eStyleSilhouette | eStyleWireframe},
        {eCommandSketch, "shaded",
         eStyleFilled | eStyleSilhouette | eStyleWireframe | eStyleSketch},
        {eCommandSilhouette, "shaded", eStyleFilled | eStyleWireframe | eStyleSketch},
        {eCommandFillNone, "none", eStyleWireframe | eStyleSketch},
        {eCommandPencil, "pencil", eStyleFilled | eStyleWireframe | eStyleSketch},
        {eCommandBackground, "background", eStyleFilled | eStyleWireframe | eStyleSketch},
        {eCommandTransparent, "transparent", eStyleFilled | eStyleWireframe | eStyleSketch},
        {eCommandTextured, nullptr, eStyleFilled | eStyleWireframe | eStyleSketch},
    };
    for (const auto& c : cases)
    {
        EXPECT_TRUE(runViewCommand(c.command));
        const cMaterial* material = scene->overrideMaterial();
        if (c.material == nullptr)
            EXPECT_EQ(material, nullptr) << c.command;
        else
        {
            ASSERT_NE(material, nullptr) << c.command;
            EXPECT_EQ(material->name(), c.material);
        }
        // The style is compared as a whole bit set, so a command that touched another bit fails
        // here.
        EXPECT_EQ(scene->style(), c.style) << c.command;
    }
}

// Play and Stop toggle the timeline; frame steps move input by 33 and leave it stopped; Reverse
// sets speed to -1000; Rewind puts input at 0 and stops.
TEST_F(ViewCommands, PlaybackNumbersDriveTheTimelines)
{
    EXPECT_TRUE(runViewCommand(eCommandPlay));
    EXPECT_TRUE(worldTimeline->isEnabled());
    EXPECT_TRUE(runViewCommand(eCommandStop));
    EXPECT_FALSE(worldTimeline->isEnabled());
    EXPECT_TRUE(runViewCommand(eCommandForwardFrame));
    EXPECT_EQ(worldTimeline->input, 533);
    EXPECT_TRUE(runViewCommand(eCommandBackFrame));
    EXPECT_TRUE(runViewCommand(eCommandBackFrame));
    EXPECT_EQ(worldTimeline->input, 467);
    EXPECT_FALSE(worldTimeline->isEnabled());
    EXPECT_TRUE(runViewCommand(eCommandReverse));
    EXPECT_EQ(worldTimeline->speed, -1000);
    EXPECT_TRUE(runViewCommand(eCommandRewind));
    EXPECT_EQ(worldTimeline->input, 0);
    EXPECT_FALSE(worldTimeline->isEnabled());

    // Numbers runViewCommand does not handle, an unknown one and Capture Image, return false.
    EXPECT_FALSE(runViewCommand(12345));
    EXPECT_FALSE(runViewCommand(eCommandCaptureImage));
}

// Without a world timeline Reverse still returns true but leaves the speed at 1000; without any
// scene every command returns true and the timeline keeps input 500.
TEST_F(ViewCommands, NumbersWithoutSceneOrWorldTimelineAreIgnored)
{
    scene->setWorldTimeline(nullptr);
    EXPECT_TRUE(runViewCommand(eCommandReverse));
    EXPECT_EQ(worldTimeline->speed, 1000);

    // Dropping both fixture references after dissolving must leave currentScene() null, which the
    // assert checks before the commands run.
    scene->dissolve();
    world.reset();
    scene.reset();
    ASSERT_EQ(currentScene(), nullptr);
    for (int command : {eCommandPlay, eCommandStop, eCommandForwardFrame, eCommandBackFrame,
                        eCommandRewind, eCommandReverse, eCommandCartoon, eCommandSketch})
        EXPECT_TRUE(runViewCommand(command)) << command;
    EXPECT_EQ(worldTimeline->input, 500);
}

TEST_F(ViewCommands, MenuStateWithTheNullRenderer)
{
    ASSERT_TRUE(setRenderer("none"));
    cRenderer* renderer = currentRenderer();
    ASSERT_NE(renderer, nullptr);

    // At the start Textured is the only checked item and Stop is greyed, because the world
    // timeline is not running.
    cViewMenuState state = viewMenuState(scene.get(), renderer);
    EXPECT_EQ(checked(state), std::vector<int>{eCommandTextured});
    EXPECT_EQ(greyed(state), std::vector<int>{eCommandStop});

    // Silhouette is run while the fill is None, where it is greyed and not shown checked; the bit
    // it sets shows up once Shaded restores the fill, since the later state lists Silhouette
    // checked without another Silhouette command.
    runViewCommand(eCommandFillNone);
    runViewCommand(eCommandSilhouette);
    runViewCommand(eCommandWireframe);
    runViewCommand(eCommandPlay);
    state = viewMenuState(scene.get(), renderer);
    EXPECT_EQ(checked(state), (std::vector<int>{eCommandFillNone, eCommandWireframe}));
    // After Play the greyed item moves from Stop to Play.
    EXPECT_EQ(greyed(state), (std::vector<int>{eCommandSilhouette, eCommandPlay}));

    runViewCommand(eCommandShaded);
    runViewCommand(eCommandSketch);
    state = viewMenuState(scene.get(), renderer);
    EXPECT_EQ(checked(state), (std::vector<int>{eCommandShaded, eCommandSilhouette,
                                                eCommandWireframe, eCommandSketch}));
    // Shaded replaced the fill, so Cartoon is not checked.
    EXPECT_TRUE(item(state, eCommandCartoon).checked == false);
}

// The null renderer answers every effect query with yes, and the OpenGL plug-in can draw every
// effect the menu asks about on llvmpipe: nothing is greyed but "Stop" (the world timeline is
// stopped) and, once the fill style is "None", "Silhouette".
TEST_F(ViewCommands, EveryStyleItemIsEnabledWithEachRenderer)
{
    // Plug-ins load only from the program's folders: the build folder is made one of them.
    addPluginFolder(std::filesystem::path(QELT_GL_PLUGIN).parent_path().string());
    // Both renderers must give the same state; Textured is run first in each pass so the FillNone
    // of the previous pass does not carry over.
    for (const char* driver : {"none", QELT_GL_PLUGIN})
    {
        ASSERT_TRUE(setRenderer(driver)) << driver;
        cRenderer* renderer = currentRenderer();
        ASSERT_NE(renderer, nullptr) << driver;
        runViewCommand(eCommandTextured);
        cViewMenuState state = viewMenuState(scene.get(), renderer);
        EXPECT_EQ(checked(state), std::vector<int>{eCommandTextured}) << driver;
        EXPECT_EQ(greyed(state), std::vector<int>{eCommandStop}) << driver;

        runViewCommand(eCommandFillNone);
        state = viewMenuState(scene.get(), renderer);
        EXPECT_EQ(checked(state), std::vector<int>{eCommandFillNone}) << driver;
        EXPECT_EQ(greyed(state), (std::vector<int>{eCommandSilhouette, eCommandStop})) << driver;
    }
    // Leaves the null renderer current after the loop.
    setRenderer("none");
}

// The menu description carries the states to its items, in the order of the menu resource.
TEST_F(ViewCommands, ContextMenuHoldsTheStyleItemsWithTheirStates)
{
    // Cartoon and Sketch set the two [x] marks in the expected line.
    runViewCommand(eCommandCartoon);
    runViewCommand(eCommandSketch);
    cViewMenuState state = viewMenuState(scene.get(), nullptr);
    // Greying is set by hand: only Pencil ends up greyed, which also clears Stop, and Stop is not
    // in this menu anyway.
    for (cViewMenuItem& entry : state)
        entry.greyed = entry.command == eCommandPencil;
    EXPECT_EQ(
        platform::popupMenuLine(viewContextMenu(state)),
        "Menu: -, Fill Style{Transparent, Shaded, Textured, Cartoon [x], Pencil (greyed), "
        "Background, None, -}, Edge Style{Silhouette, Wireframe, Sketch [x]}, -, Capture Image, Capture Video");
}

// With no renderer only Stop is greyed, even with fill None, unlike the null renderer which also
// greys Silhouette; with no scene Textured is still checked.
TEST_F(ViewCommands, MenuStateWithoutRendererOrScene)
{
    runViewCommand(eCommandFillNone);
    const cViewMenuState state = viewMenuState(scene.get(), nullptr);
    EXPECT_EQ(greyed(state), std::vector<int>{eCommandStop});
    const cViewMenuState empty = viewMenuState(nullptr, nullptr);
    EXPECT_EQ(checked(empty), std::vector<int>{eCommandTextured});
}

TEST_F(ViewCommands, QeltCameraTakesOnlyACameraOfTheScene)
{
    const cRef<cSegmentCamera> camera(new cSegmentCamera("Lobby"));
    world->addChild(camera.get());
    cLogCapture log;
    // The name matches regardless of case ("lobby" finds "Lobby"); the camera becomes the viewer
    // camera, is enabled, and nothing is logged.
    ASSERT_TRUE(shell()->executeText("scene.qeltcamera \"lobby\""));
    EXPECT_EQ(scene->viewerCamera(), camera.get());
    EXPECT_TRUE(camera->isEnabled());
    EXPECT_TRUE(log.texts().empty());

    // An unknown name, a segment that is not a camera, no argument, a number and two arguments
    // each log "expected <camera>", leave the camera unchanged, and still make executeText return
    // true.
    for (const char* line :
         {"scene.qeltcamera \"Nowhere\"", "scene.qeltcamera \"World\"", "scene.qeltcamera",
          "scene.qeltcamera 3", "scene.qeltcamera \"Lobby\", \"Lobby\""})
    {
        ASSERT_TRUE(shell()->executeText(line));
        EXPECT_EQ(scene->viewerCamera(), camera.get()) << line;
    }
    EXPECT_EQ(log.texts(), std::vector<std::string>(5, "expected <camera>"));
}

// With a navigation controller the named camera becomes the one the view draws from, while the
// camera the controller walks with stays the viewer camera.
TEST_F(ViewCommands, QeltCameraLooksFromTheCameraThroughTheController)
{
    // The walking camera hangs under its own body and Lobby under a separate balcony, so the
    // command has to find a camera outside the controller's chain.
    const cRef<cSegmentDummy> body(new cSegmentDummy("Nav-Body"));
    const cRef<cSegmentCamera> walking(new cSegmentCamera("Nav-Camera"));
    const cRef<cSegmentDummy> balcony(new cSegmentDummy("Balcony"));
    const cRef<cSegmentCamera> camera(new cSegmentCamera("Lobby"));
    world->addChild(body.get());
    body->addChild(walking.get());
    world->addChild(balcony.get());
    balcony->addChild(camera.get());
    const cRef<cController> controller(new cController("Nav-Controller"));
    controller->setCamera(walking.get());
    scene->setController(controller.get());
    scene->setViewerCamera(walking.get());
    ASSERT_EQ(scene->currentCamera(), walking.get());

    // The view now draws from Lobby while the viewer camera stays the walking one, and the
    // controller switches to look mode.
    ASSERT_TRUE(shell()->executeText("scene.qeltcamera \"Lobby\""));
    EXPECT_EQ(scene->currentCamera(), camera.get());
    EXPECT_EQ(scene->viewerCamera(), walking.get());
    EXPECT_EQ(controller->mode, eControllerLook);
    EXPECT_TRUE(camera->isEnabled());
    // The controller's references are dropped before TearDown dissolves the scene.
    controller->dropReferences();
}

TEST_F(ViewCommands, QeltLoadChecksItsArguments)
{
    cLogCapture log;
    // Each line executes, and in order they log a missing argument, a number given as the file, a
    // second argument that is not a string, and a file that does not exist.
    for (const char* line : {"scene.qeltload", "scene.qeltload 1", "scene.qeltload \"a\", 2",
                             "scene.qeltload \"/no/such/scene.qelt\", \"t\""})
        ASSERT_TRUE(shell()->executeText(line)) << line;
    EXPECT_EQ(log.texts(),
              (std::vector<std::string>{"expected <scenefile> [,<transform>]", "No scene",
                                        "No transformS", "Scene file not found"}));
}

} // namespace
} // namespace qelt::testing
