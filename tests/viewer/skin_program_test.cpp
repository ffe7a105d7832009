// The control panel in the real program on an X display (Xvfb): qelt_viewer with the OpenGL
// plug-in it carries shows a scene whose "Skin" the test builds; a click (xdotool) on the 3D view
// above the panel changes nothing, a click on the "cartoon" button runs its command (the quad is
// drawn with the cartoon material from then on), and the exit button ends the program with exit
// code 0. The view is read back with XGetImage; with QELT_SHOTS_DIR set, the grabs are kept there
// as PNG pictures.
#include "scene/material.h"
#include "scene/scene.h"
#include "scene/segment_camera.h"
#include "scene/segment_mesh.h"
#include "scene/tri_mesh.h"
#include "scene/ui_skin.h"
#include "tests/support/eventually.h"
#include "tests/support/grab_png.h"
#include "tests/support/viewer_on_display.h"
#include "tests/support/x_peer.h"
#include "tests/support/x_view.h"
#include "tests/support/xvfb.h"
#include "tools/scene_builder/scene_archive.h"
#include "tools/scene_builder/scene_assembly.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace qelt::testing
{
namespace
{

// ---- the panel -------------------------------------------------------------------------------
// A 200 x 150 skin over the 800 x 600 view (each skin pixel covers 4 x 4 view pixels): a grey bar
// in rows 120 to 149 holding two buttons; above it the skin is black, which is transparent.
constexpr int kSkinWidth = 200;
constexpr int kSkinHeight = 150;
constexpr int kBarTop = 120;

struct cButton
{
    int32_t kind;
    cSkinRect rect; // skin pixels, inclusive
};
const cButton kCartoon{eSkinCartoon, {10, 125, 59, 144}};
const cButton kExit{eSkinExit, {140, 125, 189, 144}};

// Button colours per state picture (red, green, blue); the bar is grey in every picture.
const cRgb kStateColour[4] = {
    {70, 70, 70},  // 0 disabled
    {240, 220, 0}, // 1 hover: yellow
    {220, 30, 30}, // 2 active: red
    {40, 80, 200}, // 3 normal: blue
};
const cRgb kBar{128, 128, 128};
// The camera's default clear colour.
// The quad's vertex colour, which its own material shows unchanged.
const cRgb kQuad{0x30, 0xA0, 0x50};

bool inside(const cSkinRect& r, int x, int y)
{
    return x >= r.minX && x <= r.maxX && y >= r.minY && y <= r.maxY;
}

// An uncompressed 24-bit picture file, top row first (descriptor bit 5), as the panel's state
// picture `state`.
std::vector<uint8_t> statePicture(int state)
{
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2; // true colour
    bytes[12] = kSkinWidth & 0xFF;
    bytes[13] = kSkinWidth >> 8;
    bytes[14] = kSkinHeight & 0xFF;
    bytes[15] = kSkinHeight >> 8;
    bytes[16] = 24;
    bytes[17] = 0x20;
    for (int y = 0; y < kSkinHeight; ++y)
        for (int x = 0; x < kSkinWidth; ++x)
        {
            cRgb c{0, 0, 0};
            if (inside(kCartoon.rect, x, y) || inside(kExit.rect, x, y))
                c = kStateColour[state];
            else if (y >= kBarTop)
                c = kBar;
            bytes.insert(bytes.end(), {uint8_t(c.blue), uint8_t(c.green), uint8_t(c.red)});
        }
    return bytes;
}

cRef<cUISkin> makeSkin(builder::cSceneFiles& files)
{
    cRef<cUISkin> skin(new cUISkin("Skin"));
    for (int state = 0; state < 4; ++state)
    {
        const std::string name = "panel" + std::to_string(state) + ".tga";
        files.add(name, statePicture(state));
        skin->imageFiles[state] = name;
    }
    // The size the pictures have; the stored skin is sized by them again when it loads.
    skin->resize(kSkinWidth, kSkinHeight);
    for (const cButton& button : {kCartoon, kExit})
    {
        cSkinElement element;
        element.kind = button.kind;
        element.rect = button.rect;
        skin->elements.push_back(element);
    }
    for (int y = 0; y < kSkinHeight; ++y)
        for (int x = 0; x < kSkinWidth; ++x)
            skin->idMap[std::size_t(y) * kSkinWidth + x] = inside(kCartoon.rect, x, y) ? 1
                                                           : inside(kExit.rect, x, y)  ? 2
                                                           : y >= kBarTop              ? -1
                                                                                       : 0;
    skin->extent = {0, 0, kSkinWidth - 1, kSkinHeight - 1};
    skin->active = true;
    return skin;
}

// ---- the scene -------------------------------------------------------------------------------
// The built-in style materials of every built scene, a camera at (0, -5, 0) looking along +y, a
// lit quad filling the upper part of the view at y = 10, and the panel.
std::vector<uint8_t> skinSceneArchive()
{
    builder::cSceneFiles files;
    cRef<cScene> scene = builder::newScene(files);
    cSegment* world = scene->worldRoot();

    cRef<cSegmentCamera> camera(new cSegmentCamera("Camera"));
    camera->setEnabled(true);
    camera->setTransform(translationMatrix({0, -5, 0}));
    world->addChild(camera.get());
    scene->setViewerCamera(camera.get());

    cRef<cMaterial> material(new cMaterial("wall"));
    cRef<cTriMesh> mesh(new cTriMesh("quad"));
    const float corners[4][2] = {{-6, -1}, {6, -1}, {6, 6}, {-6, 6}};
    for (const auto& corner : corners)
    {
        cTriMeshVertex v;
        v.position = {corner[0], 10, corner[1]};
        v.normal = {0.3f, -0.9f, 0.3f};
        v.colour = 0xFF000000u | uint32_t(kQuad.red) << 16 | uint32_t(kQuad.green) << 8 |
                   uint32_t(kQuad.blue);
        mesh->vertices.push_back(v);
    }
    mesh->ranges.push_back({0, 3});
    cTriMeshFaceGroup& group = mesh->faceGroups.emplace_back();
    // Clockwise seen from the camera, as scenes store their faces.
    group.faces.push_back({{0, 2, 1}, 0, 0});
    group.faces.push_back({{0, 3, 2}, 0, 0});
    group.parts.emplace_back().indexLists[0] = {{0, 2, 1, 0, 3, 2}};
    mesh->vertexFormat = eVertexPosition | eVertexNormal | eVertexColour;
    mesh->partMaterials.push_back({material, 1});
    cRef<cSegmentMesh> segment(new cSegmentMesh("Quad"));
    segment->setMesh(mesh.get());
    world->addChild(segment.get());

    cRef<cUISkin> skin = makeSkin(files);
    world->addChild(skin.get());

    const builder::cViewMode mode;
    const std::vector<uint8_t> core = builder::coreFile(*scene, mode, false);
    scene->dissolve();
    return builder::sceneArchive(builder::modeFile(mode), core, files);
}

// ---- looking at the view ---------------------------------------------------------------------
// The view pixel at the centre of a skin rectangle.
int viewX(const cSkinRect& r)
{
    return (r.minX + r.maxX + 1) * 2;
}
int viewY(const cSkinRect& r)
{
    return (r.minY + r.maxY + 1) * 2;
}

class SkinInTheProgram : public ::testing::Test
{
  protected:
    std::string err() { return program_.err(); }

    // Grabs the view until check accepts it; the last grab stays in last_.
    bool eventually(const std::function<bool(const cGrab&)>& check)
    {
        return qelt::testing::eventually(
            [&]
            {
                last_ = grab(peer_->display(), view_);
                return !last_.pixels.empty() && check(last_);
            },
            std::chrono::seconds(30), sleepFor(std::chrono::milliseconds(100)));
    }

    int xdotool(const std::vector<std::string>& arguments)
    {
        EXPECT_FALSE(findProgram("xdotool").empty())
            << "xdotool is installed by scripts/install-deps";
        return qelt::testing::xdotool(xvfb_.display(), arguments);
    }

    cXvfb xvfb_;
    cViewerLaunch program_;
    std::unique_ptr<cXPeer> peer_;
    ::Window view_ = 0;
    cGrab last_;
};

TEST_F(SkinInTheProgram, AClickRunsItsButtonsCommandAndTheExitButtonEndsTheProgram)
{
    if (!xvfb_.available())
        GTEST_SKIP() << xvfb_.why();
    const std::string archive = program_.folder() / "skin.arc";
    writeBytes(archive, skinSceneArchive());
    peer_ = std::make_unique<cXPeer>(xvfb_.display());
    view_ = showOnDisplay(program_, xvfb_, *peer_, QELT_VIEWER_PATH, archive, {},
                          std::chrono::milliseconds(0));
    ASSERT_NE(view_, 0u);

    const int cartoonX = viewX(kCartoon.rect), cartoonY = viewY(kCartoon.rect);
    const int exitX = viewX(kExit.rect), exitY = viewY(kExit.rect);
    // Above the bar the skin is transparent: the 3D quad shows through.
    const int sceneX = 400, sceneY = 200;

    // Idle: the pointer away from the panel, the quad drawn with its own material.
    ASSERT_EQ(xdotool({"mousemove", "--window", std::to_string(view_), "400", "100"}), 0);
    ASSERT_TRUE(eventually([&](const cGrab& g) { return near(g.rgb(sceneX, sceneY), kQuad, 8); }))
        << rgbText(last_.rgb(sceneX, sceneY)) << "\n"
        << err();
    const cGrab idle = last_;
    keepShot(idle, "skin-idle");

    // A click on the 3D view above the panel is not the panel's: nothing changes.
    ASSERT_EQ(xdotool({"mousemove", "--window", std::to_string(view_), std::to_string(sceneX),
                       std::to_string(sceneY), "click", "1"}),
              0);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    last_ = grab(peer_->display(), view_);
    EXPECT_TRUE(near(last_.rgb(sceneX, sceneY), idle.rgb(sceneX, sceneY), 4))
        << rgbText(last_.rgb(sceneX, sceneY)) << " against " << rgbText(idle.rgb(sceneX, sceneY));

    // A click on the cartoon button runs "scene.material \"cartoon\"": the quad is drawn with
    // the cartoon material from then on.
    ASSERT_EQ(xdotool({"mousemove", "--window", std::to_string(view_), std::to_string(cartoonX),
                       std::to_string(cartoonY), "click", "1"}),
              0);
    ASSERT_TRUE(eventually([&](const cGrab& g)
                           { return !near(g.rgb(sceneX, sceneY), idle.rgb(sceneX, sceneY), 8); }))
        << "scene " << rgbText(last_.rgb(sceneX, sceneY)) << " against "
        << rgbText(idle.rgb(sceneX, sceneY)) << "\n"
        << err();
    keepShot(last_, "skin-after-click");

    // The exit button ends the program the way the user's close does: exit code 0.
    ASSERT_EQ(xdotool({"mousemove", "--window", std::to_string(view_), std::to_string(exitX),
                       std::to_string(exitY), "click", "1"}),
              0);
    EXPECT_TRUE(program_.waitForText("Viewer terminated\n", std::chrono::seconds(90))) << err();
    EXPECT_EQ(program_.waitForExit(std::chrono::seconds(60)), 0) << err();
}

} // namespace
} // namespace qelt::testing
