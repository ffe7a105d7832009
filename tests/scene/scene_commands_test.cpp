// The "scene" and "scene.action" shell groups: every command with good and bad arguments and its
// message, through command texts and through calls holding components as stored actions do.
#include "scene_fixture.h"

#include "../support/log_capture.h"
#include "../support/temp_folder.h"
#include "core/file_manager.h"
#include "scene/index.h"
#include "scene/timeline.h"
#include "shell/expression_function.h"
#include "shell/expression_holder.h"
#include "shell/shell.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

namespace qelt::testing
{
namespace
{

using Arguments = std::vector<cRef<cExpression>>;

// Wraps the component pointer itself, so a command receives a component value rather than text
// naming it; the error cases rely on this to tell a component apart from its name.
cRef<cExpression> component(cComponent* c)
{
    return cRef<cExpression>(new cExpressionRefHolder(c));
}
// Each of these helpers holds one plain value under the value type a command checks, so a case can
// pass, say, a real where text or a number is expected and see the usage message.
cRef<cExpression> real(float v)
{
    return cRef<cExpression>(new cExpressionHolder<float, eValueReal>(v));
}
cRef<cExpression> number(int32_t v)
{
    return cRef<cExpression>(new cExpressionHolder<int32_t, eValueNumber>(v));
}
cRef<cExpression> text(const char* v)
{
    return cRef<cExpression>(new cExpressionHolder<std::string, eValueString>(v));
}
cRef<cExpression> boolean(bool v)
{
    return cRef<cExpression>(new cExpressionHolder<bool, eValueBool>(v));
}
cRef<cExpression> matrix(const cMatrix4f& m)
{
    return cRef<cExpression>(new cExpressionHolder<cMatrix4f, eValueMatrix4>(m));
}

// The scene "S" has the world root World with one child, MeshSeg, showing the mesh Quad drawn with
// material cartoon; none is a second material and Clock a timeline whose name appears in error
// messages.
struct SceneCommands : ::testing::Test
{
    cRef<cScene> scene{new cScene("S")};
    cRef<cSegmentDummy> world{new cSegmentDummy("World")};
    cRef<cMaterial> cartoon = makeMaterial("cartoon", 37);
    cRef<cMaterial> none = makeMaterial("none", 0);
    cRef<cTriMesh> mesh = makeQuad("Quad", cartoon.get());
    cRef<cSegmentMesh> meshSegment{new cSegmentMesh("MeshSeg")};
    cRef<cTimeline> timeline{new cTimeline("Clock")};
    // Captures every logged text for the test; said() returns only the part not yet read.
    cLogCapture log;

    void SetUp() override
    {
        // World has exactly one child after setup; the load tests count on this to see whether a
        // subtree was added.
        scene->setWorldRoot(world.get());
        meshSegment->setMesh(mesh.get());
        world->addChild(meshSegment.get());
    }
    void TearDown() override
    {
        // The check is needed because NothingHappensWithoutACurrentScene dissolves and resets the
        // scene itself.
        if (scene)
            scene->dissolve();
    }

    // Runs a command text at once.
    void run(const char* line) { ASSERT_TRUE(shell()->executeText(line)) << line; }
    // Calls a command with argument values, as a stored action does.
    void call(const char* path, Arguments arguments)
    {
        // An ASSERT here only leaves call(), so the test goes on after a missing command but is
        // already marked failed.
        const cRef<cExpression> callee = shell()->findPath(path, nullptr);
        ASSERT_TRUE(callee) << path;
        // The function expression hands the argument values to the command as they are, with no
        // text parsing, so components, matrices and bools reach it the way a stored action passes
        // them.
        const cRef<cExpression> action(new cExpressionFunction(callee.get(), std::move(arguments)));
        action->execute();
    }
    // The texts logged since the last call.
    std::vector<std::string> said()
    {
        std::vector<std::string> texts = log.texts();
        // Copies the texts after the seen_ ones already returned and moves the mark to the end, so
        // each check sees only what the last steps printed; with nothing new the result is empty.
        std::vector<std::string> fresh(texts.begin() + seen_, texts.end());
        seen_ = texts.size();
        return fresh;
    }

  private:
    // Count of log texts already handed out by said().
    std::size_t seen_ = 0;
};

using Said = std::vector<std::string>;

// ---- registration -------------------------------------------------------------------------------

TEST_F(SceneCommands, GroupsAndCommandsAreRegisteredWithTheirHelp)
{
    // Help texts are compared exactly, spelling included, so changing a help string in the shell
    // breaks this table.
    const struct
    {
        const char* path;
        const char* help;
    } entries[] = {
        {"scene", "Scene Commands"},
        {"scene.action", "Scene Actions"},
        {"scene.action.script", "Call an arbirary script"},
        {"scene.action.teleport", "Jump viewer to camera or start position"},
        {"scene.transform", "Set transform of segement"},
        {"scene.savepos", "Saves camera position to a file"},
        {"scene.material", "Sets material for named mesh (or all meshes)"},
    };
    for (const auto& entry : entries)
    {
        cShellName* name = shell()->findShellName(entry.path);
        ASSERT_NE(name, nullptr) << entry.path;
        EXPECT_EQ(name->help(), entry.help);
    }
    // These commands are only checked for existence, not for their help.
    for (const char* command :
         {"startworld", "popup", "reverse", "enable", "start", "speed", "position", "soundplay",
          "soundstop", "moveabs", "movelocal", "moveworld"})
        EXPECT_TRUE(shell()->findPath(std::string("scene.action.") + command, nullptr)) << command;
    for (const char* command :
         {"load", "unload", "add", "new", "streamload", "streamsave", "transformPre",
          "transformPost", "segments", "styletoggle", "components", "world", "fieldset", "camera",
          "link", "loadpos", "visibility"})
        EXPECT_TRUE(shell()->findPath(std::string("scene.") + command, nullptr)) << command;
}

// ---- materials and styles -----------------------------------------------------------------------

TEST_F(SceneCommands, MaterialSetsAndRemovesTheSceneOverride)
{
    // The material name is matched without regard to case, since "cartoon" and "CARTOON" both pick
    // it, and the whole-scene form also sets the override on the mesh.
    run("scene.material \"cartoon\"");
    EXPECT_EQ(scene->overrideMaterial(), cartoon.get());
    EXPECT_EQ(mesh->overrideMaterial(), cartoon.get());
    run("scene.material \"CARTOON\"");
    EXPECT_EQ(scene->overrideMaterial(), cartoon.get());
    EXPECT_EQ(said(), Said{});

    // The reset word is case-sensitive, unlike material names: "DEFAULT" is refused with a message
    // and keeps the override, while "default" clears it.
    run("scene.material \"DEFAULT\"");
    EXPECT_EQ(said(), Said{"Unknown material \"DEFAULT\"\n"});
    EXPECT_EQ(scene->overrideMaterial(), cartoon.get());
    run("scene.material \"default\"");
    EXPECT_EQ(scene->overrideMaterial(), nullptr);
    EXPECT_EQ(said(), Said{});
}

// With a mesh as first argument only that mesh changes; the scene's override and its style stay as
// they were.
TEST_F(SceneCommands, MaterialOfOneMeshLeavesTheSceneAlone)
{
    scene->setStyle(eStyleFilled | eStyleSketch);
    call("scene.material", {component(meshSegment.get()), text("none")});
    EXPECT_EQ(mesh->overrideMaterial(), none.get());
    EXPECT_EQ(scene->overrideMaterial(), nullptr);
    EXPECT_EQ(scene->style(), eStyleFilled | eStyleSketch);
    // "quad" finds the mesh named "Quad", so mesh names are matched without regard to case too.
    run("scene.material \"quad\", \"default\"");
    EXPECT_EQ(mesh->overrideMaterial(), nullptr);
    EXPECT_EQ(said(), Said{});
}

// Each case prints exactly one message; the last two checks prove that no case changed the scene's
// or the mesh's override.
TEST_F(SceneCommands, MaterialArgumentErrors)
{
    const struct
    {
        const char* name;
        Arguments arguments;
        const char* message;
    } cases[] = {
        {"no arguments", {}, "Expected {<mesh>,} <style>"},
        {"three arguments", {text("a"), text("b"), text("c")}, "Expected {<mesh>,} <style>"},
        {"a number", {real(3)}, "Expected {<mesh>,} <style>"},
        {"unknown mesh", {text("Nope"), text("cartoon")}, "Could not find mesh 'Nope'"},
        {"not a mesh",
         {component(timeline.get()), text("cartoon")},
         "Component was not a mesh 'Clock'"},
        {"a dummy", {component(world.get()), text("cartoon")}, "Component was not a mesh 'World'"},
        {"material not text", {text("Quad"), real(1)}, "Expected {<mesh>,} <style>"},
    };
    // Each case is run through call() so non-text values such as a timeline component reach the
    // command.
    for (const auto& c : cases)
    {
        call("scene.material", c.arguments);
        EXPECT_EQ(said(), Said{c.message}) << c.name;
    }
    EXPECT_EQ(scene->overrideMaterial(), nullptr);
    EXPECT_EQ(mesh->overrideMaterial(), nullptr);
}

// The cases run in order, each from the style the previous one left: a number or a text of digits
// toggles those bits, so "6" undoes the first case, while words are case-sensitive and "Sketch"
// leaves the style alone.
TEST_F(SceneCommands, StyleToggleTakesWordsAndNumbers)
{
    const struct
    {
        const char* line;
        int32_t style;
    } cases[] = {
        {"scene.styletoggle 6", eStyleFilled | eStyleWireframe | eStyleSilhouette},
        {"scene.styletoggle \"6\"", eStyleFilled},
        {"scene.styletoggle \"Sketch\"", eStyleFilled},
        {"scene.styletoggle \"sketch\"", eStyleFilled | eStyleSketch},
        {"scene.styletoggle \"wireframe\"", eStyleFilled | eStyleSketch | eStyleWireframe},
        {"scene.styletoggle \"filled\"", eStyleSketch | eStyleWireframe},
        {"scene.styletoggle \"10\"", 0},
    };
    for (const auto& c : cases)
    {
        run(c.line);
        EXPECT_EQ(scene->style(), c.style) << c.line;
    }
    // With a component first, only that mesh's own style toggles, from 0 to silhouette; the scene
    // keeps the 0 the last case left.
    call("scene.styletoggle", {component(mesh.get()), text("silhouette")});
    EXPECT_EQ(mesh->style(), 0 ^ eStyleSilhouette);
    EXPECT_EQ(scene->style(), 0);
    EXPECT_EQ(said(), Said{});
}

// ---- the visibility index
// ------------------------------------------------------------------------

// Each short name switches the scene to its index, which the segments that were in the old one
// join at once; asking for the index the scene has keeps it. Without a name the command tells the
// index.
TEST_F(SceneCommands, VisibilitySwitchesTheIndexByItsShortName)
{
    const struct
    {
        const char* line;
        const char* type; // the scene's index type afterwards
        Said said;
    } cases[] = {
        {"scene.visibility", "Dummy", {"Visibility index: list\n"}},
        {"scene.visibility \"occlusion\"", "DPVS", {"Visibility index: occlusion\n"}},
        {"scene.visibility", "DPVS", {"Visibility index: occlusion\n"}},
        {"scene.visibility \"octree\"", "Octree", {"Visibility index: octree\n"}},
        {"scene.visibility \"list\"", "Dummy", {"Visibility index: list\n"}},
        {"scene.visibility \"occlusion\"", "DPVS", {"Visibility index: occlusion\n"}},
    };
    for (const auto& c : cases)
    {
        // Taken before the run so the check below can compare registration across the switch.
        const bool wasRegistered = meshSegment->indexEntry() != nullptr;
        run(c.line);
        EXPECT_EQ(said(), c.said) << c.line;
        ASSERT_NE(scene->visibilityIndex(), nullptr) << c.line;
        EXPECT_STREQ(scene->visibilityIndex()->getType().name(), c.type) << c.line;
        // A segment that was in the old index is in the new one at once, not a frame later.
        EXPECT_EQ(meshSegment->indexEntry() != nullptr, wasRegistered) << c.line;
        // The update registers the segment if it was not yet in any index, so from the second case
        // on the switch must carry an entry over.
        scene->update(10);
        ASSERT_NE(meshSegment->indexEntry(), nullptr) << c.line;
    }
    // The same name again keeps the index and the segment's entry in it.
    const cIndexVisibility* index = scene->visibilityIndex();
    const cIndexEntry* entry = meshSegment->indexEntry();
    run("scene.visibility \"occlusion\"");
    EXPECT_EQ(said(), Said{});
    EXPECT_EQ(scene->visibilityIndex(), index);
    EXPECT_EQ(meshSegment->indexEntry(), entry);
}

// Only the three short names in lower case are accepted exactly; anything else is reported with
// the text quoted and the index pointer stays the same, while non-text arguments get the usage
// message instead.
TEST_F(SceneCommands, VisibilityRefusesOtherNamesAndKeepsTheIndex)
{
    const cIndexVisibility* before = scene->visibilityIndex();
    const struct
    {
        const char* name;
        Arguments arguments;
        std::string message;
    } cases[] = {
        {"a capital",
         {text("Occlusion")},
         "Unknown visibility index \"Occlusion\" (list, octree or occlusion)"},
        {"the type's own name",
         {text("DPVS")},
         "Unknown visibility index \"DPVS\" (list, octree or occlusion)"},
        {"the full type name",
         {text("Component.Index.Visibility.Octree")},
         "Unknown visibility index \"Component.Index.Visibility.Octree\" (list, octree or "
         "occlusion)"},
        {"a space after",
         {text("octree ")},
         "Unknown visibility index \"octree \" (list, octree or occlusion)"},
        {"empty", {text("")}, "Unknown visibility index \"\" (list, octree or occlusion)"},
        {"a number", {number(2)}, "Expected [<index>] (list, octree or occlusion)"},
        {"a component", {component(world.get())}, "Expected [<index>] (list, octree or occlusion)"},
    };
    // Each case runs through call() so the number and component cases reach the command
    // unconverted.
    for (const auto& c : cases)
    {
        call("scene.visibility", c.arguments);
        EXPECT_EQ(said(), Said{c.message}) << c.name;
        EXPECT_EQ(scene->visibilityIndex(), before) << c.name;
    }
}

// ---- the world tree and fields ------------------------------------------------------------------

TEST_F(SceneCommands, SegmentsPrintsTheTreeDepthFirst)
{
    // Adds a third level so the output shows two more spaces of indent per depth after the root's
    // two.
    const cRef<cSegmentDummy> child(new cSegmentDummy("Child"));
    meshSegment->addChild(child.get());
    run("scene.segments");
    EXPECT_EQ(said(),
              (Said{"  [Component.Segment.Dummy] World\n", "    [Component.Segment.Mesh] MeshSeg\n",
                    "      [Component.Segment.Dummy] Child\n"}));
    // Without a world root the command prints nothing at all.
    scene->setWorldRoot(nullptr);
    run("scene.segments");
    EXPECT_EQ(said(), Said{});
}

TEST_F(SceneCommands, FieldSetAssignsByName)
{
    // Fields are set by their exact name, with the value's type matching the field: a number for
    // speed, a bool for freeRunning, whose effect is read through isEnabled().
    call("scene.fieldset", {component(timeline.get()), text("speed"), number(250)});
    EXPECT_EQ(timeline->speed, 250);
    call("scene.fieldset", {component(timeline.get()), text("freeRunning"), boolean(true)});
    EXPECT_TRUE(timeline->isEnabled());
    EXPECT_EQ(said(), Said{});

    // Field names are case-sensitive, so "Speed" is unknown and the value is not applied.
    call("scene.fieldset", {component(timeline.get()), text("Speed"), real(1)});
    EXPECT_EQ(said(), Said{"Unknown field 'Speed'"});
    // A missing value, a name instead of a component and a non-text field name all give the same
    // usage message.
    for (Arguments bad : {Arguments{component(timeline.get()), text("speed")},
                          Arguments{text("Clock"), text("speed"), real(1)},
                          Arguments{component(timeline.get()), real(2), real(1)}})
    {
        call("scene.fieldset", bad);
        EXPECT_EQ(said(), Said{"expected <component> <field> <value>"});
    }
    EXPECT_EQ(timeline->speed, 250);
}

// ---- commands kept for scripts ------------------------------------------------------------------

TEST_F(SceneCommands, ArgumentChecksOfTheCommandsWithoutEffect)
{
    // These commands only check their arguments here; messages are compared verbatim, and a null
    // message means the line must print nothing.
    const struct
    {
        const char* line;
        const char* message; // null: nothing is said
    } cases[] = {
        {"scene.unload \"x\"", nullptr},
        {"scene.unload 3", "No scene"},
        {"scene.add \"a\"", "expected <segment>, <scenefile> [,<transform>]"},
        {"scene.add 1, \"f\"", "No segment"},
        {"scene.add \"a\", 2", "No scene"},
        {"scene.add \"a\", \"f\", 3", "No transformS"},
        {"scene.add \"a\", \"f\", \"t\"", nullptr},
        {"scene.new", nullptr},
        {"scene.streamload", "Expected <filename>"},
        {"scene.streamsave \"f\"", nullptr},
        {"scene.transform \"a\"", "Expected <segment>, <transform>"},
        {"scene.transformPre 1, 2", "Expected <segment>, <transform>"},
        {"scene.camera", nullptr},
        {"scene.camera 5", "Expected <segment>"},
        {"scene.components 1, 2", nullptr},
        {"scene.link \"x\"", nullptr},
        {"scene.savepos", "Expected <filename>"},
        {"scene.loadpos 4", "Expected <filename>"},
    };
    // run() also asserts the text executed, so every line here must parse as a shell command.
    for (const auto& c : cases)
    {
        run(c.line);
        EXPECT_EQ(said(), c.message ? Said{c.message} : Said{}) << c.line;
    }
}

TEST_F(SceneCommands, SavePositionKeepsAnExistingFile)
{
    // The folder is removed at the end of the test, together with both files.
    const cTempFolder folder;
    const std::string kept = folder / "kept.txt";
    // The temporary stream is closed at the end of this statement, so the 18 bytes are on disk
    // before the command runs.
    std::ofstream(kept) << "stored action data";
    const std::string line = "scene.savepos \"" + kept + "\"";
    run(line.c_str());
    // 18 is the length of "stored action data", so the existing file was not overwritten.
    EXPECT_EQ(std::filesystem::file_size(kept), 18u);
    const std::string fresh = folder / "fresh.txt";
    run(("scene.savepos \"" + fresh + "\"").c_str());
    EXPECT_TRUE(std::filesystem::exists(fresh));
    EXPECT_EQ(said(), Said{});

    // The folders on this path do not exist, so both commands fail to open it and each prints the
    // message with the path.
    const std::string nowhere = folder / "no/such/folder/x";
    run(("scene.savepos \"" + nowhere + "\"").c_str());
    run(("scene.loadpos \"" + nowhere + "\"").c_str());
    EXPECT_EQ(said(), (Said{"Could not open file " + nowhere, "Could not open file " + nowhere}));
    // Loading a file that holds no position says nothing.
    run(("scene.loadpos \"" + kept + "\"").c_str());
    EXPECT_EQ(said(), Said{});
}

// ---- loading a segment file ---------------------------------------------------------------------

struct SceneLoad : SceneCommands
{
    // Each load test gets its own folder, removed with the fixture.
    cTempFolder folder;
    std::string save(const char* name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = folder / name;
        // Written in binary so the bytes reach the file unchanged.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    // The path is quoted so it reaches the command as one text argument.
    void load(const std::string& path) { run(("scene.load \"" + path + "\"").c_str()); }
};

TEST_F(SceneLoad, ASegmentFileHangsUnderTheWorldRoot)
{
    std::vector<uint8_t> bytes;
    {
        // The source tree lives only in this block, so the segments found later can only come from
        // the file.
        const cRef<cSegmentDummy> part(new cSegmentDummy("Part"));
        part->addChild(cRef<cSegmentDummy>(new cSegmentDummy("Inner")).get());
        bytes = writeStream(part.get());
        part->dropReferences();
    }
    load(save("part.csx", bytes));
    EXPECT_EQ(said(), Said{});
    // The loaded Part is appended after MeshSeg as the world's second child and keeps its own
    // child.
    ASSERT_EQ(world->children().size(), 2u);
    EXPECT_EQ(world->children()[1]->name(), "Part");
    EXPECT_EQ(world->children()[1]->children().size(), 1u);
    // Inner is found by name through the scene, so the loaded subtree is reachable from the world
    // root.
    cSegment* inner = scene->findSegment("Inner");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->parent(), world->children()[1].get()) << "the loaded subtree keeps its links";
    EXPECT_EQ(world->children()[1]->parent(), world.get());
    EXPECT_EQ(currentScene(), scene.get());
}

// Every failure must leave the scene current and the world with only MeshSeg.
TEST_F(SceneLoad, FailuresAreReportedAndChangeNothing)
{
    std::vector<uint8_t> segmentBytes;
    std::vector<uint8_t> sceneBytes;
    {
        const cRef<cSegmentDummy> part(new cSegmentDummy("Part"));
        segmentBytes = writeStream(part.get());
        const cRef<cScene> other(new cScene("Other"));
        sceneBytes = writeStream(other.get());
        // The second scene is dissolved so only its bytes are left.
        other->dissolve();
    }
    // Made current so the checks can show that no failed load changes the current scene.
    scene->makeCurrent();
    // Cutting the last 3 bytes makes a file that opens but cannot be read to the end.
    const std::string truncated =
        save("cut.csx", std::vector<uint8_t>(segmentBytes.begin(), segmentBytes.end() - 3));
    const std::string holdsScene = save("scene.csx", sceneBytes);
    const struct
    {
        std::string line;
        const char* message;
    } cases[] = {
        {"scene.load", "expected <scenefile> [,<transform>]"},
        {"scene.load 1", "No scene"},
        {"scene.load \"" + truncated + "\", 2", "No transformS"},
        {"scene.load \"" + (folder / "missing.csx") + "\"", "Cannot open file"},
        {"scene.load \"" + truncated + "\"", "Could not load file"},
        {"scene.load \"" + holdsScene + "\"", "Could not load file"},
    };
    for (const auto& c : cases)
    {
        run(c.line.c_str());
        // The stream may say why it gave up before the command reports.
        const Said lines = said();
        // Only the last line is compared, because the stream may log its own reason first.
        ASSERT_FALSE(lines.empty()) << c.line;
        EXPECT_EQ(lines.back(), c.message) << c.line;
        EXPECT_EQ(currentScene(), scene.get()) << c.line;
        EXPECT_EQ(world->children().size(), 1u) << c.line;
    }
}

// ---- actions ------------------------------------------------------------------------------------

TEST_F(SceneCommands, TimelineActions)
{
    // Traced: a speed of -500 with factor 2 gives -2000, and a factor too big for int32 clamps to
    // INT32_MAX or INT32_MIN instead of overflowing.
    timeline->speed = -500;
    call("scene.action.speed", {component(timeline.get()), real(2)});
    EXPECT_EQ(timeline->speed, -2000);
    timeline->speed = 1;
    call("scene.action.speed", {component(timeline.get()), real(1e12f)});
    EXPECT_EQ(timeline->speed, INT32_MAX);
    call("scene.action.speed", {component(timeline.get()), real(-1e12f)});
    EXPECT_EQ(timeline->speed, INT32_MIN);
    // Reversing INT32_MIN gives INT32_MAX rather than the overflow plain negation would cause.
    call("scene.action.reverse", {component(timeline.get())});
    EXPECT_EQ(timeline->speed, INT32_MAX);

    timeline->speed = 1000;
    // The position is in seconds: 1.5 becomes an input of 1500, the timeline is enabled, and the
    // output stays 0 until it updates.
    call("scene.action.position", {component(timeline.get()), real(1.5f)});
    EXPECT_EQ(timeline->input, 1500);
    EXPECT_TRUE(timeline->isEnabled());
    EXPECT_EQ(timeline->output(), 0);
    timeline->update({7, 0}, nullptr);
    // After these two updates the output reads 1501, one past the set position.
    timeline->update({8, 1}, nullptr);
    EXPECT_EQ(timeline->output(), 1501);

    timeline->setEnabled(false);
    // start sets the input back to 0 and enables the timeline even though it was disabled.
    call("scene.action.start", {component(timeline.get())});
    EXPECT_EQ(timeline->input, 0);
    EXPECT_TRUE(timeline->isEnabled());
    call("scene.action.enable", {component(timeline.get()), boolean(false)});
    EXPECT_FALSE(timeline->isEnabled());
    const bool wasEnabled = world->isEnabled();
    // The text "toggle" flips a segment's enabled state whatever it was.
    call("scene.action.enable", {component(world.get()), text("toggle")});
    EXPECT_NE(world->isEnabled(), wasEnabled);
    EXPECT_EQ(said(), Said{});
}

TEST_F(SceneCommands, ActionArgumentErrors)
{
    // NaN and infinity must be refused as speed and position, not stored.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    timeline->speed = 700;
    timeline->input = 5;
    // These messages end in a newline, unlike the material and field messages; the checks after
    // the loop prove that no case touched speed or input.
    const struct
    {
        const char* name;
        const char* path;
        Arguments arguments;
        const char* message;
    } cases[] = {
        {"start a segment",
         "scene.action.start",
         {component(world.get())},
         "Expected <Timeline>\n"},
        {"start nothing", "scene.action.start", {}, "Expected <Timeline>\n"},
        {"reverse a name", "scene.action.reverse", {text("Clock")}, "Expected <Timeline>\n"},
        {"speed NaN",
         "scene.action.speed",
         {component(timeline.get()), real(nan)},
         "Expected <timeline>, <speed>\n"},
        {"speed text",
         "scene.action.speed",
         {component(timeline.get()), text("2")},
         "Expected <timeline>, <speed>\n"},
        {"position infinite",
         "scene.action.position",
         {component(timeline.get()), real(inf)},
         "Expected <Timeline>, <position>\n"},
        {"position of a segment",
         "scene.action.position",
         {component(world.get()), real(1)},
         "Expected <Timeline>, <position>\n"},
        {"enable without bool",
         "scene.action.enable",
         {component(timeline.get())},
         "Expected <component>, <bool>\n"},
        {"enable a name",
         "scene.action.enable",
         {text("Clock"), boolean(true)},
         "Expected <component>, <bool>\n"},
        {"soundplay a segment",
         "scene.action.soundplay",
         {component(world.get())},
         "Component was not an emitter\n"},
        {"soundstop nothing", "scene.action.soundstop", {}, "Expected <component>\n"},
        {"moveabs without matrix",
         "scene.action.moveabs",
         {component(world.get()), real(1)},
         "Expected <segment>,<transform>\n"},
        {"movelocal a timeline",
         "scene.action.movelocal",
         {component(timeline.get()), matrix(cMatrix4f::identity())},
         "Expected <segment>,<transform>\n"},
        {"script a number", "scene.action.script", {real(1)}, "Expected <string>\n"},
        {"teleport without controller",
         "scene.action.teleport",
         {component(world.get()), component(world.get())},
         "Expected <camera>,<target>\n"},
    };
    // call() is used so that components, matrices and non-finite reals reach each action
    // unconverted.
    for (const auto& c : cases)
    {
        call(c.path, c.arguments);
        EXPECT_EQ(said(), Said{c.message}) << c.name;
    }
    EXPECT_EQ(timeline->speed, 700);
    EXPECT_EQ(timeline->input, 5);
}

TEST_F(SceneCommands, MoveActionsSetTheLocalTransform)
{
    const cMatrix4f right = translationMatrix({1, 0, 0});
    const cMatrix4f up = translationMatrix({0, 2, 0});
    // World is moved to z = 5 and updated so the parent's transform is known when moveworld works
    // it out.
    world->setTransform(translationMatrix({0, 0, 5}));
    scene->update(10);
    // moveabs replaces the local transform and marks it as changed locally.
    call("scene.action.moveabs", {component(meshSegment.get()), matrix(right)});
    EXPECT_EQ(meshSegment->transform(), right);
    EXPECT_TRUE(meshSegment->hasFlag(eSegmentLocalChanged));
    // movelocal composes with the local transform: (1, 0, 0) and (0, 2, 0) give (1, 2, 0).
    call("scene.action.movelocal", {component(meshSegment.get()), matrix(up)});
    EXPECT_EQ(translationOf(meshSegment->transform()), (cVector3f{1, 2, 0}));
    call("scene.action.moveworld", {component(meshSegment.get()), matrix(up)});
    // World (M x local) = (1, 4, 0); under the parent's (0, 0, 5) the local part is (1, 4, -5).
    EXPECT_EQ(translationOf(meshSegment->transform()), (cVector3f{1, 4, -5}));
    EXPECT_EQ(said(), Said{});
}

TEST_F(SceneCommands, StartWorldAndScript)
{
    // With free running off, startworld sets the input to 0 and the timeline ends disabled, even
    // though it was enabled before.
    timeline->setFreeRunning(false);
    timeline->setEnabled(true);
    timeline->input = 400;
    run("scene.action.startworld");
    EXPECT_EQ(timeline->input, 0);
    EXPECT_FALSE(timeline->isEnabled());
    // The script text runs as a command line, here toggling sketch onto the filled style.
    call("scene.action.script", {text("scene.styletoggle \"sketch\"")});
    EXPECT_EQ(scene->style(), eStyleFilled | eStyleSketch);
    EXPECT_EQ(said(), Said{});
}

TEST_F(SceneCommands, NothingHappensWithoutACurrentScene)
{
    // The scene is dissolved and every reference to it and its tree dropped, so no scene is
    // current.
    scene->dissolve();
    world.reset();
    meshSegment.reset();
    mesh.reset();
    scene.reset();
    ASSERT_EQ(currentScene(), nullptr);
    // Each command below must neither act nor print; speed staying 300 and the timeline still
    // disabled prove the actions did nothing.
    timeline->speed = 300;
    call("scene.action.speed", {component(timeline.get()), real(2)});
    call("scene.action.start", {component(timeline.get())});
    call("scene.action.reverse", {component(timeline.get())});
    run("scene.material \"cartoon\"");
    run("scene.styletoggle 2");
    run("scene.segments");
    run("scene.action.startworld");
    EXPECT_EQ(timeline->speed, 300);
    EXPECT_FALSE(timeline->isEnabled());
    EXPECT_EQ(said(), Said{});
}

} // namespace
} // namespace qelt::testing
