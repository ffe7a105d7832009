// The UI skin built in memory with every element kind: the id map, states under the pointer,
// commands and scene operations of the buttons, repaint and upload of changed elements only, the
// stored form and hostile sizes, rectangles and run-length data.
#include "camera_scene.h"

#include "../support/temp_folder.h"
#include "render/image_writer.h"
#include "render/load_image.h"
#include "render/render_context.h"
#include "scene/timeline.h"
#include "scene/ui_skin.h"
#include "shell/shell.h"
#include "shell/shell_call.h"

#include <cmath>
#include <cstring>

namespace qelt::testing
{
namespace
{

// A picture made by the test: every pixel one colour (blue, green, red), with or without alpha.
class cSolidPicture final : public cLoadImage
{
  public:
    // Each pixel starts at stride() times the row plus 3 or 4 bytes per column, so the fill
    // follows the row padding that allocatePixels chose; the alpha byte is written only when the
    // picture was allocated with alpha.
    cSolidPicture(int w, int h, uint32_t bgr, bool alpha, uint8_t a = 255)
    {
        allocatePixels(w, h, alpha);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                uint8_t* p = pixels_.get() + stride() * y + x * (alpha ? 4 : 3);
                // The low byte of bgr goes first: 0x112233 gives bytes 0x33, 0x22, 0x11.
                p[0] = bgr & 0xFF;
                p[1] = (bgr >> 8) & 0xFF;
                p[2] = (bgr >> 16) & 0xFF;
                if (alpha)
                    p[3] = a;
            }
    }
    // The pixels come only from the constructor, so a load from a file always fails.
    bool load(cFile&) override { return false; }
};

// The colour each state picture is filled with (opaque): slot s is s + 1 in every channel.
uint32_t slotColour(int slot)
{
    // Slot 0 gives 0x10 per channel, so 0x101010; slot 3 gives 0x40, so 0x404040.
    const uint32_t v = uint32_t(slot + 1) * 0x10;
    return v | (v << 8) | (v << 16);
}
// The same colour with 0xFF in the top byte, the form the tests read from the composite and the
// state images (slot 0 gives 0xFF101010).
uint32_t slotPixel(int slot)
{
    return slotColour(slot) | 0xFF000000u;
}

// Element n (1-based) covers columns 4(n-1)..4n-1 of rows 0..2; row 3 is -1 (skin, no element)
// except its last column, which is 0 (transparent).
constexpr int kCell = 4;
// Rows 0 to 2 belong to elements and row 3 is the row of ids -1 and 0, so the skin is four pixels
// tall.
constexpr int kRows = 4;

// Builds a skin with four equal-sized state pictures and one element per kind, pushed in kind
// order, so element index k carries id k + 1. It also marks the skin active and composes it, so
// each test starts from a painted composite.
cRef<cUISkin> buildSkin()
{
    cRef<cUISkin> skin(new cUISkin("Skin"));
    // Four columns per kind, so every kind gets a cell of its own.
    const int w = kCell * eSkinKindCount;
    for (int slot = 0; slot < 4; ++slot)
    {
        cSolidPicture picture(w, kRows, slotColour(slot), false);
        // setPicture refuses a picture whose size differs from the ones already set, so all four
        // slots share the width w and kRows rows.
        EXPECT_TRUE(skin->setPicture(slot, picture));
    }
    for (int kind = 0; kind < eSkinKindCount; ++kind)
    {
        cSkinElement e;
        e.kind = kind;
        // Rectangles are inclusive on every side: kind 2 covers columns 8 to 11 and rows 0 to 2.
        e.rect = {kind * kCell, 0, kind * kCell + kCell - 1, 2};
        skin->elements.push_back(e);
    }
    // The id map is stored row by row; for example x = 9, y = 1 gives 9 / 4 + 1 = 3, the id of the
    // element at index 2.
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < w; ++x)
            skin->idMap[std::size_t(y) * w + x] = y < 3 ? x / kCell + 1 : (x == w - 1 ? 0 : -1);
    // compose runs after active is set, so the composite holds each element painted in its state.
    skin->active = true;
    skin->compose();
    return skin;
}

// The pointer position of the centre of element n, and of a pixel.
float xOf(const cUISkin& skin, int n)
{
    // The point lies in the middle of the cell's second column: for n = 3 it is (8 + 1.5) / width,
    // which stays clear of the cell's edges.
    return (float((n - 1) * kCell) + 1.5f) / float(skin.width());
}
float yOfRow(const cUISkin& skin, int row)
{
    // The centre of the row; with the four rows of buildSkin, row 1 gives 1.5 / 4 = 0.375.
    return (float(row) + 0.5f) / float(skin.height());
}

// The commands the skin runs, recorded by stand-ins registered in the process's shell.
struct RecordedCommands
{
    // Each run of a recorded command adds one line, either the name alone or the name followed by
    // its first argument.
    std::vector<std::string> lines;
    // The handler keeps this, so it writes into lines only while the RecordedCommands that made it
    // is alive.
    cShellHandler recorder(const char* name)
    {
        return [this, name](cShellCall& call)
        {
            std::string text;
            if (call.argumentCount() > 0)
                call.argument(0).getString(text);
            // A command with no argument, or with an empty one, is recorded by its name alone.
            lines.push_back(text.empty() ? std::string(name) : std::string(name) + " " + text);
        };
    }
    // The engine's "scene" group, made here when this test binary has none.
    std::unique_ptr<cShellGroup> group{
        shell()->findGroup("scene") != nullptr ? nullptr : new cShellGroup(nullptr, "scene", "")};
    // Members are built in declaration order, so the "scene" group exists before these two
    // functions, which name it. They are destroyed in reverse order, so the functions go before
    // the group.
    cShellFunction material{recorder("scene.material"), "scene", "material", ""};
    cShellFunction styletoggle{recorder("scene.styletoggle"), "scene", "styletoggle", ""};
    // Fullscreen and Exit are registered with no group.
    cShellFunction fullscreen{recorder("toggleFullscreen"), nullptr, "toggleFullscreen", ""};
    cShellFunction exit{recorder("Exit"), nullptr, "Exit", ""};
};

// Holds a skin built by buildSkin and placed in the recording scene's world; element(k) and
// click(k) depend on elements being stored in kind order.
struct UISkinTest : RecordingSceneTest
{
    cRef<cUISkin> skin;

    void SetUp() override
    {
        // The base SetUp must run first, because it provides camera, scene and world.
        RecordingSceneTest::SetUp();
        // In front of the skin's bounds, the plane y = 0, so the frustum keeps it.
        camera->setTransform(translationMatrix({0, -5, 0}));
        const char* names[] = {"transparent", "shaded", "cartoon", "pencil", "none", "background"};
        for (int i = 0; i < eBuiltinCount; ++i)
            scene->setBuiltinMaterial(i, makeMaterial(names[i], 0).get());
        skin = buildSkin();
        world->addChild(skin.get());
    }
    void TearDown() override
    {
        // The services are cleared first, because some tests store lambdas in them that capture
        // their own locals by reference.
        uiSkinServices() = {};
        skin.reset();
        RecordingSceneTest::TearDown();
    }
    cSkinElement& element(int kind) { return skin->elements[kind]; }
    uint32_t pixel(int x, int y) const
    {
        // The composite uses the same row-by-row layout as the id map.
        return skin->composite[std::size_t(y) * skin->width() + x];
    }
    // Releases the pointer over the element of this kind.
    bool click(int kind)
    {
        // The press and the release land on the same pixel, in row 1 of the element's cell, and
        // the result is the release's answer.
        skin->pointerPress(xOf(*skin, kind + 1), yOfRow(*skin, 1));
        return skin->pointerRelease(xOf(*skin, kind + 1), yOfRow(*skin, 1));
    }
};

// ---- stored numbering ------------------------------------------------------------------------

TEST(UISkinKinds, StoredNumbersMapBothWays)
{
    // Each pair is checked in both directions, so the numbering must map the same way back. This
    // includes 23, which maps to a kind outside the table (24), and negative numbers, which pass
    // through unchanged.
    struct Case
    {
        const char* name;
        int32_t stored;
        int32_t kind;
    } cases[] = {
        {"wireframe stays", 0, eSkinWireframe},
        {"textured stays", 3, eSkinTextured},
        {"24 is shaded", 24, eSkinShaded},
        {"4 is background", 4, eSkinBackground},
        {"16 is sound", 16, eSkinSound},
        {"22 is inert", 22, eSkinInert},
        {"23 is outside", 23, 24},
        {"negative stays", -5, -5},
    };
    // The name of the case is streamed into each failure, so a failing row can be told apart.
    for (const Case& c : cases)
    {
        EXPECT_EQ(skinKindFromStored(c.stored), c.kind) << c.name;
        EXPECT_EQ(skinKindToStored(c.kind), c.stored) << c.name;
    }
}

// ---- id map ----------------------------------------------------------------------------------

TEST(UISkinIdMap, LastRowAndColumnStayInsideTheMap)
{
    // A 3 x 3 map: in single precision (x + floor(y h)) w reaches 9 for x and y just below 1.
    cUISkin skin;
    // The map is 3 x 3 and only its last pixel (index 8) holds id 1, so reaching it proves that
    // the lookup clamps to the last row and column.
    cSolidPicture picture(3, 3, 0x202020, false);
    ASSERT_TRUE(skin.setPicture(3, picture));
    for (int i = 0; i < 9; ++i)
        skin.idMap[i] = i == 8 ? 1 : -1;
    // One element means id 1 is the only id that counts.
    skin.elements.resize(1);
    skin.active = true;
    // The largest float below 1, so the lookup works on the last column and last row.
    const float below1 = std::nextafter(1.0f, 0.0f);
    EXPECT_EQ(skin.idAt(below1, below1), 1);
    EXPECT_EQ(skin.idAt(0, 0), -1);
    EXPECT_EQ(skin.idAt(1.0f, 0.5f), 0) << "outside the view";
    EXPECT_EQ(skin.idAt(-0.001f, 0.5f), 0);
    EXPECT_EQ(skin.idAt(NAN, 0.5f), 0);
    // With a single element, id 2 has no element and reads as 0, like a transparent pixel.
    skin.idMap[8] = 2;
    EXPECT_EQ(skin.idAt(below1, below1), 0) << "an id naming no element counts as none";
}

// ---- pointer and states ----------------------------------------------------------------------

TEST_F(UISkinTest, HoverRepaintsOnlyTheElementEnteredAndLeft)
{
    // The id of the Stop element: its index plus one.
    const int n = eSkinStop + 1;
    // Clearing the dirty rectangle first means any area it holds afterwards was painted by this
    // move.
    skin->dirtyRect = {};
    EXPECT_TRUE(skin->pointerMove(xOf(*skin, n), yOfRow(*skin, 0)));
    EXPECT_EQ(skin->hovered, n);
    EXPECT_EQ(element(eSkinStop).state, eSkinHover);
    // Only the Stop cell, rows 0 to 2, was repainted.
    EXPECT_EQ(skin->dirtyRect, (cSkinRect{(n - 1) * kCell, 0, n * kCell - 1, 2}));
    EXPECT_EQ(pixel((n - 1) * kCell, 0), slotPixel(eSkinHover));
    EXPECT_EQ(pixel(n * kCell, 0), slotPixel(eSkinNormal)) << "the neighbour is untouched";
    EXPECT_EQ(pixel((n - 1) * kCell, 3), slotPixel(eSkinNormal)) << "id -1 is not painted";

    // Onto the -1 row: claimed, but no element any more.
    skin->dirtyRect = {};
    // Row 3 holds -1 under this column, so the move is claimed but the hovered id becomes 0 and
    // Stop is painted back to normal.
    EXPECT_TRUE(skin->pointerMove(xOf(*skin, n), yOfRow(*skin, 3)));
    EXPECT_EQ(skin->hovered, 0);
    EXPECT_EQ(element(eSkinStop).state, eSkinNormal);
    EXPECT_EQ(pixel((n - 1) * kCell, 0), slotPixel(eSkinNormal));
    EXPECT_EQ(skin->dirtyRect, (cSkinRect{(n - 1) * kCell, 0, n * kCell - 1, 2}));

    // The transparent pixel lets the pointer through; staying on it repaints nothing.
    skin->dirtyRect = {};
    // The centre of the last column, where row 3 holds 0.
    const float last = (float(skin->width()) - 0.5f) / float(skin->width());
    EXPECT_FALSE(skin->pointerMove(last, yOfRow(*skin, 3)));
    EXPECT_TRUE(skin->dirtyRect.empty());
}

// A skin is found when a segment named "Skin" is a cUISkin; renaming it or adding another type of
// segment under that name yields nothing.
TEST_F(UISkinTest, TheScenesSkinIsFoundByName)
{
    EXPECT_EQ(sceneSkin(*scene), skin.get());
    skin->setName("Panel");
    EXPECT_EQ(sceneSkin(*scene), nullptr);
    cRef<cSegmentDummy> impostor(new cSegmentDummy("Skin"));
    world->addChild(impostor.get());
    EXPECT_EQ(sceneSkin(*scene), nullptr) << "a segment of another type is no skin";
}

TEST_F(UISkinTest, MinusOneClaimsThePointerButPressAndReleasePassThrough)
{
    // The pointer is over column 1 of row 3, whose id is -1.
    const float x = xOf(*skin, 1), y = yOfRow(*skin, 3);
    EXPECT_TRUE(skin->pointerMove(x, y));
    EXPECT_FALSE(skin->pointerPress(x, y));
    EXPECT_FALSE(skin->pointerRelease(x, y));
}

TEST_F(UISkinTest, InactiveSkinClaimsNothing)
{
    // With active cleared, no pointer event is claimed and the hover is not updated.
    skin->active = false;
    EXPECT_FALSE(skin->pointerMove(xOf(*skin, 1), yOfRow(*skin, 0)));
    EXPECT_FALSE(skin->pointerPress(xOf(*skin, 1), yOfRow(*skin, 0)));
    EXPECT_EQ(skin->hovered, 0);
}

TEST_F(UISkinTest, PressOnDisabledElementIsConsumedAndItsReleaseDoesNothing)
{
    RecordedCommands commands;
    // The flag has to be set before refreshAll, which works out the disabled state from it.
    log().invalidEffects = 1ull << 38; // no "Pencil"
    skin->refreshAll();
    ASSERT_EQ(element(eSkinPencil).state, eSkinDisabled);
    EXPECT_EQ(pixel(eSkinPencil * kCell, 1), slotPixel(eSkinDisabled));
    const float x = xOf(*skin, eSkinPencil + 1), y = yOfRow(*skin, 1);
    // A press on a disabled element is still claimed, so it does not reach what lies behind the
    // skin, but the state stays disabled and no command runs.
    EXPECT_TRUE(skin->pointerPress(x, y));
    EXPECT_EQ(element(eSkinPencil).state, eSkinDisabled);
    EXPECT_TRUE(skin->pointerRelease(x, y));
    EXPECT_EQ(element(eSkinPencil).state, eSkinDisabled);
    EXPECT_TRUE(commands.lines.empty());
}

// Each button must show active while pressed and run its command on release. Toggle-like buttons
// fall back to hover afterwards, while material buttons stay active because the override they set
// is now current.
TEST_F(UISkinTest, PressShowsActiveAndReleaseRunsTheButtonsCommand)
{
    struct Case
    {
        int kind;
        const char* line;
        int stateAfter;
    } cases[] = {
        {eSkinWireframe, "scene.styletoggle wireframe", eSkinHover},
        {eSkinSketch, "scene.styletoggle sketch", eSkinHover},
        {eSkinSilhouette, "scene.styletoggle silhouette", eSkinHover},
        {eSkinTextured, "scene.material default", eSkinActive},
        {eSkinShaded, "scene.material shaded", eSkinActive},
        {eSkinBackground, "scene.material background", eSkinActive},
        {eSkinTransparent, "scene.material transparent", eSkinActive},
        {eSkinCartoon, "scene.material cartoon", eSkinActive},
        {eSkinPencil, "scene.material pencil", eSkinActive},
        {eSkinNone, "scene.material none", eSkinActive},
        {eSkinFullscreen, "toggleFullscreen", eSkinHover},
        {eSkinExit, "Exit", eSkinHover},
    };
    RecordedCommands commands;
    for (const Case& c : cases)
    {
        // Clearing the lines lets each case check only its own command.
        commands.lines.clear();
        // The style is saved so the effect of a style toggle can be checked and then undone.
        const int32_t styleBefore = scene->style();
        const float x = xOf(*skin, c.kind + 1), y = yOfRow(*skin, 1);
        EXPECT_TRUE(skin->pointerPress(x, y)) << c.line;
        EXPECT_EQ(element(c.kind).state, eSkinActive) << c.line;
        EXPECT_EQ(pixel(c.kind * kCell + 1, 1), slotPixel(eSkinActive)) << c.line;
        EXPECT_TRUE(skin->pointerRelease(x, y)) << c.line;
        const std::string line = c.line;
        // When no recorder caught the line, the engine's own "scene" command handled it, so the
        // test checks its effect on the scene instead.
        if (commands.lines.empty() && line.rfind("scene.styletoggle ", 0) == 0)
        {
            // The scene's own command ran: the style bit of the word flipped.
            const std::string word = line.substr(18);
            const int32_t bit = word == "wireframe" ? eStyleWireframe
                                : word == "sketch"  ? eStyleSketch
                                                    : eStyleSilhouette;
            // A toggle flips only its own bit: with the style at eStyleFilled, wireframe gives
            // eStyleFilled ^ eStyleWireframe.
            EXPECT_EQ(scene->style(), styleBefore ^ bit) << c.line;
            // The style is restored so the next case starts from the same style.
            scene->setStyle(styleBefore);
        }
        else if (commands.lines.empty() && line.rfind("scene.material ", 0) == 0)
        {
            // The scene's own command ran: the override is the material of that name.
            const std::string name = line.substr(15);
            // "default" stands for no override, so the expected material is null.
            cMaterial* expected = name == "default" ? nullptr : scene->findMaterial(name);
            EXPECT_EQ(scene->overrideMaterial(), expected) << c.line;
            scene->setOverrideMaterial(nullptr);
        }
        else
            EXPECT_EQ(commands.lines, std::vector<std::string>{c.line});
        EXPECT_EQ(element(c.kind).state, c.stateAfter) << c.line;
        // The state is reset so the next case presses from normal.
        element(c.kind).state = eSkinNormal;
    }
}

TEST_F(UISkinTest, SceneOperationsOfTheButtons)
{
    cRef<cSegmentDummy> lamp(new cSegmentDummy("Lamp"));
    cRef<cSegmentDummy> candle(new cSegmentDummy("Candle"));
    world->addChild(lamp.get());
    world->addChild(candle.get());
    // Switch swaps the enabled flags of its two targets: the lamp, off, comes on and the candle,
    // on, goes off.
    element(eSkinSwitch).target = "Lamp";
    element(eSkinSwitch).secondTarget = "Candle";
    lamp->setEnabled(false);
    candle->setEnabled(true);
    EXPECT_TRUE(click(eSkinSwitch));
    EXPECT_TRUE(lamp->isEnabled());
    EXPECT_FALSE(candle->isEnabled());

    element(eSkinSelection).target = "kitchen";
    // Selection stores its target in the scene, and after refreshAll the element shows active
    // because the scene's selection matches its target.
    EXPECT_TRUE(click(eSkinSelection));
    EXPECT_EQ(scene->skinSelection(), "kitchen");
    skin->refreshAll();
    EXPECT_EQ(element(eSkinSelection).state, eSkinActive);

    std::vector<cSegment*> teleported;
    // Captures the local vector by reference, which is why TearDown clears the services.
    uiSkinServices().teleport = [&](cSegment* s) { teleported.push_back(s); };
    element(eSkinViewpoint).target = "Lamp";
    EXPECT_TRUE(click(eSkinViewpoint));
    element(eSkinViewpoint).target = "Nowhere";
    EXPECT_TRUE(click(eSkinViewpoint));
    EXPECT_TRUE(click(eSkinNavigationCamera));
    // The viewpoint of a known name teleports to that segment. An unknown name and the navigation
    // camera both pass null.
    EXPECT_EQ(teleported, (std::vector<cSegment*>{lamp.get(), nullptr, nullptr}));

    // The volume starts at 65535; the first Sound click mutes it to 0 and the second brings back
    // 65535.
    int volume = 65535;
    uiSkinServices().soundAvailable = [] { return true; };
    uiSkinServices().masterVolume = [&] { return volume; };
    uiSkinServices().setMasterVolume = [&](int v) { volume = v; };
    EXPECT_TRUE(click(eSkinSound));
    EXPECT_EQ(volume, 0);
    EXPECT_TRUE(click(eSkinSound));
    EXPECT_EQ(volume, 65535);
}

TEST_F(UISkinTest, PlayIsDisabledWhileTheWorldTimelineRuns)
{
    cRef<cTimeline> timeline(new cTimeline("World"));
    // Play and Stop act on the scene's world timeline, so one is set first.
    scene->setWorldTimeline(timeline.get());
    EXPECT_TRUE(click(eSkinPlay));
    // States change only on refresh, so refreshAll runs after each click before the states are
    // checked.
    skin->refreshAll();
    EXPECT_TRUE(timeline->isEnabled());
    EXPECT_EQ(element(eSkinPlay).state, eSkinDisabled);
    EXPECT_TRUE(click(eSkinStop));
    skin->refreshAll();
    EXPECT_FALSE(timeline->isEnabled());
    EXPECT_EQ(element(eSkinPlay).state, eSkinNormal);
}

TEST_F(UISkinTest, RefreshRulesFollowStyleAndOverrideMaterial)
{
    // With the override material "none" and the wireframe bit set, refreshAll must disable
    // silhouette, make none and wireframe active, and leave textured and shaded normal.
    scene->setOverrideMaterial(scene->builtinMaterial(eBuiltinNone));
    scene->setStyle(eStyleFilled | eStyleWireframe);
    element(eSkinSelection).target = "kitchen";
    // Clearing the dirty rectangle first lets it show which cells the refresh repainted.
    skin->dirtyRect = {};
    skin->refreshAll();
    EXPECT_EQ(element(eSkinSilhouette).state, eSkinDisabled) << "none disables silhouette";
    EXPECT_EQ(element(eSkinNone).state, eSkinActive);
    EXPECT_EQ(element(eSkinWireframe).state, eSkinActive);
    EXPECT_EQ(element(eSkinTextured).state, eSkinNormal);
    EXPECT_EQ(element(eSkinShaded).state, eSkinNormal);
    // Only the changed elements were painted: the dirty rectangle spans wireframe to none.
    EXPECT_EQ(skin->dirtyRect, (cSkinRect{0, 0, (eSkinNone + 1) * kCell - 1, 2}));

    scene->setOverrideMaterial(nullptr);
    skin->refreshAll();
    EXPECT_EQ(element(eSkinSilhouette).state, eSkinNormal);
    EXPECT_EQ(element(eSkinTextured).state, eSkinActive);

    // Hover survives a refresh.
    skin->pointerMove(xOf(*skin, eSkinRewind + 1), yOfRow(*skin, 0));
    skin->refreshAll();
    EXPECT_EQ(element(eSkinRewind).state, eSkinHover);
}

TEST_F(UISkinTest, PictureElementCapturesUntilTheNextRelease)
{
    RecordedCommands commands;
    // Clicking the picture element captures the pointer, with captured set to its id.
    EXPECT_TRUE(click(eSkinPicture));
    EXPECT_EQ(skin->captured, eSkinPicture + 1);
    EXPECT_TRUE(skin->pointerMove(0.99f, 0.99f)) << "claims everything while shown";
    // The next release anywhere only hides it, even over a button.
    EXPECT_TRUE(skin->pointerRelease(xOf(*skin, eSkinExit + 1), yOfRow(*skin, 1)));
    EXPECT_EQ(skin->captured, 0);
    EXPECT_TRUE(commands.lines.empty());
}

TEST_F(UISkinTest, ElementKindsOutsideTheTableAreInert)
{
    RecordedCommands commands;
    // Kinds with no entry in the table are clicked like any element and the clicks are claimed,
    // but they run nothing and refreshAll leaves them alone.
    element(eSkinExit).kind = 1000;
    element(eSkinFullscreen).kind = -7;
    EXPECT_TRUE(click(eSkinExit));
    EXPECT_TRUE(click(eSkinFullscreen));
    skin->refreshAll();
    EXPECT_TRUE(commands.lines.empty());
}

// ---- pictures and hostile rectangles ---------------------------------------------------------

TEST(UISkinPictures, BlackIsTransparentWithoutAlphaAndAlphaIsKept)
{
    cUISkin skin;
    // Without alpha, pure black turns into 0, fully transparent; any other colour, even 0x000001,
    // becomes opaque.
    cSolidPicture black(2, 2, 0x000000, false);
    ASSERT_TRUE(skin.setPicture(0, black));
    EXPECT_EQ(skin.stateImages[0][0], 0u);
    cSolidPicture blue(2, 2, 0x000001, false);
    ASSERT_TRUE(skin.setPicture(1, blue));
    EXPECT_EQ(skin.stateImages[1][3], 0xFF000001u);
    // A picture with alpha keeps its own alpha, here 0x40, in the top byte.
    cSolidPicture halfRed(2, 2, 0xFF0000, true, 0x40);
    ASSERT_TRUE(skin.setPicture(2, halfRed));
    EXPECT_EQ(skin.stateImages[2][0], 0x40FF0000u);
    cSolidPicture other(3, 2, 0x101010, false);
    // The first picture fixes the size, so a 3 x 2 picture is refused and slot 3 stays unset; the
    // mask has bits 0 to 2, which is 7.
    EXPECT_FALSE(skin.setPicture(3, other)) << "another size is skipped";
    EXPECT_EQ(skin.imageMask, 7u);
}

// A 4 x 2 PNG without alpha: the left column black, the rest grey.
std::string writePicture(const cTempFolder& folder, const char* name)
{
    // Two rows of 4 pixels at 3 bytes each make 12 bytes per row, all 0x80 except the first
    // pixel's three bytes, which are 0.
    const std::string path = folder / name;
    std::vector<uint8_t> rows(2 * 12, 0x80);
    for (int y = 0; y < 2; ++y)
        std::fill(rows.begin() + y * 12, rows.begin() + y * 12 + 3, 0);
    cPngWriter writer;
    EXPECT_TRUE(writer.open(path.c_str(), 4, 2, false, true));
    EXPECT_TRUE(writer.writeRows(rows.data(), 2));
    EXPECT_TRUE(writer.close());
    return path;
}

TEST(UISkinPictures, FilesAreLoadedByTheirExtensionAndSkippedOtherwise)
{
    cTempFolder folder;
    const std::string png = writePicture(folder, "normal.png");
    cUISkin skin;
    // The size of the first picture loaded becomes the skin's size, 4 x 2.
    ASSERT_TRUE(skin.loadPicture(3, png));
    EXPECT_EQ(skin.width(), 4u);
    EXPECT_EQ(skin.height(), 2u);
    EXPECT_EQ(skin.stateImages[3][0], 0u) << "black without alpha is transparent";
    EXPECT_EQ(skin.stateImages[3][1], 0xFF808080u);
    std::filesystem::copy_file(png, folder / "normal.gif");
    // Only the extension decides, so a PNG copied under ".gif" is refused.
    EXPECT_FALSE(skin.loadPicture(1, folder / "normal.gif")) << "not an extension of the list";
    EXPECT_FALSE(skin.loadPicture(1, folder / "missing.png"));
    EXPECT_FALSE(skin.loadPicture(1, folder / "noextension"));
    std::filesystem::copy_file(png, folder / "NAMED.PNG");
    EXPECT_TRUE(skin.loadPicture(1, folder / "NAMED.PNG")) << "the extension ignores case";
    // Slots 3 and 1 loaded, so the mask has bits 3 and 1.
    EXPECT_EQ(skin.imageMask, 0b1010u);

    // A stored skin loads its pictures by name and composes them.
    cUISkin stored;
    // The size is set without any picture; the picture comes only from the file name in the
    // stream.
    stored.resize(4, 2);
    stored.imageFiles[3] = png;
    stored.active = true;
    // The skin is written and then read back, so loading the file named in the stream happens
    // during the read.
    cFileBuffer file(writeStream(&stored));
    cStreamLoad reader(file);
    cRef<cComponent> read;
    ASSERT_TRUE(reader.readRoot(read));
    auto* copy = dynamic_cast<cUISkin*>(read.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->imageMask, 8u);
    EXPECT_EQ(copy->composite[1], 0xFF808080u);
    // After loading, the whole 4 x 2 skin is marked dirty, inclusive 0..3 by 0..1.
    EXPECT_EQ(copy->dirtyRect, (cSkinRect{0, 0, 3, 1}));
}

TEST(UISkinPictures, MissingStatePicturesFallBackToNormalThenTransparent)
{
    cUISkin skin;
    // Only slot 3, the normal picture, is present.
    cSolidPicture normal(2, 1, slotColour(3), false);
    ASSERT_TRUE(skin.setPicture(3, normal));
    skin.elements.resize(1);
    skin.elements[0].rect = {0, 0, 1, 0};
    skin.idMap = {1, 1};
    skin.active = true;
    // The element is hovered, but with no hover picture its pixels come from slot 3.
    skin.elements[0].state = eSkinHover;
    skin.compose();
    EXPECT_EQ(skin.composite[0], slotPixel(3));
    // Clearing the mask, while the images stay, makes paintElement find no picture at all, so the
    // pixel becomes transparent.
    skin.imageMask = 0;
    skin.paintElement(1);
    EXPECT_EQ(skin.composite[0], 0u);
}

TEST_F(UISkinTest, HostileRectanglesAreClampedToTheSkin)
{
    // Each rectangle is painted as element 1, and the dirty area must be its part inside the skin,
    // or empty when nothing of it lies inside.
    struct Case
    {
        const char* name;
        cSkinRect rect;
        cSkinRect dirty;
    } cases[] = {
        {"past every edge",
         {-50, -50, 100000, 100000},
         {0, 0, int32_t(skin->width()) - 1, kRows - 1}},
        {"extreme ints",
         {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
         {0, 0, int32_t(skin->width()) - 1, kRows - 1}},
        {"wholly outside", {5000, 5000, 6000, 6000}, {}},
        {"inverted", {10, 2, 3, 1}, {}},
    };
    for (const Case& c : cases)
    {
        element(0).rect = c.rect;
        element(0).state = eSkinActive;
        skin->dirtyRect = {};
        skin->paintElement(1);
        EXPECT_EQ(skin->dirtyRect, c.dirty) << c.name;
    }
    // The upload takes the clipped rectangle.
    log().clear();
    // The dirty rectangle is set far past the skin before each render. The first render makes the
    // texture and uploads nothing, so only the second one records an upload.
    skin->dirtyRect = {-10, -10, 1 << 20, 1 << 20};
    cRenderContext context;
    context.pass = eRenderPassScreen;
    context.camera = camera.get();
    skin->render(context);
    skin->dirtyRect = {-10, -10, 1 << 20, 1 << 20};
    skin->render(context);
    ASSERT_EQ(log().uploads.size(), 1u) << "the first draw makes the texture from the composite";
    // Upload right and bottom are exclusive, one past the dirty rectangle's inclusive edges (width
    // - 1 becomes width, row 3 becomes 4).
    EXPECT_EQ(log().uploads[0].right, int(skin->width()));
    EXPECT_EQ(log().uploads[0].bottom, kRows);
    EXPECT_EQ(log().uploads[0].left, 0);
}

// ---- drawing ---------------------------------------------------------------------------------

TEST_F(UISkinTest, DrawsInTheScreenPassAndUploadsOnlyTheChangedButton)
{
    // Updating the scene before the first render lets the skin draw in the screen pass, where the
    // texture is made once from the whole composite.
    scene->update(10);
    log().clear();
    scene->render(nullptr);
    ASSERT_EQ(log().paddedTextures, 1);
    int uiDraws = 0;
    for (const cRecordedDraw& d : log().draws)
        uiDraws += d.effect == 17 ? 1 : 0;
    EXPECT_EQ(uiDraws, 1);
    EXPECT_TRUE(log().uploads.empty()) << "the new texture holds the whole composite";

    log().clear();
    // Hovering element 3, index 2, repaints its cell, columns 8 to 11 and rows 0 to 2.
    skin->pointerMove(xOf(*skin, 3), yOfRow(*skin, 1));
    scene->render(nullptr);
    ASSERT_EQ(log().uploads.size(), 1u);
    const cRecordedUpload& u = log().uploads[0];
    // The upload is exclusive at its right and bottom, so it spans columns 8 to 12 and rows 0 to
    // 3.
    EXPECT_EQ(u.left, 2 * kCell);
    EXPECT_EQ(u.right, 3 * kCell);
    EXPECT_EQ(u.top, 0);
    EXPECT_EQ(u.bottom, 3);
    // top is 0, so the rectangle's corner sits at composite index 0 * width + left.
    EXPECT_EQ(u.firstPixel, skin->composite[std::size_t(u.left)]) << "the pixels handed over start at the rectangle's corner";
    EXPECT_EQ(log().paddedTextures, 0) << "the texture is made once per renderer life";

    log().clear();
    scene->render(nullptr);
    EXPECT_TRUE(log().uploads.empty()) << "nothing changed, nothing copied";
}

TEST_F(UISkinTest, CapturedPictureIsDrawnInsteadOfTheSkin)
{
    // The captured picture draws with its element's material, given its own effect number so its
    // draw can be told from the skin's.
    element(eSkinPicture).material.effect = 19;
    click(eSkinPicture);
    cRenderContext context;
    context.pass = eRenderPassScreen;
    context.camera = camera.get();
    log().clear();
    skin->render(context);
    ASSERT_EQ(log().draws.size(), 1u);
    EXPECT_EQ(log().draws[0].effect, 19u);
    // In the blended pass nothing is drawn, captured picture or skin.
    context.pass = eRenderPassBlended;
    log().clear();
    skin->render(context);
    EXPECT_TRUE(log().draws.empty()) << "only the screen pass draws";
}

// ---- stored form -----------------------------------------------------------------------------

std::vector<uint8_t> skinBytes(cUISkin& skin)
{
    // The bytes of the skin written as a stream root.
    return writeStream(&skin);
}

// Message boxes are turned off so a damaged stream fails quietly. ok comes from readRoot, and the
// result is null when what was read is not a cUISkin.
cRef<cUISkin> readSkin(const std::vector<uint8_t>& bytes, bool& ok)
{
    cFileBuffer file(bytes);
    cStreamLoad reader(file);
    reader.setShowMessageBox(false);
    cRef<cComponent> read;
    ok = reader.readRoot(read);
    return cRef<cUISkin>(dynamic_cast<cUISkin*>(read.get()));
}

// The offset of the first occurrence of four little-endian ints.
std::size_t find(const std::vector<uint8_t>& bytes, std::initializer_list<int32_t> values)
{
    // Each int becomes four bytes, low byte first: 300 gives 2C 01 00 00.
    std::vector<uint8_t> pattern;
    for (int32_t v : values)
        for (int i = 0; i < 4; ++i)
            pattern.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    auto at = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
    // npos means the pattern is not in the bytes.
    return at == bytes.end() ? std::string::npos : std::size_t(at - bytes.begin());
}

TEST(UISkinStream, ElementsIdMapAndFilesReadBackAndWriteTheSameBytes)
{
    // A target and a second target are set, so the strings are part of the stream too.
    cRef<cUISkin> skin = buildSkin();
    skin->elements[eSkinViewpoint].target = "Hall";
    skin->elements[eSkinSwitch].secondTarget = "Lamp";
    skin->extent = {0, 0, 95, 3};
    const std::vector<uint8_t> bytes = skinBytes(*skin);
    bool ok = false;
    cRef<cUISkin> copy = readSkin(bytes, ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->active);
    EXPECT_EQ(copy->width(), skin->width());
    ASSERT_EQ(copy->elements.size(), skin->elements.size());
    for (std::size_t i = 0; i < copy->elements.size(); ++i)
    {
        EXPECT_EQ(copy->elements[i].kind, skin->elements[i].kind);
        EXPECT_EQ(copy->elements[i].rect, skin->elements[i].rect);
    }
    EXPECT_EQ(copy->elements[eSkinViewpoint].target, "Hall");
    EXPECT_EQ(copy->elements[eSkinSwitch].secondTarget, "Lamp");
    EXPECT_EQ(copy->idMap, skin->idMap);
    EXPECT_EQ(copy->extent, skin->extent);
    // Writing the copy must give the same bytes, so nothing is lost or reordered when read back.
    EXPECT_EQ(skinBytes(*copy), bytes);
}

TEST(UISkinStream, RunLengthOfLongAndShortRuns)
{
    // One row of 300 values 5, then 254 values 6: 255, int 300, int 5; 254, int 6; 0.
    cUISkin skin;
    // A single row 554 wide holds both runs: 300 + 254.
    cSolidPicture picture(554, 1, 0x111111, false);
    ASSERT_TRUE(skin.setPicture(3, picture));
    std::fill(skin.idMap.begin(), skin.idMap.begin() + 300, 5);
    std::fill(skin.idMap.begin() + 300, skin.idMap.end(), 6);
    skin.active = true;
    const std::vector<uint8_t> bytes = skinBytes(skin);
    // A run of 255 or more is written as the byte 255 followed by an int count, while a shorter
    // one fits its count in a single byte; 300 is 0x12C, hence 44, 1, 0, 0.
    const std::vector<uint8_t> tail{255, 44, 1, 0, 0, 5, 0, 0, 0, 254, 6, 0, 0, 0, 0};
    ASSERT_GE(bytes.size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), bytes.end() - tail.size()));
}

// A 2 x 2 active skin written, with its width and height found after its extent marker.
struct HostileSkin
{
    std::vector<uint8_t> bytes;
    std::size_t sizeAt = 0;
    // Writes a 2 x 2 skin with one element and records where its width and height lie in the
    // bytes.
    HostileSkin()
    {
        cUISkin skin;
        cSolidPicture picture(2, 2, 0x111111, false);
        EXPECT_TRUE(skin.setPicture(3, picture));
        skin.idMap = {1, 1, -1, 0};
        skin.elements.resize(1);
        skin.active = true;
        // Each coordinate of the extent is a distinct large value, so the four ints are easy to
        // find in the bytes.
        skin.extent = {0x1234567, 0x2345678, 0x3456789, 0x456789A};
        bytes = writeStream(&skin);
        // Stored as maxX, maxY, minX, minY, then width and height.
        sizeAt = find(bytes, {0x3456789, 0x456789A, 0x1234567, 0x2345678}) + 16;
        // find returns npos when the pattern is missing, which the + 16 turns into npos + 16.
        EXPECT_NE(sizeAt, std::string::npos + 16);
    }
    void setSize(uint32_t w, uint32_t h)
    {
        // The new width and height overwrite the stored ones in place; the rest of the stream is
        // left as it was written.
        std::memcpy(bytes.data() + sizeAt, &w, 4);
        std::memcpy(bytes.data() + sizeAt + 4, &h, 4);
    }
};

// Each size is refused while reading: a side above 16384, or a product that is too large or wraps.
// The skin must then stay inactive with an empty map, and the read must still succeed because the
// id map data is skipped.
TEST(UISkinStream, SizesBeyondTheLimitsLeaveTheSkinInactiveAndTheStreamInStep)
{
    struct Case
    {
        const char* name;
        uint32_t w, h;
    } cases[] = {
        {"side too wide", 16385, 2},
        {"side too tall", 2, 16385},
        {"product too large", 16384, 16384},
        {"product wraps 32 bits", 65536, 65536},
        {"largest ints", 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const Case& c : cases)
    {
        // A fresh stream for each case, so one case's size does not carry into the next.
        HostileSkin hostile;
        hostile.setSize(c.w, c.h);
        bool ok = false;
        cRef<cUISkin> skin = readSkin(hostile.bytes, ok);
        EXPECT_TRUE(ok) << c.name << ": the id map is read past";
        ASSERT_TRUE(skin) << c.name;
        EXPECT_FALSE(skin->active) << c.name;
        EXPECT_TRUE(skin->idMap.empty()) << c.name;
        // An inactive skin with no map claims no pointer move.
        EXPECT_FALSE(skin->pointerMove(0.1f, 0.1f)) << c.name;
    }
}

TEST(UISkinStream, DamagedRunLengthData)
{
    HostileSkin hostile;
    // The runs follow the six empty file names: runs {2, 1}, {1, -1}, {1, 0}, then 0.
    const std::size_t runsAt = hostile.sizeAt + 8 + 6;
    std::vector<uint8_t> overlong(hostile.bytes.begin(), hostile.bytes.begin() + runsAt);
    // One run of 2^31 - 1 entries of 7 fills the map and stops there; the next run is skipped.
    for (uint8_t b : {255, 0xFF, 0xFF, 0xFF, 0x7F, 7, 0, 0, 0, 3, 9, 0, 0, 0, 0})
        overlong.push_back(b);
    bool ok = false;
    cRef<cUISkin> skin = readSkin(overlong, ok);
    ASSERT_TRUE(ok);
    // The 2 x 2 map is filled with 7 and the extra length of the run is ignored.
    EXPECT_EQ(skin->idMap, (std::vector<int32_t>{7, 7, 7, 7}));

    // Without its terminator the load fails cleanly.
    std::vector<uint8_t> cut(hostile.bytes.begin(), hostile.bytes.end() - 1);
    // A null skin or a failed read both count as failure.
    EXPECT_FALSE(readSkin(cut, ok) && ok);
    // Every cut from the start of the runs to one byte before the end must fail.
    for (std::size_t n = runsAt; n < hostile.bytes.size(); ++n)
    {
        std::vector<uint8_t> part(hostile.bytes.begin(), hostile.bytes.begin() + n);
        readSkin(part, ok);
        EXPECT_FALSE(ok) << "cut at " << n;
    }
}

} // namespace
} // namespace qelt::testing
