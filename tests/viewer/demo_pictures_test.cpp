// The demo scene the build makes, looked at as a user sees it, against reference pictures:
// - qelt_tour --styles plays it with the real engine library and the real GL plug-in, headless on
//   surfaceless EGL, stops and rewinds its timelines (the ornament and the video stand still) and
//   pictures the view from where the visitor starts in every style of the context menu, each
//   chosen as the menu chooses it; every picture must match its reference;
// - the real qelt_viewer on an X display (Xvfb) shows the loading picture with a growing
//   progress bar while a scene loads, and the scene once it is handed over; the view is read back
//   with XGetImage. The demo loads too fast to be caught reliably, so the scene is a large one
//   made here: a green quad in front of the camera and many grids of triangles behind it that
//   take their time to be read.
// The references live in tests/viewer/fixtures/demo_pictures/. After a deliberate change of the
// look, write them again with
//   build/dev/tools/qelt_tour --styles build/dev/demo.arc tests/viewer/fixtures/demo_pictures
// (and the loading picture with QELT_SHOTS_DIR set, which keeps this test's grabs), and look at
// every one before committing it.
#include "render/image_writer.h"
#include "scene/material.h"
#include "scene/scene.h"
#include "scene/segment_camera.h"
#include "scene/segment_mesh.h"
#include "scene/tri_mesh.h"
#include "tests/support/png_picture.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_peer.h"
#include "tests/support/x_view.h"
#include "tests/support/xvfb.h"
#include "tests/viewer/demo_tour.h"
#include "tools/scene_builder/scene_archive.h"
#include "tools/scene_builder/scene_assembly.h"

#include <X11/Xutil.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <thread>

namespace qelt::testing
{
namespace
{

const std::string kReferences = QELT_SOURCE_DIR "/tests/viewer/fixtures/demo_pictures/";

// Keeps a picture as name.png in QELT_SHOTS_DIR when that is set (pixels as read: blue first).
void keep(const cPicture& picture, const std::string& name)
{
    const char* folder = std::getenv("QELT_SHOTS_DIR");
    if (folder == nullptr || picture.pixels.empty())
        return;
    const std::string path = std::string(folder) + "/" + name + ".png";
    cPngWriter writer;
    ASSERT_TRUE(writer.open(path.c_str(), picture.width, picture.height, false, true)) << path;
    ASSERT_TRUE(writer.writeRows(picture.pixels.data(), picture.height));
    ASSERT_TRUE(writer.close());
}

// The tolerance: llvmpipe draws the same picture every time on one machine, other Mesa versions
// may round a little differently or move an edge by a pixel. A pixel is an outlier when a
// channel differs by more than kChannelSlack; a picture matches when at most kOutlierShare of
// its pixels are outliers. The thinnest difference between two styles (sketch strokes over the
// textured view) is several times that share, which the references are checked for below.
constexpr int kChannelSlack = 32;
constexpr double kOutlierShare = 0.003;

struct cRect
{
    int left, top, right, bottom; // right and bottom excluded
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// The share of outliers between two pictures of one size, only pixels inside `within` and not
// inside `skip` compared.
double outlierShare(const cPicture& a, const cPicture& b, cRect within = {0, 0, 1 << 20, 1 << 20},
                    cRect skip = {0, 0, 0, 0})
{
    std::size_t outliers = 0, compared = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
        {
            if (!within.contains(x, y) || skip.contains(x, y))
                continue;
            ++compared;
            const uint8_t* p = a.at(x, y);
            const uint8_t* q = b.at(x, y);
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(p[c]) - int(q[c])) > kChannelSlack)
                {
                    ++outliers;
                    break;
                }
        }
    return compared == 0 ? 1.0 : double(outliers) / double(compared);
}

// The styles of the context menu as qelt_tour --styles pictures them, with what each shows.
struct cStyleCase
{
    const char* name;
    const char* shows;
};
const cStyleCase kStyles[] = {
    {"textured", "the room with its wallpaper, wood, rug and the video's first frame"},
    {"transparent", "every surface see-through over the sky colour"},
    {"shaded", "the lit material colours without textures"},
    {"cartoon", "grey bands of the shade ramp"},
    {"pencil", "hatching, dense on the dark walls and sparse on the lit floor"},
    {"background", "every surface in the one background colour"},
    {"none", "no surfaces: only the clear colour and the control panel"},
    {"silhouette", "the textured room with black outlines"},
    {"wireframe", "the textured room with its edges drawn"},
    {"sketch", "the textured room with sketch strokes along its edges"},
};

TEST(DemoPictures, EveryStyleOfTheMenuMatchesItsReferenceFromAFixedView)
{
    // The references themselves tell the styles apart by far more than the tolerance, so a
    // wrong style (or a missing texture) cannot pass for the right one.
    std::vector<cPicture> references(std::size(kStyles));
    for (std::size_t i = 0; i < std::size(kStyles); ++i)
        ASSERT_TRUE(readPng(kReferences + kStyles[i].name + ".png", references[i]))
            << kStyles[i].name;
    for (std::size_t i = 0; i < references.size(); ++i)
        for (std::size_t j = i + 1; j < references.size(); ++j)
            EXPECT_GT(outlierShare(references[i], references[j]), 2 * kOutlierShare)
                << kStyles[i].name << " and " << kStyles[j].name;

    cTempFolder folder;
    const std::string out = folder / "pictures";
    const cProcessResult result = runDemoTour(folder, {"--styles"});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;

    for (std::size_t i = 0; i < std::size(kStyles); ++i)
    {
        const cStyleCase& style = kStyles[i];
        cPicture picture;
        ASSERT_TRUE(readPng(out + "/" + style.name + ".png", picture)) << style.name;
        ASSERT_EQ(picture.width, references[i].width) << style.name;
        ASSERT_EQ(picture.height, references[i].height) << style.name;
        const double share = outlierShare(picture, references[i]);
        EXPECT_LE(share, kOutlierShare)
            << style.name << " should show " << style.shows << "; " << share
            << " of its pixels differ (QELT_SHOTS_DIR keeps it)";
        if (share > kOutlierShare)
            keep(picture, "demo_" + std::string(style.name));
    }
}

// ---- the progress screen in the real program ---------------------------------------------------

// A scene that takes a while to load: a camera at the origin looking along +y at a green quad
// that fills the view, and behind the camera grids of triangles, each grid one mesh of
// kGridSide x kGridSide squares.
constexpr int kGrids = 8, kGridSide = 120;

cRef<cTriMesh> gridMesh(const std::string& name, cMaterial& material, uint32_t colour)
{
    cRef<cTriMesh> mesh(new cTriMesh(name));
    for (int row = 0; row <= kGridSide; ++row)
        for (int column = 0; column <= kGridSide; ++column)
        {
            cTriMeshVertex v;
            v.position = {float(column) / kGridSide, 0, float(row) / kGridSide};
            v.normal = {0, -1, 0};
            v.colour = colour;
            mesh->vertices.push_back(v);
        }
    mesh->ranges.push_back({0, int32_t(mesh->vertices.size()) - 1});
    cTriMeshFaceGroup& group = mesh->faceGroups.emplace_back();
    std::vector<uint16_t>& indices = group.parts.emplace_back().indexLists[0].emplace_back();
    for (int row = 0; row < kGridSide; ++row)
        for (int column = 0; column < kGridSide; ++column)
        {
            const uint32_t a = uint32_t(row * (kGridSide + 1) + column), b = a + 1,
                           c = a + kGridSide + 1, d = c + 1;
            // Clockwise seen from -y, as scenes store their faces.
            for (const auto& face : {std::array<uint32_t, 3>{a, c, b}, {b, c, d}})
            {
                group.faces.push_back({{face[0], face[1], face[2]}, 0, 0});
                indices.insert(indices.end(), face.begin(), face.end());
            }
        }
    mesh->vertexFormat = eVertexPosition | eVertexNormal | eVertexColour;
    mesh->partMaterials.push_back({cRef<cMaterial>(&material), 1});
    return mesh;
}

std::vector<uint8_t> largeSceneArchive()
{
    builder::cSceneFiles files;
    cRef<cScene> scene = builder::newScene(files);
    cSegment* world = scene->worldRoot();
    cRef<cSegmentCamera> camera(new cSegmentCamera("Camera"));
    camera->setEnabled(true);
    world->addChild(camera.get());
    scene->setViewerCamera(camera.get());
    cRef<cMaterial> material(new cMaterial("green"));
    for (int i = 0; i <= kGrids; ++i)
    {
        // The first grid, scaled up, is the quad in front; the others lie behind the camera.
        cRef<cSegmentMesh> segment(new cSegmentMesh("Grid" + std::to_string(i)));
        segment->setMesh(gridMesh("grid" + std::to_string(i), *material, 0xFF30C040u).get());
        segment->setTransform(i == 0 ? scalingMatrix({40, 1, 40}) * translationMatrix({-20, 5, -20})
                                     : translationMatrix({float(i), -10, 0}));
        world->addChild(segment.get());
    }
    const builder::cViewMode mode;
    const std::vector<uint8_t> core = builder::coreFile(*scene, mode, false);
    scene->dissolve();
    return builder::sceneArchive(builder::modeFile(mode), core, files);
}

// A request about a window that is not (yet, or no longer) shown fails with an X error, which by
// default ends the process: this test's grabs while the program starts and resizes its window
// just come back empty.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// While it lives, X errors of this process are ignored.
struct cIgnoredXErrors
{
    cIgnoredXErrors() : previous(XSetErrorHandler(ignoreXError)) {}
    ~cIgnoredXErrors() { XSetErrorHandler(previous); }
    cIgnoredXErrors(const cIgnoredXErrors&) = delete;
    cIgnoredXErrors& operator=(const cIgnoredXErrors&) = delete;
    XErrorHandler previous;
};

// The program started by the test, ended (asked first, then forced) when the test ends.
struct cRunningProgram
{
    pid_t pid = -1;
    bool ended = false;
    cRunningProgram() = default;
    cRunningProgram(const cRunningProgram&) = delete;
    cRunningProgram& operator=(const cRunningProgram&) = delete;
    ~cRunningProgram()
    {
        if (pid <= 0 || !running())
            return;
        ::kill(-pid, SIGTERM);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (running() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (running())
        {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    bool running()
    {
        int status = 0;
        if (!ended && ::waitpid(pid, &status, WNOHANG) == pid)
            ended = true;
        return !ended;
    }
};

// The view of the program read back, blue-green-red like the pictures read from PNG files;
// empty while the window is not shown at that size.
cPicture grabView(Display* display, ::Window window, int width, int height)
{
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0 ||
        attributes.map_state != IsViewable)
        return {};
    const cGrab view = grab(display, window);
    if (view.width < width || view.height < height)
        return {};
    cPicture out;
    out.width = width;
    out.height = height;
    out.pixels.reserve(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const cRgb c = view.rgb(x, y);
            out.pixels.insert(out.pixels.end(), {uint8_t(c.blue), uint8_t(c.green), uint8_t(c.red)});
        }
    return out;
}

// The loading picture is compared inside its edges: they fade out over the clear colour, which
// the first progress screen (cleared before its colour is set) does not yet have. The bar is
// looked at on its own: where it runs (with a little margin), and the columns of its middle row
// from its left end to its right end when full.
constexpr cRect kInsideEdges{40, 40, 760, 560};
constexpr cRect kBarArea{328, 82, 750, 118};
constexpr int kBarRow = 99, kBarLeft = 336, kBarRight = 740;

bool dark(const uint8_t* p)
{
    return p[0] < 40 && p[1] < 40 && p[2] < 40;
}

// The bar is a run of dark columns from its left end with the band of the loading picture after
// it (the band's colour taken from the reference's right end, where its bar never reaches): how
// many columns are dark, or -1 when the row is not such a bar.
int barLength(const cPicture& picture, const cPicture& reference)
{
    int length = 0;
    while (kBarLeft + length < kBarRight && dark(picture.at(kBarLeft + length, kBarRow)))
        ++length;
    const uint8_t* band = reference.at(kBarRight - 1, kBarRow);
    // A couple of columns of filtering where the bar ends, then the band.
    for (int x = kBarLeft + length + 3; x < kBarRight; ++x)
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(picture.at(x, kBarRow)[c]) - int(band[c])) > kChannelSlack)
                return -1;
    return length;
}

TEST(DemoPictures, TheProgramShowsTheLoadingPictureWithItsBarUntilTheSceneIsThere)
{
    cXvfb xvfb;
    if (!xvfb.available())
        GTEST_SKIP() << xvfb.why();
    cPicture loading;
    ASSERT_TRUE(readPng(kReferences + "loading.png", loading));

    cTempFolder folder;
    const std::string archive = folder / "large.arc";
    writeBytes(archive, largeSceneArchive());
    const std::string temporary = folder / "tmp";
    std::filesystem::create_directories(temporary);
    cRunningProgram program;
    program.pid = process_detail::spawn(QELT_VIEWER_PATH, {"-gl", archive},
                                        {{"QELT_DEBUG_LOG", std::string("true")},
                                         {"QELT_MESSAGEBOX_ANSWERS", std::nullopt},
                                         {"QELT_DUMP_TYPE", std::nullopt},
                                         {"QELT_WINDOW_SYSTEM", std::string("x11")},
                                         {"DISPLAY", xvfb.display()},
                                         {"TMPDIR", temporary},
                                         {"ASAN_OPTIONS", std::string("detect_leaks=0")}},
                                        folder / "out.txt", folder / "err.txt", folder.path());
    ASSERT_GT(program.pid, 0);
    auto err = [&] { return process_detail::slurp(folder / "err.txt"); };

    // From the start on, the view is read back as fast as it goes until the scene is handed
    // over; the grabs that show the progress screen are kept.
    cXPeer peer(xvfb.display());
    ASSERT_NE(peer.display(), nullptr);
    const cIgnoredXErrors ignored;
    ::Window view = 0;
    std::vector<cPicture> progress;
    bool handedOver = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!handedOver && std::chrono::steady_clock::now() < deadline)
    {
        if (!program.running())
            break;
        // Read before the grab: a grab after the hand-over line may show the scene.
        handedOver = err().find("Scene handed over") != std::string::npos;
        if (view == 0)
        {
            if (const ::Window host = peer.findTopLevel("qelt Viewer"); host != 0)
                if (const std::vector<::Window> children = peer.children(host); !children.empty())
                    view = children.front();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        cPicture picture = grabView(peer.display(), view, loading.width, loading.height);
        if (!picture.pixels.empty() &&
            outlierShare(picture, loading, kInsideEdges, kBarArea) <= kOutlierShare)
            progress.push_back(std::move(picture));
    }
    EXPECT_TRUE(program.running()) << err();
    EXPECT_TRUE(handedOver) << err();
    ASSERT_FALSE(progress.empty()) << "no grab showed the loading picture\n" << err();

    // Each progress screen shows the bar growing from its left end, never shrinking.
    int lastLength = 0;
    for (std::size_t i = 0; i < progress.size(); ++i)
    {
        const int length = barLength(progress[i], loading);
        EXPECT_GE(length, lastLength) << "grab " << i;
        lastLength = std::max(lastLength, length);
        if (length < 0)
            keep(progress[i], "demo_progress_" + std::to_string(i));
    }
    EXPECT_GT(lastLength, 0) << "the bar showed no progress in " << progress.size() << " grabs";
    keep(progress.back(), "demo_loading");

    // Then the scene replaces the progress screen: the green quad fills the view.
    auto green = [](const cPicture& picture)
    {
        const uint8_t* p = picture.at(400, 300);
        return p[1] > 120 && p[0] < 110 && p[2] < 110;
    };
    cPicture shown;
    const auto sceneDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do
    {
        shown = grabView(peer.display(), view, loading.width, loading.height);
        if (!shown.pixels.empty() && green(shown))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < sceneDeadline);
    ASSERT_FALSE(shown.pixels.empty());
    EXPECT_TRUE(green(shown)) << "the scene should show after loading";
    EXPECT_GT(outlierShare(shown, loading, kInsideEdges, kBarArea), 0.5);
    keep(shown, "demo_after_loading");

    EXPECT_TRUE(program.running()) << err();
}

} // namespace
} // namespace qelt::testing
