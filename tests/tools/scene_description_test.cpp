// Scene descriptions: parsing good and bad text, every described feature arriving in the built
// scene as the engine reads it back, the built actions doing what they say, and the tool's errors.
#include "core/archive.h"
#include "core/file_memory.h"
#include "core/stream_load.h"
#include "index/index_visibility_dummy.h"
#include "render/load_image.h"
#include "scene/animator.h"
#include "scene/material.h"
#include "scene/scene.h"
#include "scene/index.h"
#include "scene/scene_loader.h"
#include "scene/segment_emitter.h"
#include "scene/segment_mesh.h"
#include "scene/segment_pick.h"
#include "scene/segment_reverb.h"
#include "scene/segment_trigger.h"
#include "scene/timeline.h"
#include "scene/tri_mesh.h"
#include "scene/ui_skin.h"
#include "shell/expression_function.h"
#include "shell/shell.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"
#include "tools/pack_writer.h"
#include "tools/scene_builder/large_scene_obj.h"
#include "tools/scene_builder/scene_build.h"
#include "tools/scene_builder/scene_description.h"
#include "tools/scene_builder/texture_synthesis.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace qelt
{
namespace
{

using testing::cTempFolder;

// Evaluated during static initialisation, before any test runs, so cIndexVisibilityDummy's type
// object is obtained at least once; nothing reads the variable, and [[maybe_unused]] keeps that
// from drawing a warning.
[[maybe_unused]] const cComponentType& visibilityIndexType = cIndexVisibilityDummy::staticType();

// ---- parsing ------------------------------------------------------------------------------------

bool parse(const std::string& text, builder::cSceneDescription& out, std::string& error)
{
    // The file name is fixed as "demo.toml", which is why every expected parse error below begins
    // with "demo.toml:". The result is the parser's success flag, and error is only checked when
    // it is false.
    return builder::parseSceneDescription(text, "demo.toml", out, error);
}

// One description of a small scene using every kind of entry; the tests vary it with edits.
// It names the files DescribedScene writes.
const std::string& baseDescription()
{
    // Built once on the first call and returned by reference, so callers copy it before editing.
    // The raw string opens with a line break, so the text's first line is empty and [view] is its
    // second line. edited() relies on the lines "[view]\n", "length = 2\n", "panel = [0, 20, 63,
    // 31]\n", "rect = [20, 22, 29, 29]\n" and "at = 0.5\n", so changes here must keep them.
    static const std::string text = R"(
[view]
width = 640
height = 480
play_on_start = false

[[model]]
file = "thing.obj"
name = "Thing"
position = [10, 0, 0]

[[timeline]]
name = "Swing"
segment = "Thing"
length = 2
  [[timeline.key]]
  time = 0
  [[timeline.key]]
  time = 2
  rotation = [0, 0, 90]
  [[timeline.command]]
  time = 1
  run = "scene.action.soundplay Beep"

[[trigger]]
name = "Gate"
box = [-1, -1, 0, 1, 1, 2]
enter = "scene.action.start Swing"
leave = "scene.action.reverse Swing"

[[pick]]
name = "PanelPick"
segment = "Panel"
click = 'scene.styletoggle "wireframe"'

[[sound]]
name = "Beep"
file = "beep.wav"
position = [1, 2, 3]
volume = 0.25
loop = true
play = true

[[reverb]]
name = "Hall"
box = [-2, -3, 0, 2, 3, 4]
decay = 4
level = 0.9

[[video]]
material = "tv"
file = "clip.avi"

[skin]
size = [64, 32]
normal = "normal.tga"
hover = "hover.tga"
panel = [0, 20, 63, 31]
  [[skin.button]]
  kind = "stop"
  rect = [2, 22, 11, 29]
  [[skin.button]]
  kind = "cartoon"
  rect = [20, 22, 29, 29]

[[overlay]]
picture = "logo.tga"
at = 0.5
)";
    return text;
}

// The text with insertion placed right after the first occurrence of anchor, which must be there.
std::string edited(std::string text, const std::string& anchor, const std::string& insertion)
{
    // Only the first occurrence counts, and the insertion lands inside whatever table the anchor
    // belongs to. If the anchor is absent, EXPECT_NE records a failure but does not stop the test,
    // and the text comes back unchanged.
    const std::size_t at = text.find(anchor);
    EXPECT_NE(at, std::string::npos) << "no anchor " << anchor;
    if (at != std::string::npos)
        text.insert(at + anchor.size(), insertion);
    return text;
}

TEST(SceneDescription, ReadsEveryKindOfEntry)
{
    std::string text = baseDescription();
    // Inserted right after the header, so the key belongs to [view] and not to the table that
    // follows.
    text = edited(text, "[view]\n", "fullscreen = true\n");
    // Placed after length and before the first [[timeline.key]], so speed and loop belong to the
    // timeline itself rather than to a key.
    text = edited(text, "length = 2\n", "speed = 2\nloop = true\n");
    text = edited(text, "panel = [0, 20, 63, 31]\n", "idmap = \"ids.png\"\n");
    // Appends a third [[skin.button]] after the cartoon button's rect, so it becomes buttons[2],
    // the one checked for its targets below.
    text = edited(text, "rect = [20, 22, 29, 29]\n",
                  "  [[skin.button]]\n  kind = \"switch\"\n  rect = [30, 22, 39, 29]\n"
                  "  target = \"A\"\n  second_target = \"B\"\n");
    text = edited(text, "at = 0.5\n", "close_on_key = false\n");
    // Appended after the [[overlay]] entry, so each line here opens its own table. The second
    // [[model]] follows Thing in text order and becomes models[1].
    text += "[start]\nposition = [1, -2, 0.5]\nheading = 90\n"
            "[[model]]\nfile = \"door.obj\"\nname = \"Door\"\nposition = [-0.5, -5, 0]\n"
            "rotation = [0, 0, 30]\nscale = 2\n";
    builder::cSceneDescription d;
    std::string error;
    ASSERT_TRUE(parse(text, d, error)) << error;
    EXPECT_EQ(d.width, 640);
    EXPECT_EQ(d.height, 480);
    EXPECT_TRUE(d.fullscreen);
    EXPECT_FALSE(d.playOnStart);
    // start is filled only when a [start] table is present, so this assert guards the dereferences
    // that follow.
    ASSERT_TRUE(d.start);
    EXPECT_EQ(d.start->position, (cVector3f{1, -2, 0.5f}));
    EXPECT_EQ(d.start->heading, 90);
    ASSERT_EQ(d.models.size(), 2u);
    EXPECT_EQ(d.models[0].name, "Thing");
    EXPECT_EQ(d.models[0].position, (cVector3f{10, 0, 0}));
    EXPECT_EQ(d.models[1].name, "Door");
    EXPECT_EQ(d.models[1].rotation, (cVector3f{0, 0, 30}));
    EXPECT_EQ(d.models[1].scale, 2);
    ASSERT_EQ(d.timelines.size(), 1u);
    const builder::cTimelineDescription& t = d.timelines[0];
    EXPECT_EQ(t.segment, "Thing");
    EXPECT_FLOAT_EQ(t.length, 2);
    EXPECT_FLOAT_EQ(t.speed, 2);
    EXPECT_TRUE(t.loop);
    // autostart is never written in this text, so this checks the value it has when left unset.
    EXPECT_FALSE(t.autostart);
    ASSERT_EQ(t.keys.size(), 2u);
    // The first key gives only a time, so neither its position nor its rotation is set.
    EXPECT_FALSE(t.keys[0].position);
    EXPECT_FALSE(t.keys[0].rotation);
    EXPECT_EQ(t.keys[1].rotation, (cVector3f{0, 0, 90}));
    ASSERT_EQ(t.commands.size(), 1u);
    EXPECT_EQ(t.commands[0].command, "scene.action.soundplay Beep");
    ASSERT_EQ(d.triggers.size(), 1u);
    ASSERT_TRUE(d.triggers[0].box);
    // The box is x0, y0, z0, x1, y1, z1, the order the inverted-box error names. Index 4 is y1,
    // which is 1 in [-1, -1, 0, 1, 1, 2].
    EXPECT_EQ((*d.triggers[0].box)[4], 1);
    EXPECT_EQ(d.triggers[0].offCommand, "scene.action.reverse Swing");
    ASSERT_EQ(d.picks.size(), 1u);
    // The click command is a single-quoted TOML literal, so the inner double quotes arrive as
    // plain characters with no escaping.
    EXPECT_EQ(d.picks[0].onCommand, "scene.styletoggle \"wireframe\"");
    ASSERT_EQ(d.sounds.size(), 1u);
    EXPECT_TRUE(d.sounds[0].loop && d.sounds[0].play);
    ASSERT_EQ(d.reverbs.size(), 1u);
    EXPECT_EQ(d.reverbs[0].box, (std::array<float, 6>{-2, -3, 0, 2, 3, 4}));
    EXPECT_EQ(d.reverbs[0].decay, 4.0f);
    EXPECT_EQ(d.reverbs[0].level, 0.9f);
    EXPECT_EQ(d.reverbs[0].delay, 20.0f); // not given: the default
    EXPECT_EQ(d.videos[0].file, "clip.avi");
    ASSERT_TRUE(d.skin);
    EXPECT_EQ(d.skin->width, 64);
    // No active picture is named in [skin], so the slot stays an empty text.
    EXPECT_EQ(d.skin->active, "");
    EXPECT_EQ(d.skin->idMap, "ids.png");
    // Three buttons: stop and cartoon from the base text, plus the switch inserted above.
    ASSERT_EQ(d.skin->buttons.size(), 3u);
    EXPECT_EQ(d.skin->buttons[2].secondTarget, "B");
    EXPECT_EQ(d.skin->buttons[2].rect, (std::array<int32_t, 4>{30, 22, 39, 29}));
    ASSERT_EQ(d.overlays.size(), 1u);
    EXPECT_FALSE(d.overlays[0].closeOnKey);
}

TEST(SceneDescription, RefusesBadTextWithTheFileLineAndKey)
{
    const std::string model = "[[model]]\nfile = \"m.obj\"\n";
    const struct
    {
        const char* name;
        std::string text;
        std::string error; // the whole line, or its beginning when it ends in "..."
    } cases[] = {
        {"a text for a number", model + "[[timeline]]\nname = \"T\"\nspeed = \"fast\"\n",
         "demo.toml:5: key 'timeline.speed': expected a number"},
        {"a number out of range", model + "[[timeline]]\nname = \"T\"\nlength = 0\n",
         "demo.toml:5: key 'timeline.length': expected a number from 0.001 to 2e+06"},
        {"not a finite number", model + "[[sound]]\nname = \"S\"\nfile = \"s.wav\"\nvolume = nan\n",
         "demo.toml:6: key 'sound.volume': expected a number from 0 to 1"},
        {"an unknown key", "[view]\nwidht = 640\n" + model,
         "demo.toml:2: key 'view.widht': unknown key"},
        {"an unknown table", model + "[lights]\nsun = true\n",
         "demo.toml:3: key 'lights': unknown key"},
        {"a quoted key with a line break", model + "\"a\\nb\" = 1\n",
         "demo.toml:3: key 'model.a?b': unknown key"},
        {"a missing key", "[[model]]\nname = \"x\"\n", "demo.toml:1: key 'model.file': missing"},
        {"an empty name", model + "[[trigger]]\nname = \"\"\nbox = [0,0,0,1,1,1]\n",
         "demo.toml:4: key 'trigger.name': may not be empty"},
        {"a window too small", "[view]\nwidth = 10\n" + model,
         "demo.toml:2: key 'view.width': expected an integer from 64 to 16384"},
        {"a text for a bool", "[view]\nfullscreen = \"yes\"\n" + model,
         "demo.toml:2: key 'view.fullscreen': expected true or false"},
        {"a short vector", "[[model]]\nfile = \"m.obj\"\nposition = [1, 2]\n",
         "demo.toml:3: key 'model.position': expected an array of 3 numbers"},
        {"a reverb without its box", model + "[[reverb]]\nname = \"R\"\n",
         "demo.toml:3: key 'reverb.box': missing"},
        {"a reverb decay beyond 10",
         model + "[[reverb]]\nname = \"R\"\nbox = [0,0,0,1,1,1]\ndecay = 12\n",
         "demo.toml:6: key 'reverb.decay': expected a number from 0 to 10"},
        {"an inverted reverb box", model + "[[reverb]]\nname = \"R\"\nbox = [0,0,2,1,1,1]\n",
         "demo.toml:5: key 'reverb.box': expected x0, y0, z0 no greater than x1, y1, z1"},
        {"an inverted box", model + "[[trigger]]\nname = \"Z\"\nbox = [1,0,0,0,1,1]\n",
         "demo.toml:5: key 'trigger.box': expected x0, y0, z0 no greater than x1, y1, z1"},
        {"a zone with a box and a segment",
         model + "[[pick]]\nname = \"P\"\nsegment = \"S\"\nbox = [0,0,0,1,1,1]\n",
         "demo.toml:3: key 'pick.segment': give either a segment or a box"},
        {"keys without a segment",
         model + "[[timeline]]\nname = \"T\"\n[[timeline.key]]\ntime = 1\n",
         "demo.toml:3: key 'timeline.segment': missing (the keys animate a segment)"},
        {"a button outside the skin",
         model + "[skin]\nsize = [100, 50]\nnormal = \"n.tga\"\n[[skin.button]]\nkind = \"play\"\n"
                 "rect = [0, 40, 10, 50]\n",
         "demo.toml:8: key 'skin.button.rect': expected x0, y0, x1, y1 inside the skin's size"},
        {"a skin without its size", model + "[skin]\nnormal = \"n.tga\"\n",
         "demo.toml:3: key 'skin.size': missing"},
        {"a table given as a value", "model = 3\n",
         "demo.toml:1: key 'model': expected a list of tables ([[model]])"},
        {"no model", "[view]\nwidth = 640\n", "demo.toml: no [[model]] given"},
        {"a syntax error", model + "[[timeline]\n", "demo.toml:3: ..."},
        {"a zero byte in a text", std::string("[[model]]\nfile = \"m\\u0000.obj\"\n"),
         "demo.toml:2: key 'model.file': the text holds a zero byte"},
    };
    // Each case starts from a fresh description, so nothing is carried over from an earlier
    // refused text.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        builder::cSceneDescription d;
        // A marker width that none of the cases would write, so the last check can tell whether a
        // refused parse wrote into d.
        d.width = 333;
        std::string error;
        EXPECT_FALSE(parse(c.text, d, error));
        // For the syntax error only "demo.toml:3: " is fixed; the rest of that message is not
        // pinned down here, so only the part before "..." is compared.
        if (c.error.ends_with("..."))
            EXPECT_EQ(error.substr(0, c.error.size() - 3), c.error.substr(0, c.error.size() - 3))
                << error;
        else
            EXPECT_EQ(error, c.error);
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
        EXPECT_EQ(d.width, 333) << "a refused description leaves the output alone";
    }
}

// The visibility index is named by its short name only; anything else names the key and the names.
TEST(SceneDescription, VisibilityTakesTheIndexNames)
{
    const std::string model = "[[model]]\nfile = \"m.obj\"\n";
    // The key sits on the text's second line, after "[view]", so every refusal reports ":2:".
    const std::string refused =
        "demo.toml:2: key 'view.visibility': expected list, octree or occlusion";
    const struct
    {
        const char* name;
        const char* value; // as written after "visibility = "
        std::string visibility;
        std::string error; // empty: accepted
    } cases[] = {
        {"the list", "\"list\"", "list", ""},
        {"the octree", "\"octree\"", "octree", ""},
        {"occlusion", "\"occlusion\"", "occlusion", ""},
        {"a capital", "\"Occlusion\"", "", refused},
        {"the type's name", "\"DPVS\"", "", refused},
        {"empty", "\"\"", "", refused},
        {"a number", "2", "", "demo.toml:2: key 'view.visibility': expected a string"},
        {"a bool", "true", "", "demo.toml:2: key 'view.visibility': expected a string"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        builder::cSceneDescription d;
        std::string error;
        const bool read =
            parse("[view]\nvisibility = " + std::string(c.value) + "\n" + model, d, error);
        // A case must be accepted exactly when it expects no error; string values are checked
        // against the names, and non-string values fail earlier with "expected a string".
        EXPECT_EQ(read, c.error.empty());
        EXPECT_EQ(error, c.error);
        // On refusal the field keeps its freshly constructed value, the empty text.
        EXPECT_EQ(d.visibility, c.visibility);
    }
    builder::cSceneDescription d;
    std::string error;
    ASSERT_TRUE(parse(model, d, error)) << error;
    EXPECT_EQ(d.visibility, "") << "not given: the builder chooses";
}

// ---- building -----------------------------------------------------------------------------------

// An archive opened as the viewer opens it, with its scene read back and made current.
struct cReadBack
{
    // Holds the whole archive for the read-back's life. Index entries are offsets into these
    // bytes, and the demo tests load pictures straight from archive.data() plus an entry's offset.
    std::vector<uint8_t> archive;
    // Filled by readBack from the archive bytes; has() and the tests look files up in it by name.
    cArchiveIndex index;
    // A separate copy of core.dat's bytes, which the header and scene are read from.
    std::vector<uint8_t> core;
    cSceneFileHeader header;
    cRef<cScene> scene;

    // Dissolves the scene when the read-back goes away; a failed read leaves scene empty, and the
    // destructor then does nothing.
    ~cReadBack()
    {
        if (scene)
            scene->dissolve();
    }
    // True when the archive holds a file under exactly that name, such as "beep.wav".
    bool has(const std::string& name) const { return index.find(name) != nullptr; }
    // Gives null both when no segment has the name and when it has another type, so the tests'
    // ASSERT_NE covers both cases. scene must have been read.
    template <class T> T* segment(const std::string& name) const
    {
        return dynamic_cast<T*>(scene->findSegment(name));
    }
};

// Returns null after recording a failure when core.dat is absent or the scene cannot be read. A
// failed index build or header read is only an EXPECT, so reading goes on. The archive is taken by
// value so callers can move it in.
std::unique_ptr<cReadBack> readBack(std::vector<uint8_t> archive)
{
    auto read = std::make_unique<cReadBack>();
    read->archive = std::move(archive);
    std::string error;
    // Wraps read->archive, which now owns the bytes, rather than the moved-from parameter.
    cFileMemory file(read->archive.data(), read->archive.size());
    EXPECT_TRUE(read->index.build(file, nullptr, &error)) << error;
    const cArchiveIndex::Entry* core = read->index.find("core.dat");
    if (core == nullptr)
    {
        ADD_FAILURE() << "no core.dat";
        return nullptr;
    }
    // Copies exactly size bytes starting at the entry's offset; core.dat is located only through
    // the index.
    read->core.assign(read->archive.begin() + core->offset,
                      read->archive.begin() + core->offset + core->size);
    cFileMemory coreFile(read->core.data(), read->core.size());
    cStreamLoad reader(coreFile);
    // The header is read first, and the same reader then continues with the scene, so the two
    // calls must stay in this order.
    EXPECT_TRUE(readSceneHeader(reader, read->header, error)) << error;
    read->scene = readScene(reader, error);
    if (!read->scene)
    {
        ADD_FAILURE() << error;
        return nullptr;
    }
    read->scene->makeCurrent(); // handed over, as the viewer does
    read->scene->makeCurrent();
    return read;
}

// The shell command a stored action calls, and its arguments.
std::string commandOf(cExpression* action)
{
    // Only a function-call expression has a callee. Anything else yields a marker text, which then
    // fails the caller's string comparison with a readable value.
    auto* call = dynamic_cast<cExpressionFunction*>(action);
    if (call == nullptr)
        return "(not a call)";
    // Returns the dotted path only, for example "scene.action.start" for the gate's enter action;
    // arguments are read with componentArgument.
    auto* name = dynamic_cast<cShellName*>(call->callee());
    return name ? name->fullPath() : "(no command)";
}

cComponent* componentArgument(cExpression* action, size_t index)
{
    // Null when the action is not a call, when index is past its last argument, or when that
    // argument yields no component. For "scene.action.start Swing", argument 0 is the Swing
    // timeline.
    auto* call = dynamic_cast<cExpressionFunction*>(action);
    cComponent* component = nullptr;
    if (call == nullptr || index >= call->arguments().size() ||
        !call->arguments()[index]->getComponent(component))
        return nullptr;
    return component;
}

// A folder with a small model (a box named Panel and a quad named Screen with material "tv"), a
// sound, a video, two skin pictures and an overlay picture, and the description of them.
struct DescribedScene : ::testing::Test
{
    // Each test gets a fresh temporary folder, so files written by one test never reach another.
    cTempFolder folder;

    void SetUp() override
    {
        // Panel is a unit cube with eight vertices and six quads. Screen is a quad with texture
        // coordinates and material tv; its vertices are numbered 9 to 12 because OBJ indices
        // continue across objects.
        std::ofstream(folder / "thing.obj")
            << "mtllib thing.mtl\n"
               "o Panel\nusemtl wood\n"
               "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
               "f 1 2 3 4\nf 5 8 7 6\nf 1 5 6 2\nf 2 6 7 3\nf 3 7 8 4\nf 4 8 5 1\n"
               "o Screen\nusemtl tv\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
               "v 2 0 0\nv 3 0 0\nv 3 1 0\nv 2 1 0\nf 9/1 10/2 11/3 12/4\n";
        // Defines both materials the model uses; "tv" is the one the [[video]] entry binds to
        // clip.avi.
        std::ofstream(folder / "thing.mtl") << "newmtl wood\nKd 0.5 0.3 0.1\nnewmtl tv\nKd 1 1 1\n";
        // Not a valid wave file; a successful build with it shows the builder does not check the
        // sound's content.
        std::ofstream(folder / "beep.wav") << "RIFF-not-checked-by-the-builder";
        std::ofstream(folder / "clip.avi") << "RIFF-not-checked-by-the-builder";
        // Opaque white, 64 by 32 pixels at 4 bytes each, which is 8192 bytes. The size matches the
        // skin's size = [64, 32], and the overlay picture reuses it.
        std::vector<uint8_t> rgba(64 * 32 * 4, 255);
        // An ASSERT in SetUp ends SetUp at the first failed write, and gtest then skips the test
        // body.
        for (const char* name : {"normal.tga", "hover.tga", "logo.tga"})
            ASSERT_TRUE(
                tools::writeWholeFile(folder / name, builder::tgaFile(64, 32, rgba), nullptr));
    }

    // extra goes after the [[overlay]] entry, so it must open its own table or its keys would join
    // the overlay.
    std::string description(const std::string& extra = "") const
    {
        return baseDescription() + extra;
    }

    // Builds the text as a description in the folder; false with error when the build fails.
    bool build(const std::string& text, std::vector<uint8_t>& archive, std::string& error)
    {
        // The description sits beside the files it names, so its relative names such as
        // "thing.obj" find the files SetUp wrote.
        std::ofstream(folder / "scene.toml") << text;
        builder::cSceneDescription d;
        // Warnings are collected and discarded; only error is reported to the caller.
        std::string warnings;
        // && skips the build when reading fails, so error holds the message of whichever step
        // failed first.
        return builder::readSceneDescription(folder / "scene.toml", d, error) &&
               builder::buildDescribedScene(d, archive, warnings, error);
    }
};

TEST_F(DescribedScene, EveryFeatureArrivesInTheSceneTheEngineReads)
{
    std::vector<uint8_t> archive;
    std::string error;
    // The base description is built unchanged; every check below reads the scene back from the
    // archive, not from the description.
    ASSERT_TRUE(build(description(), archive, error)) << error;
    const std::unique_ptr<cReadBack> read = readBack(std::move(archive));
    ASSERT_TRUE(read);
    cScene& scene = *read->scene;

    // The view mode and play on start travel in the header and the mode file.
    EXPECT_EQ(read->header.width, 640);
    EXPECT_EQ(read->header.height, 480);
    EXPECT_FALSE(read->header.playOnStart);

    // The model hangs under its placed segment.
    cSegment* thing = scene.findSegment("Thing");
    ASSERT_NE(thing, nullptr);
    // The position [10, 0, 0] becomes the translation of Thing's own transform.
    EXPECT_EQ(translationOf(thing->transform()), (cVector3f{10, 0, 0}));
    // Panel is an object of thing.obj and is found by its OBJ name.
    ASSERT_NE(scene.findSegment("Panel"), nullptr);

    // The timeline waits on its segment with its animator and its timed command.
    ASSERT_EQ(thing->timelines().size(), 1u);
    cTimeline* swing = thing->timelines()[0].get();
    EXPECT_EQ(swing->name(), "Swing");
    // The timeline is current on its segment even though it is not enabled, so a later start only
    // has to enable it.
    EXPECT_EQ(thing->currentTimeline(), swing);
    EXPECT_FALSE(swing->isEnabled());
    // Times are stored in milliseconds: length = 2 seconds becomes 2000, and the command at time =
    // 1 becomes 1000.
    EXPECT_EQ(swing->out, 2000);
    // The base text sets no loop; only the parse test inserts one.
    EXPECT_FALSE(swing->loop);
    ASSERT_EQ(swing->actions[0].size(), 1u);
    EXPECT_EQ(swing->actions[0].begin()->first, 1000);
    EXPECT_EQ(commandOf(swing->actions[0].begin()->second.get()), "scene.action.soundplay");
    // The keys turn into one PRS animator listening on Thing.
    ASSERT_EQ(thing->listeners(0).size(), 1u);
    EXPECT_NE(dynamic_cast<cAnimatorPRS*>(thing->listeners(0)[0].get()), nullptr);

    // Trigger and pick with their actions bound to the components they name.
    auto* gate = read->segment<cSegmentTrigger>("Gate");
    ASSERT_NE(gate, nullptr);
    // Unlike the timeline, the trigger is enabled as built.
    EXPECT_TRUE(gate->isEnabled());
    // The trigger was described by a box, not a segment, yet it has a segment of its own.
    ASSERT_NE(gate->segment(), nullptr);
    EXPECT_EQ(commandOf(gate->actionOn()), "scene.action.start");
    // The argument is the very timeline object found on Thing, so the name "Swing" was resolved
    // when the scene was built.
    EXPECT_EQ(componentArgument(gate->actionOn(), 0), swing);
    EXPECT_EQ(commandOf(gate->actionOff()), "scene.action.reverse");
    auto* pick = read->segment<cSegmentPick>("PanelPick");
    ASSERT_NE(pick, nullptr);
    // The pick's segment is the Panel object from thing.obj, named in the description only by its
    // OBJ name.
    EXPECT_EQ(pick->segment(), scene.findSegment("Panel"));
    EXPECT_EQ(commandOf(pick->actionClicked()), "scene.styletoggle");
    // The description gives no unclick command, so the pick has no unclicked action.
    EXPECT_EQ(pick->actionUnclicked(), nullptr);

    // The emitter and its file; the video material and its file.
    auto* beep = read->segment<cSegmentEmitter>("Beep");
    ASSERT_NE(beep, nullptr);
    EXPECT_EQ(beep->files, std::vector<std::string>{"beep.wav"});
    EXPECT_FLOAT_EQ(beep->volume, 0.25f);
    EXPECT_TRUE(beep->loop);
    // position = [1, 2, 3] becomes the emitter's translation.
    EXPECT_EQ(translationOf(beep->transform()), (cVector3f{1, 2, 3}));
    // The sound file is stored in the archive under the same name the description gives it.
    EXPECT_TRUE(read->has("beep.wav"));
    // The reverb zone: centred on its box, which it holds as its own bounds, with its six values.
    auto* hall = read->segment<cSegmentReverb>("Hall");
    ASSERT_NE(hall, nullptr);
    EXPECT_TRUE(hall->isEnabled());
    // The box [-2, -3, 0, 2, 3, 4] has its centre at (0, 0, 2). Its half sizes (2, 3, 2) give the
    // local bounds checked next.
    EXPECT_EQ(translationOf(hall->transform()), (cVector3f{0, 0, 2}));
    EXPECT_EQ(hall->localBounds(), (cBox3f{{-2, -3, -2}, {2, 3, 2}}));
    // 20 is the default delay, 4 the decay and 0.9 the level from the description; the three
    // values between are not written in the description.
    const float values[6] = {20, 4, 1, 0.5f, 0.5f, 0.9f};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(hall->value(i), values[i]) << i;
    cMaterial* tv = scene.findMaterial("tv");
    ASSERT_NE(tv, nullptr);
    // The video's file name takes the tv material's "tBAS" texture slot.
    EXPECT_EQ(tv->renderMaterial().textures["tBAS"].textureName, "clip.avi");
    EXPECT_TRUE(read->has("clip.avi"));

    // The skin: pictures by slot, elements with their kinds, the id map from the rectangles.
    cUISkin* skin = sceneSkin(scene);
    ASSERT_NE(skin, nullptr);
    EXPECT_TRUE(skin->active);
    EXPECT_EQ(skin->imageFiles[eSkinNormal], "normal.tga");
    EXPECT_EQ(skin->imageFiles[eSkinHover], "hover.tga");
    // No disabled picture is named in [skin], so that slot stays empty.
    EXPECT_EQ(skin->imageFiles[eSkinDisabled], "");
    EXPECT_TRUE(read->has("normal.tga") && read->has("hover.tga"));
    ASSERT_EQ(skin->elements.size(), 2u);
    EXPECT_EQ(skin->elements[0].kind, eSkinStop);
    EXPECT_EQ(skin->elements[1].kind, eSkinCartoon);
    EXPECT_EQ(skin->elements[1].rect, (cSkinRect{20, 22, 29, 29}));
    // One id per skin pixel, 64 times 32 = 2048, stored row by row, so pixel (x, y) sits at y * 64
    // + x.
    ASSERT_EQ(skin->idMap.size(), 64u * 32u);
    const struct
    {
        int x, y, id;
    } pixels[] = {{0, 0, 0},  {63, 19, 0}, {0, 20, -1}, {12, 25, -1},
                  {2, 22, 1}, {11, 29, 1}, {25, 25, 2}, {63, 31, -1}};
    // Rows above the panel's y0 of 20 are 0. Inside the panel but outside the buttons is -1.
    // Buttons are numbered from 1 in order, and their rectangles include both corners: stop covers
    // (2, 22) to (11, 29), so (12, 25) is -1, and (25, 25) lies in the cartoon button, id 2.
    for (const auto& p : pixels)
        EXPECT_EQ(skin->idMap[size_t(p.y) * 64 + p.x], p.id) << p.x << ", " << p.y;

    // The start-up timeline plays the sound and shows the overlay once.
    cSegment* startup = scene.findSegment("Startup");
    ASSERT_NE(startup, nullptr);
    ASSERT_EQ(startup->timelines().size(), 1u);
    cTimeline& start = *startup->timelines()[0];
    EXPECT_TRUE(start.freeRunning());
    EXPECT_FALSE(start.loop);
    std::vector<std::string> startCommands;
    // The sound's play = true puts its start at 1 ms, and the overlay's at = 0.5 becomes 500 ms.
    for (const auto& [time, action] : start.actions[0])
        startCommands.push_back(std::to_string(time) + " " + commandOf(action.get()));
    EXPECT_EQ(startCommands,
              (std::vector<std::string>{"1 scene.action.soundplay", "500 scene.action.popup"}));
    EXPECT_TRUE(read->has("logo.tga"));
}

TEST_F(DescribedScene, TheTriggerActionStartsTheTimelineThatTurnsItsSegment)
{
    std::vector<uint8_t> archive;
    std::string error;
    ASSERT_TRUE(build(description(), archive, error)) << error;
    const std::unique_ptr<cReadBack> read = readBack(std::move(archive));
    ASSERT_TRUE(read);
    cScene& scene = *read->scene;
    cSegment* thing = scene.findSegment("Thing");
    ASSERT_NE(thing, nullptr);
    cTimeline* swing = thing->timelines()[0].get();

    // While the timeline waits, updates leave the placement as it is.
    for (int i = 0; i < 10; ++i)
        scene.update(100);
    // Ten updates of 100 ms, one second in all, with the timeline waiting: (1, 0, 0) only picks up
    // Thing's translation and lands on (11, 0, 0).
    EXPECT_EQ(transformPoint({1, 0, 0}, thing->transform()), (cVector3f{11, 0, 0}));

    // Runs the enter action directly instead of moving a body into the box; the assert requires
    // execute to report success.
    ASSERT_TRUE(read->segment<cSegmentTrigger>("Gate")->actionOn()->execute());
    EXPECT_TRUE(swing->isEnabled());
    for (int i = 0; i < 25; ++i)
        scene.update(100);
    // A quarter turn about z around the placed origin: (1, 0, 0) ends a unit away from (10, 0, 0)
    // on the y axis, and the translation stays.
    const cVector3f turned = transformPoint({1, 0, 0}, thing->transform());
    // The 25 updates of 100 ms add up to 2.5 s, past the 2 s length, so the last key's 90° turn
    // has been reached. fabs on y lets either sense of the turn pass.
    EXPECT_NEAR(turned.x, 10, 1e-3f);
    EXPECT_NEAR(std::fabs(turned.y), 1, 1e-3f);
    EXPECT_NEAR(turned.z, 0, 1e-3f);

    // The pick's action toggles the style it names.
    const int32_t style = scene.style();
    ASSERT_TRUE(read->segment<cSegmentPick>("PanelPick")->actionClicked()->execute());
    // styletoggle flips only the wireframe bit, so the new style is the old one XOR
    // eStyleWireframe.
    EXPECT_EQ(scene.style(), style ^ eStyleWireframe);
}

TEST_F(DescribedScene, TheVisitorStartsWhereTheDescriptionSaysAndCollidesWithModelsOnly)
{
    std::vector<uint8_t> archive;
    std::string error;
    // The base has no [start], so appending this table does not clash with another one.
    const std::string start = "[start]\nposition = [2, -3, 0.5]\nheading = 90\neye_height = 1.5\n";
    ASSERT_TRUE(build(description(start), archive, error)) << error;
    const std::unique_ptr<cReadBack> read = readBack(std::move(archive));
    ASSERT_TRUE(read);
    cScene& scene = *read->scene;
    // The builder creates Nav-Body; the [start] position becomes its translation.
    cSegment* body = scene.findSegment("Nav-Body");
    ASSERT_NE(body, nullptr);
    const cVector3f feet = translationOf(body->transform());
    EXPECT_NEAR(feet.x, 2, 1e-5f);
    EXPECT_NEAR(feet.y, -3, 1e-5f);
    EXPECT_NEAR(feet.z, 0.5f, 1e-5f);
    // Heading 90 turns the view from +y to -x.
    scene.update(16);
    cSegment* camera = scene.findSegment("Nav-Camera");
    ASSERT_NE(camera, nullptr);
    const cVector3f ahead = transformVector({0, 1, 0}, camera->worldTransform());
    EXPECT_NEAR(ahead.x, -1, 1e-4f);
    EXPECT_NEAR(ahead.y, 0, 1e-4f);
    // The eye sits at the feet's 0.5 plus eye_height 1.5, which is 2.0.
    EXPECT_NEAR(translationOf(camera->worldTransform()).z, 2.0f, 1e-4f);

    // The body collides with the placed model, not with the zones, sounds or panel.
    std::vector<std::string> collides;
    // Collision segments are found by the name prefix, and each contributes the name of the
    // segment it collides with. The list is compared whole, so a collision segment for any other
    // segment fails the test.
    for (cSegment* segment : scene.segments())
        if (segment->name().starts_with("Nav-Collision"))
            if (auto* c = dynamic_cast<cSegmentCollision*>(segment); c && c->segment())
                collides.push_back(c->segment()->name());
    EXPECT_EQ(collides, std::vector<std::string>{"Thing"});
}

TEST_F(DescribedScene, TheIdMapMayComeFromAPicture)
{
    // Red 0 for the top half, the panel (255) below, button 1 at the left and button 2 at the
    // right of the panel; a stray 3 in the damaged copy names a button that does not exist.
    auto idPicture = [](int width, int height, int stray)
    {
        // Everything starts at zero, so only red and alpha are set below.
        std::vector<uint8_t> rgba(size_t(width) * height * 4, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                uint8_t& red = rgba[(size_t(y) * width + x) * 4];
                // For 64 by 32: rows y < 16 get 0. Lower rows get 1 for x < 10, 2 for x >= 54, and
                // 255 between. So (9, 31) is 1, (53, 20) is the panel and (54, 20) is 2.
                red = y < height / 2 ? 0 : x < 10 ? 1 : x >= width - 10 ? 2 : 255;
                rgba[(size_t(y) * width + x) * 4 + 3] = 255;
            }
        // The stray value replaces the red byte of pixel (0, 0), the first byte of the buffer.
        if (stray)
            rgba[0] = uint8_t(stray);
        return builder::tgaFile(width, height, rgba);
    };
    ASSERT_TRUE(tools::writeWholeFile(folder / "ids.tga", idPicture(64, 32, 0), nullptr));
    // Only 32 pixels wide, against the skin's 64, for the size check below.
    ASSERT_TRUE(tools::writeWholeFile(folder / "small.tga", idPicture(32, 32, 0), nullptr));
    ASSERT_TRUE(tools::writeWholeFile(folder / "stray.tga", idPicture(64, 32, 3), nullptr));
    // Inserts the idmap key into [skin] right after its panel line.
    auto withIdMap = [&](const char* file)
    {
        return edited(description(), "panel = [0, 20, 63, 31]\n",
                      std::string("idmap = \"") + file + "\"\n");
    };

    std::vector<uint8_t> archive;
    std::string error;
    ASSERT_TRUE(build(withIdMap("ids.tga"), archive, error)) << error;
    const std::unique_ptr<cReadBack> read = readBack(std::move(archive));
    ASSERT_TRUE(read);
    cUISkin* built = sceneSkin(*read->scene);
    ASSERT_NE(built, nullptr);
    ASSERT_EQ(built->idMap.size(), 64u * 32u);
    const struct
    {
        int x, y, id;
    } pixels[] = {{0, 0, 0},    {63, 15, 0},  {0, 16, 1},  {9, 31, 1},
                  {10, 20, -1}, {53, 20, -1}, {54, 20, 2}, {63, 31, 2}};
    // Red 255 turns into -1 in the built map, and 0, 1 and 2 are kept: (10, 20) is just right of
    // button 1's ten columns and reads -1.
    for (const auto& p : pixels)
        EXPECT_EQ(built->idMap[size_t(p.y) * 64 + p.x], p.id) << p.x << ", " << p.y;
    // The picture is read at build time and stored only as the skin's id map.
    EXPECT_FALSE(read->has("ids.tga")) << "the id map travels in the skin, not as a file";

    const struct
    {
        const char* file;
        std::string error;
    } bad[] = {
        {"small.tga", "skin 'Skin': key 'idmap': the picture is not the skin's size"},
        {"stray.tga", "skin 'Skin': key 'idmap': pixel 0, 0 names button 3 of 2"},
        {"thing.obj", "skin 'Skin': key 'idmap': expected a PNG, TGA or BMP picture"},
    };
    // Errors name the skin as 'Skin' and the key as idmap. thing.obj exists but is no picture, and
    // 3 names a button past the two this skin has.
    for (const auto& b : bad)
    {
        SCOPED_TRACE(b.file);
        // archive still holds the earlier build's bytes; only the result and error are checked.
        EXPECT_FALSE(build(withIdMap(b.file), archive, error));
        EXPECT_EQ(error, b.error);
    }
}

TEST_F(DescribedScene, NamesThatDoNotResolveFailTheBuildNamingTheEntry)
{
    const struct
    {
        const char* name;
        std::string extra;
        std::string error;
    } cases[] = {
        {"an unknown command",
         "[[pick]]\nname = \"P\"\nsegment = \"Panel\"\nclick = \"scene.action.strat Swing\"\n",
         "pick 'P': key 'click': unknown command in: scene.action.strat Swing"},
        {"a command naming no component",
         "[[trigger]]\nname = \"T\"\nbox = [0,0,0,1,1,1]\nenter = \"scene.action.start Swung\"\n",
         "trigger 'T': key 'enter': scene.action.start: no component named 'Swung' in: "
         "scene.action.start Swung"},
        {"a timeline on no segment", "[[timeline]]\nname = \"Lost\"\nsegment = \"Nowhere\"\n",
         "timeline 'Lost': key 'segment': no segment named 'Nowhere'"},
        {"a video on no material", "[[video]]\nmaterial = \"film\"\nfile = \"clip.avi\"\n",
         "video 'film': key 'material': no material of that name"},
        {"a pick on no segment", "[[pick]]\nname = \"Q\"\nsegment = \"Ghost\"\n",
         "pick 'Q': key 'segment': no segment named 'Ghost'"},
        {"a taken name", "[[sound]]\nname = \"Swing\"\nfile = \"beep.wav\"\n",
         "sound 'Swing': key 'name': the name is taken"},
    };
    // Each case appends one entry to the base text, so the names it refers to are checked against
    // Swing, Panel, tv and the rest. Errors name the entry's kind, its name and the key. A video
    // has no name key, so it is named by its material. "a taken name" shows that a sound may not
    // reuse a timeline's name.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> archive;
        std::string error;
        EXPECT_FALSE(build(description(c.extra), archive, error));
        EXPECT_EQ(error, c.error);
    }
}

// ---- the demo -----------------------------------------------------------------------------------

std::vector<uint8_t> demoArchive()
{
    // The archive's path comes from QELT_DEMO_ARCHIVE. A failed read is only an EXPECT and returns
    // an empty vector, and readBack then fails on it.
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(tools::readWholeFile(QELT_DEMO_ARCHIVE, bytes, &error)) << error;
    return bytes;
}

TEST(DemoScene, CarriesEveryFeatureItShows)
{
    const std::unique_ptr<cReadBack> read = readBack(demoArchive());
    ASSERT_TRUE(read);
    cScene& scene = *read->scene;
    for (const char* file : {"screen.avi", "hum.wav", "chime.wav", "panel_normal.tga",
                             "panel_hover.tga", "panel_active.tga", "panel_disabled.tga"})
        EXPECT_TRUE(read->has(file)) << file;

    // The door opens outward (towards -y) when its zone's action runs, and stays open.
    cSegment* door = scene.findSegment("Door");
    ASSERT_NE(door, nullptr);
    auto* zone = read->segment<cSegmentTrigger>("DoorZone");
    ASSERT_NE(zone, nullptr);
    // The zone enables the door's timeline rather than starting it.
    EXPECT_EQ(commandOf(zone->actionOn()), "scene.action.enable");
    ASSERT_EQ(door->timelines().size(), 1u);
    EXPECT_EQ(componentArgument(zone->actionOn(), 0), door->timelines()[0].get());
    const cVector3f handle{1.05f, 0, 1.0f}; // near the free edge of the door, in its own axes
    scene.update(16);
    const cVector3f closed = transformPoint(handle, door->worldTransform());
    // The door is checked closed after one update.
    EXPECT_NEAR(closed.y, -5.05f, 1e-3f);
    ASSERT_TRUE(zone->actionOn()->execute());
    for (int i = 0; i < 40; ++i)
        scene.update(50);
    // The 40 updates of 50 ms add up to 2 s.
    const cVector3f open = transformPoint(handle, door->worldTransform());
    EXPECT_LT(open.y, -5.9f) << "the free edge swung out of the room";
    // z is unchanged, so the door turns without lifting its edge.
    EXPECT_NEAR(open.z, closed.z, 1e-3f);
    // Entering the zone again leaves the door open.
    ASSERT_TRUE(zone->actionOn()->execute());
    scene.update(50);
    // One more update after enabling again finds the edge still out past -5.9, so entering again
    // does not send the door back.
    EXPECT_LT(transformPoint(handle, door->worldTransform()).y, -5.9f);

    // The visitor starts inside the room, between the table and the door.
    cSegment* body = scene.findSegment("Nav-Body");
    ASSERT_NE(body, nullptr);
    EXPECT_NEAR(translationOf(body->transform()).y, -2.5f, 1e-4f);

    // The ornament turns on a looping timeline that runs from the start.
    cSegment* ornament = scene.findSegment("Ornament");
    ASSERT_NE(ornament, nullptr);
    ASSERT_EQ(ornament->timelines().size(), 1u);
    EXPECT_TRUE(ornament->timelines()[0]->loop);
    EXPECT_TRUE(ornament->timelines()[0]->freeRunning());

    // The lamp is a pick whose action toggles a style; the screen shows the video.
    auto* lamp = read->segment<cSegmentPick>("LampSwitch");
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(commandOf(lamp->actionClicked()), "scene.styletoggle");
    cMaterial* screen = scene.findMaterial("screen");
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->renderMaterial().textures["tBAS"].textureName, "screen.avi");

    // Sounds: the hum plays from the start, the chime with the door.
    ASSERT_NE(read->segment<cSegmentEmitter>("Hum"), nullptr);
    ASSERT_NE(read->segment<cSegmentEmitter>("Chime"), nullptr);
    EXPECT_EQ(door->timelines()[0]->actions[0].size(), 1u);

    // The control panel's buttons.
    cUISkin* skin = sceneSkin(scene);
    ASSERT_NE(skin, nullptr);
    std::vector<int32_t> kinds;
    // Element order is kept, so the comparison checks both the kinds and their order.
    for (const cSkinElement& element : skin->elements)
        kinds.push_back(element.kind);
    EXPECT_EQ(kinds,
              (std::vector<int32_t>{eSkinPlay, eSkinStop, eSkinRewind, eSkinTextured, eSkinShaded,
                                    eSkinCartoon, eSkinPencil, eSkinWireframe}));

    // The generated pictures fit the description: the skin's size, every button opaque in each
    // state picture, the view above the panel left clear.
    ASSERT_EQ(skin->width(), 400u);
    // Each slot must name a picture stored in the archive.
    for (int slot : {eSkinDisabled, eSkinHover, eSkinActive, eSkinNormal})
    {
        SCOPED_TRACE(skin->imageFiles[slot]);
        const cArchiveIndex::Entry* entry = read->index.find(skin->imageFiles[slot]);
        ASSERT_NE(entry, nullptr);
        LoadTGA picture;
        // The picture is loaded straight from the archive's bytes at the entry's offset.
        ASSERT_TRUE(picture.load(read->archive.data() + entry->offset, entry->size));
        ASSERT_EQ(picture.width(), int(skin->width()));
        ASSERT_EQ(picture.height(), int(skin->height()));
        ASSERT_TRUE(picture.hasAlpha());
        const uint8_t* pixels = picture.getPixels();
        // Rows are stride bytes apart, with 4 bytes per pixel and alpha at byte 3; hasAlpha was
        // asserted above.
        auto alphaAt = [&](int x, int y) { return pixels[y * picture.stride() + x * 4 + 3]; };
        // Checks each button at the integer midpoint of its rectangle.
        for (const cSkinElement& element : skin->elements)
            EXPECT_EQ(alphaAt((element.rect.minX + element.rect.maxX) / 2,
                              (element.rect.minY + element.rect.maxY) / 2),
                      255);
        EXPECT_EQ(alphaAt(200, 100), 0);
        EXPECT_EQ(alphaAt(200, 250), 0);
    }
}

// The pencil style of a built scene hatches by brightness: its volume holds slices from the
// densest hatching to blank paper, and no mesh brightens itself past what its light gives.
TEST(DemoScene, ThePencilStyleHatchesByBrightnessFromAVolume)
{
    const std::unique_ptr<cReadBack> read = readBack(demoArchive());
    ASSERT_TRUE(read);
    cMaterial* pencil = read->scene->findMaterial("pencil");
    ASSERT_NE(pencil, nullptr);
    // The volume is found through the pencil material's "tVOL" texture name.
    const std::string volumeName = pencil->renderMaterial().textures["tVOL"].textureName;
    const cArchiveIndex::Entry* entry = read->index.find(volumeName);
    ASSERT_NE(entry, nullptr) << volumeName;
    LoadDDS volume(read->archive.data() + entry->offset, entry->size);
    ASSERT_NE(volume.getPixels(), nullptr) << volumeName;
    ASSERT_EQ(volume.depth(), builder::kPencilVolumeSlices);
    ASSERT_EQ(volume.width(), 64);
    ASSERT_EQ(volume.height(), 64);
    // Texels take 4 bytes with alpha and 3 without; the first byte of each is the one tested.
    const int bytes = volume.hasAlpha() ? 4 : 3;
    std::vector<double> ink;
    for (int z = 0; z < volume.depth(); ++z)
    {
        std::size_t dark = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                dark += volume.getPixels()[(std::size_t(z) * 64 + y) * volume.stride() +
                                           std::size_t(x) * bytes] < 128;
        // The fraction of dark texels in the slice; 1638 of 4096 texels would be about 0.4.
        ink.push_back(double(dark) / (64 * 64));
    }
    EXPECT_GT(ink.front(), 0.4) << "the darkest slice is densely hatched";
    EXPECT_EQ(ink.back(), 0.0) << "the lightest slice is blank paper";
    // Strictly decreasing, so no two slices may hold the same amount of ink.
    for (std::size_t z = 1; z < ink.size(); ++z)
        EXPECT_LT(ink[z], ink[z - 1]) << "slice " << z << " is sparser than the one before";
    // Strokes run along the diagonals and on across the tile's edges, so the hatching repeats
    // without seams: every dark texel has a dark diagonal neighbour to its left, wrapping round.
    auto darkAt = [&](int x, int y, int z)
    {
        // Adding 64 before % 64 wraps negative coordinates: x = -1 reads column 63, and y = 64
        // reads row 0.
        return volume.getPixels()[(std::size_t(z) * 64 + (y + 64) % 64) * volume.stride() +
                                  std::size_t((x + 64) % 64) * bytes] < 128;
    };
    for (int z = 0; z < volume.depth(); ++z)
    {
        int broken = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                broken += darkAt(x, y, z) && !darkAt(x - 1, y + 1, z) && !darkAt(x - 1, y - 1, z);
        EXPECT_EQ(broken, 0) << "slice " << z;
    }
    // Every drawn mesh (the zones' boxes have no materials and are never drawn).
    for (cSegment* segment : read->scene->segments())
    {
        if (auto* mesh = dynamic_cast<cSegmentMesh*>(segment);
            mesh && mesh->getMesh() && !mesh->getMesh()->partMaterials.empty())
        {
            // pencil2 must be zero on every mesh that has materials; the condition above skips
            // meshes without them.
            EXPECT_EQ(mesh->getMesh()->pencil2, 0.0f) << segment->name();
        }
    }
}

// ---- the tool -----------------------------------------------------------------------------------

TEST_F(DescribedScene, ToolBuildsADescriptionAndReportsItsErrorsOnOneLine)
{
    const std::string out = folder / "out.arc";
    // A directory named like a picture, for the case whose skin picture is a folder.
    std::filesystem::create_directory(folder / "folder.tga");
    std::ofstream(folder / "scene.toml") << description();
    // Runs the built tool as a separate process on the description that DescribedScene writes.
    const testing::cProcessResult built =
        testing::runProcess(QELT_BUILD_PATH, {folder / "scene.toml", "-o", out});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    ASSERT_TRUE(std::filesystem::exists(out));
    // Removed so that, in each failing case below, the absence of out shows that run wrote
    // nothing.
    std::filesystem::remove(out);

    const struct
    {
        const char* name;
        std::string text;
        std::string message;
    } cases[] = {
        {"a missing model", "[[model]]\nfile = \"gone.obj\"\n", "gone.obj"},
        {"a bad key", "[[model]]\nfile = \"thing.obj\"\n[view]\nwidth = \"wide\"\n",
         "key 'view.width': expected an integer"},
        {"an unreadable skin picture",
         "[[model]]\nfile = \"thing.obj\"\n[skin]\nsize = [64, 32]\nnormal = \"missing.tga\"\n",
         "missing.tga"},
        {"a skin picture that is a folder",
         "[[model]]\nfile = \"thing.obj\"\n[skin]\nsize = [64, 32]\nnormal = \"folder.tga\"\n",
         "folder.tga"},
        {"an unreadable sound",
         "[[model]]\nfile = \"thing.obj\"\n[[sound]]\nname = \"S\"\n"
         "file = \"nothing.wav\"\n",
         "nothing.wav"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::ofstream(folder / "bad.toml") << c.text;
        const testing::cProcessResult run =
            testing::runProcess(QELT_BUILD_PATH, {folder / "bad.toml", "-o", out});
        // A failed build exits with 1; a bad option exits with 2 in the model test below.
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_TRUE(run.err.starts_with("qelt_build: ")) << run.err;
        // Exactly one line break, so the message is a single line that ends in a newline.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }

    // The help names every table a description may hold.
    const testing::cProcessResult help = testing::runProcess(QELT_BUILD_PATH, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* table :
         {"[view]", "[start]", "[[model]]", "[[timeline]]", "[[trigger]]", "[[pick]]", "[[sound]]",
          "[[reverb]]", "[[video]]", "[skin]", "[[overlay]]"})
        EXPECT_NE(help.out.find(table), std::string::npos) << table;
}

// ---- the visibility index ----------------------------------------------------------------------

// The scene's index type after its first frames, as the viewer runs them: the start-up timeline
// switches the index in the first update and the segments join it in the next.
std::string indexAfterFirstFrames(cScene& scene)
{
    // Three updates of 20 ms each, the frames the existing comment describes.
    for (int frame = 0; frame < 3; ++frame)
        scene.update(20);
    cIndexVisibility* index = scene.visibilityIndex();
    // Reports the index type's name, for example "Dummy", "Octree" or "DPVS"; "(none)" when the
    // scene has no index.
    return index ? index->getType().name() : "(none)";
}

// The description's key and the tool's option choose the index; the option wins over the key. A
// small model stays with the list every scene starts with, and its archive carries no start-up
// command for it.
TEST_F(DescribedScene, TheSceneDrawsThroughTheIndexTheDescriptionOrTheOptionNames)
{
    const struct
    {
        const char* name;
        std::string key; // the [view] line, or empty
        std::vector<std::string> options;
        const char* type;
    } cases[] = {
        {"nothing asked", "", {}, "Dummy"},
        {"the key", "visibility = \"occlusion\"\n", {}, "DPVS"},
        {"the option", "", {"--visibility", "octree"}, "Octree"},
        {"the option over the key",
         "visibility = \"octree\"\n",
         {"--visibility", "occlusion"},
         "DPVS"},
        {"the list asked for", "visibility = \"occlusion\"\n", {"--visibility", "list"}, "Dummy"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // edited() puts the key into [view]; an empty key leaves the text as it was.
        std::ofstream(folder / "scene.toml") << edited(description(), "[view]\n", c.key);
        const std::string out = folder / "scene.arc";
        std::vector<std::string> args = {folder / "scene.toml", "-o", out};
        // Options follow "-o out", so their position after the output does not matter to the tool.
        args.insert(args.end(), c.options.begin(), c.options.end());
        const testing::cProcessResult built = testing::runProcess(QELT_BUILD_PATH, args);
        ASSERT_EQ(built.exitCode, 0) << built.err;
        std::vector<uint8_t> archive;
        ASSERT_TRUE(tools::readWholeFile(out, archive, nullptr));
        const std::unique_ptr<cReadBack> read = readBack(std::move(archive));
        ASSERT_TRUE(read);
        // The start-up timeline's first command is the switch, at the start; the sound follows.
        cSegment* startup = read->scene->findSegment("Startup");
        ASSERT_NE(startup, nullptr);
        ASSERT_EQ(startup->timelines().size(), 1u);
        const auto& actions = startup->timelines()[0]->actions[0];
        ASSERT_FALSE(actions.empty());
        // Every case except the list switches the index. The switch then takes the first action at
        // 0 ms, and the sound moves to second. With the list, the sound at 1 ms comes first.
        const bool switches = std::string(c.type) != "Dummy";
        EXPECT_EQ(commandOf(actions.begin()->second.get()),
                  switches ? "scene.visibility" : "scene.action.soundplay");
        EXPECT_EQ(actions.begin()->first, switches ? 0 : 1);
        EXPECT_EQ(indexAfterFirstFrames(*read->scene), c.type);
        ASSERT_NE(read->scene->findSegment("Panel"), nullptr);
        // Panel must have an entry in whichever index the scene ends with, the list included.
        EXPECT_NE(read->scene->findSegment("Panel")->indexEntry(), nullptr)
            << "the model's segments join the new index";
    }
}

// Model files: the option, or by itself the occlusion index for a model of 200 drawn segments or
// more (a building of 16 rooms has 200, one of 9 rooms 111); names it does not know are refused.
TEST(ModelVisibility, TheBuilderChoosesTheOcclusionIndexForLargeModels)
{
    const cTempFolder folder;
    // A unit cube with no objects or materials, far below the size at which the occlusion index is
    // chosen.
    std::ofstream(folder / "box.obj") << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\n"
                                         "v 1 1 1\nv 0 1 1\nf 1 2 3 4\nf 5 8 7 6\nf 1 5 6 2\n"
                                         "f 2 6 7 3\nf 3 7 8 4\nf 4 8 5 1\n";
    std::string error;
    // buildingScene(16) gives the 200 drawn segments that reach the threshold; buildingScene(9)
    // gives 111, which stays below it.
    ASSERT_TRUE(builder::writeSceneObj(builder::buildingScene(16), folder / "building.obj", error))
        << error;
    ASSERT_TRUE(builder::writeSceneObj(builder::buildingScene(9), folder / "smaller.obj", error))
        << error;
    // The message ends in a line break and the check is starts_with, so further lines may follow
    // it.
    const std::string refused = "qelt_build: --visibility needs one of list, octree or occlusion\n";
    const struct
    {
        const char* name;
        std::vector<std::string> args;
        const char* type;    // the index after the first frames; null: refused
        // Cases that switch away from the list need a start-up timeline, and those that keep it
        // set this to false.
        bool startup = true; // the archive carries a start-up timeline
    } cases[] = {
        {"a small model", {"box.obj"}, "Dummy", false},
        {"a small model asking", {"box.obj", "--visibility", "occlusion"}, "DPVS"},
        {"the octree", {"--visibility", "octree", "box.obj"}, "Octree"},
        {"the list asked for", {"box.obj", "--visibility", "list"}, "Dummy", false},
        {"a large model", {"building.obj"}, "DPVS"},
        {"a large model asking for the list",
         {"building.obj", "--visibility", "list"},
         "Dummy",
         false},
        {"under the size", {"smaller.obj"}, "Dummy", false},
        {"a capital", {"box.obj", "--visibility", "Octree"}, nullptr},
        {"the type's name", {"box.obj", "--visibility", "DPVS"}, nullptr},
        {"no name", {"box.obj", "--visibility"}, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string out = folder / "scene.arc";
        // Removed before each case, so a refused run cannot pass on a file left by the case before
        // it.
        std::filesystem::remove(out);
        std::vector<std::string> args = c.args;
        // Only the model names are made absolute into the folder; option values such as "Octree"
        // stay as written.
        for (std::string& arg : args)
            if (arg.ends_with(".obj"))
                arg = folder / arg;
        // In "no name", --visibility is followed by -o once the output is appended, and the run
        // must still be refused with the same message.
        args.insert(args.end(), {"-o", out});
        const testing::cProcessResult built = testing::runProcess(QELT_BUILD_PATH, args);
        if (c.type == nullptr)
        {
            // Option errors exit with 2, unlike the build errors' 1.
            EXPECT_EQ(built.exitCode, 2);
            EXPECT_TRUE(built.err.starts_with(refused)) << built.err;
            EXPECT_FALSE(std::filesystem::exists(out));
            continue;
        }
        ASSERT_EQ(built.exitCode, 0) << built.err;
        std::vector<uint8_t> archive;
        ASSERT_TRUE(tools::readWholeFile(out, archive, nullptr));
        const std::unique_ptr<cReadBack> read = readBack(std::move(archive));
        ASSERT_TRUE(read);
        // Startup exists exactly when a switch away from the list is needed: the small box, and a
        // large model asking for the list, carry none.
        EXPECT_EQ(read->scene->findSegment("Startup") != nullptr, c.startup);
        EXPECT_EQ(indexAfterFirstFrames(*read->scene), c.type);
    }
}

} // namespace
} // namespace qelt
