// The real qelt_viewer with the real GL plug-in on a model file it builds itself, as a user runs
// it: how soon it ends after a close (a signal, Esc, the close box), the ends it takes by itself
// (--frames, --seconds, --screenshot), what it says when it runs headless, how little it works
// while nothing in the view changes, its overlays, and the copy of it that carries the demo.
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/grab_png.h"
#include "tests/support/png_picture.h"
#include "tests/support/viewer_launch.h"
#include "tests/support/x_peer.h"
#include "tests/support/x_view.h"
#include "tests/support/xdnd_source.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace qelt::testing
{
namespace
{

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

const char* const kFirstFrame = "First frame of the scene drawn\n";
const char* const kHeadlessNotice = "qelt_viewer: running headless";

// A floor and a box, as a modelling tool writes them: nothing in it moves.
void writeModel(const std::string& path)
{
    writeText(path, "v -4 0 -4\nv 4 0 -4\nv 4 0 4\nv -4 0 4\n"
                    "v -1 0 -1\nv 1 0 -1\nv 1 2 -1\nv -1 2 -1\n"
                    "f 1 2 3\nf 1 3 4\nf 5 6 7\nf 5 7 8\n");
}

// A valid model large enough that building it takes the builder some seconds: a floor of
// side x side squares, each two triangles.
void writeLargeModel(const std::string& path, int side)
{
    std::ofstream out(path);
    for (int y = 0; y <= side; ++y)
        for (int x = 0; x <= side; ++x)
            out << "v " << x << " 0 " << y << "\n";
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            const int corner = y * (side + 1) + x + 1; // OBJ counts from 1
            out << "f " << corner << ' ' << corner + 1 << ' ' << corner + side + 2 << "\nf "
                << corner << ' ' << corner + side + 2 << ' ' << corner + side + 1 << "\n";
        }
}

// The folders the program made for built models in its temporary folder.
std::vector<std::filesystem::path> modelFolders(const std::string& temporary)
{
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(temporary))
        if (entry.path().filename().string().rfind("qelt_model_", 0) == 0)
            folders.push_back(entry.path());
    return folders;
}

// True while a process runs whose command line names the model.
bool builderRuns(const std::string& model)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc"))
    {
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        const std::string line((std::istreambuf_iterator<char>(in)), {});
        if (line.rfind(QELT_TOOLS_FOLDER, 0) == 0 && line.find(model) != std::string::npos)
            return true;
    }
    return false;
}

// Where a drop 40 pixels into the view lands, in the root window's coordinates.
std::pair<int, int> dropPoint(cXPeer& peer, ::Window view)
{
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(peer.display(), view, DefaultRootWindow(peer.display()), 40, 40, &x, &y,
                          &child);
    return {x, y};
}

// A file as a file manager names it in a drop.
std::string fileUri(const std::string& path)
{
    std::string text = "file://";
    for (char c : path)
        text += c == ' ' ? std::string("%20") : std::string(1, c);
    return text + "\r\n";
}

EnvironmentChanges headless()
{
    return {{"QELT_WINDOW_SYSTEM", std::string("headless")},
            {"DISPLAY", std::nullopt},
            {"ALSOFT_DRIVERS", std::string("null")},
            // qelt_build is found on PATH.
            {"PATH", std::string(QELT_TOOLS_FOLDER) + ":/usr/bin:/bin"}};
}

EnvironmentChanges onDisplay(const std::string& display)
{
    EnvironmentChanges changes = headless();
    changes["QELT_WINDOW_SYSTEM"] = std::string("x11");
    changes["DISPLAY"] = display;
    return changes;
}

// How often a text occurs.
std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Width and height of a PNG file from its header; 0 x 0 when it is none.
std::pair<uint32_t, uint32_t> pngSize(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char header[24] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!in || !std::equal(signature, signature + 8, header))
        return {0, 0};
    auto big = [&](int at)
    {
        return uint32_t(header[at]) << 24 | uint32_t(header[at + 1]) << 16 | header[at + 2] << 8 |
               header[at + 3];
    };
    return {big(16), big(20)};
}

class ProgramRun : public ::testing::Test
{
  protected:
    void TearDown() override { program_.stop(); }

    std::string model()
    {
        const std::string path = program_.folder() / "box.obj";
        writeModel(path);
        return path;
    }

    cViewerLaunch program_;
};

// ---------------------------------------------------------------------------------------------
// The end of the program after a close
// ---------------------------------------------------------------------------------------------

enum class Close
{
    Signal,
    EscapeKey,
    CloseBox
};

struct cCloseCase
{
    const char* name;
    Close close;
};

class ClosedProgram : public ProgramRun, public ::testing::WithParamInterface<cCloseCase>
{
  protected:
    cXvfb xvfb_;
};

// From the close to the end of the process: well under the two seconds a fixed wait at the end
// took, even in a debug build with the address checker on a busy machine.
TEST_P(ClosedProgram, EndsSoonAfterTheClose)
{
    const Close close = GetParam().close;
    const bool display = close != Close::Signal;
    if (display && !xvfb_.available())
        GTEST_SKIP() << xvfb_.why();
    ASSERT_GT(program_.start(QELT_VIEWER_PATH, {model()},
                             display ? onDisplay(xvfb_.display()) : headless()),
              0);
    ASSERT_TRUE(program_.waitForText(kFirstFrame, seconds(120))) << program_.err();

    std::unique_ptr<cXPeer> peer;
    ::Window view = 0;
    if (display)
    {
        peer = std::make_unique<cXPeer>(xvfb_.display());
        view = viewerView(*peer);
        ASSERT_NE(view, 0u) << program_.err();
        if (close == Close::EscapeKey)
        {
            ASSERT_EQ(xdotool(xvfb_.display(),
                              {"mousemove", "--window", std::to_string(view), "10", "10"}),
                      0);
        }
    }
    const auto closed = steady_clock::now();
    switch (close)
    {
    case Close::Signal:
        ::kill(program_.pid(), SIGTERM);
        break;
    case Close::EscapeKey:
        ASSERT_EQ(xdotool(xvfb_.display(), {"key", "Escape"}), 0);
        break;
    case Close::CloseBox:
        peer->closeBox(peer->findTopLevel("qelt Viewer"));
        break;
    }
    EXPECT_EQ(program_.waitForExit(seconds(30)), 0) << program_.err();
    const auto took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - closed);
    EXPECT_LT(took.count(), 1500) << program_.err();
}

INSTANTIATE_TEST_SUITE_P(Ways, ClosedProgram,
                         ::testing::Values(cCloseCase{"Signal", Close::Signal},
                                           cCloseCase{"EscapeKey", Close::EscapeKey},
                                           cCloseCase{"CloseBox", Close::CloseBox}),
                         [](const auto& info) { return std::string(info.param.name); });

// The model's archive lies in a new folder only its user can enter, and goes with it when a
// signal ends the program.
TEST_F(ProgramRun, TheModelsArchiveIsPrivateAndGoesOnASignal)
{
    ASSERT_GT(program_.start(QELT_VIEWER_PATH, {model()}, headless()), 0);
    ASSERT_TRUE(program_.waitForText(kFirstFrame, seconds(120))) << program_.err();
    const std::vector<std::filesystem::path> folders = modelFolders(program_.temporary());
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(std::filesystem::status(folders[0]).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_TRUE(std::filesystem::exists(folders[0] / "box.arc"));
    EXPECT_EQ(program_.stop(), 0) << program_.err();
    EXPECT_FALSE(std::filesystem::exists(folders[0]));
}

// A build that runs long is told on the terminal and a close cancels it: the builder is killed
// and the program ends at once with nothing left behind; a build that takes more memory than
// allowed (here a limit of 1 MiB, which any build passes) is stopped with the reason.
class StoppedBuild : public ProgramRun
{
  protected:
    std::string largeModel()
    {
        const std::string path = program_.folder() / "floor.obj";
        writeLargeModel(path, 700);
        return path;
    }
};

TEST_F(StoppedBuild, ACloseDuringTheBuildCancelsIt)
{
    const std::string model = largeModel();
    ASSERT_GT(program_.start(QELT_VIEWER_PATH, {model}, headless()), 0);
    ASSERT_TRUE(
        program_.waitForText("qelt_viewer: importing the model \"" + model + "\": ", seconds(120)))
        << program_.err();
    EXPECT_TRUE(builderRuns(model));
    ::kill(program_.pid(), SIGTERM);
    EXPECT_EQ(program_.waitForExit(seconds(30)), 0) << program_.err();
    EXPECT_FALSE(builderRuns(model));
    EXPECT_TRUE(modelFolders(program_.temporary()).empty());
    EXPECT_EQ(program_.err().find(kFirstFrame), std::string::npos) << program_.err();
}

TEST_F(StoppedBuild, ABuildPastItsMemoryLimitIsStoppedWithTheReason)
{
    const std::string model = largeModel();
    EnvironmentChanges changes = headless();
    changes["QELT_BUILD_MEMORY_MB"] = std::string("1");
    ASSERT_GT(program_.start(QELT_VIEWER_PATH, {model}, changes), 0);
    EXPECT_EQ(program_.waitForExit(seconds(60)), 10) << program_.err();
    EXPECT_NE(program_.err().find("Cannot import the model \"" + model +
                                  "\": " QELT_TOOLS_FOLDER "/qelt_build took more than 1 MiB "
                                  "of memory and was stopped"),
              std::string::npos)
        << program_.err();
    EXPECT_FALSE(builderRuns(model));
    EXPECT_TRUE(modelFolders(program_.temporary()).empty());
}

// F7 asks for a renderer the installation does not have (the program started with -nodlls from a
// layout with the engine and the GL plug-in only): after its message the view comes back on the
// renderer that drew, so the keys work again and Esc ends the program.
class ProgramOnDisplay : public ProgramRun
{
  protected:
    // Starts the program on the model and answers its view once the scene's first frame is
    // drawn, with the pointer moved to (x, y) in it; 0 when any of that fails.
    ::Window startWithPointerAt(cXPeer& peer, int x, int y)
    {
        if (program_.start(QELT_VIEWER_PATH, {model()}, onDisplay(xvfb_.display())) <= 0 ||
            !program_.waitForText(kFirstFrame, seconds(120)))
            return 0;
        const ::Window view = viewerView(peer);
        const bool moved =
            view != 0 && xdotool(xvfb_.display(), {"mousemove", "--window", std::to_string(view),
                                                   std::to_string(x), std::to_string(y)}) == 0;
        return moved ? view : 0;
    }

    // The running program's view and host window, and where a drop into the view lands.
    struct cDropTarget
    {
        ::Window view = 0;
        ::Window host = 0;
        int x = 0, y = 0;
    };
    cDropTarget dropTarget(cXPeer& peer)
    {
        cDropTarget target;
        target.view = viewerView(peer);
        target.host = peer.findTopLevel("qelt Viewer");
        if (target.view != 0)
            std::tie(target.x, target.y) = dropPoint(peer, target.view);
        return target;
    }

    cXvfb xvfb_;
};

TEST_F(ProgramOnDisplay, AFailedRendererSwitchGoesBackToTheRendererThatDrew)
{
    if (!xvfb_.available())
        GTEST_SKIP() << xvfb_.why();
    const std::string viewer = program_.install(
        QELT_VIEWER_PATH, {{QELT_ENGINE_PATH, "qeltview.so"}, {QELT_GL_PLUGIN, "plinth_gl.so"}});
    ASSERT_GT(program_.start(viewer, {"-nodlls", model()}, onDisplay(xvfb_.display())), 0);
    ASSERT_TRUE(program_.waitForText(kFirstFrame, seconds(120))) << program_.err();
    cXPeer peer(xvfb_.display());
    const ::Window first = viewerView(peer);
    ASSERT_NE(first, 0u) << program_.err();
    ASSERT_EQ(xdotool(xvfb_.display(),
                      {"mousemove", "--window", std::to_string(first), "10", "30", "key", "F7"}),
              0);
    // The renderer's failure is told in a message box, which the user closes.
    ::Window box = 0;
    ASSERT_TRUE(eventually([&] { return (box = peer.findTopLevel("QELT")) != 0; }, seconds(60)))
        << program_.err();
    peer.closeBox(box);
    ASSERT_TRUE(program_.waitForText("The view goes back to the renderer \"gl\"", seconds(60)))
        << program_.err();
    ::Window again = 0;
    ASSERT_TRUE(eventually(
        [&]
        {
            again = viewerView(peer, milliseconds(200));
            return again != 0 && again != first;
        },
        seconds(60)))
        << program_.err();
    ASSERT_EQ(xdotool(xvfb_.display(), {"mousemove", "--window", std::to_string(again), "10", "30",
                                        "key", "Escape"}),
              0);
    EXPECT_EQ(program_.waitForExit(seconds(30)), 0) << program_.err();
}

// A model dropped on the view is built while the view goes on; Esc during that build kills the
// builder (it took a minute and more) and ends the program with its folder gone.
TEST_F(ProgramOnDisplay, EscapeDuringTheBuildOfADroppedModelCancelsIt)
{
    if (!xvfb_.available())
        GTEST_SKIP() << xvfb_.why();
    const std::string dropped = program_.folder() / "floor.obj";
    writeLargeModel(dropped, 700);
    ASSERT_GT(program_.start(QELT_VIEWER_PATH, {"-gl", model()}, onDisplay(xvfb_.display())), 0);
    ASSERT_TRUE(program_.waitForText(kFirstFrame, seconds(120))) << program_.err();
    cXPeer peer(xvfb_.display());
    const cDropTarget target = dropTarget(peer);
    ASSERT_NE(target.view, 0u) << program_.err();
    ASSERT_NE(target.host, 0u);
    dragOnto(
        peer, target.host, target.x, target.y, fileUri(dropped),
        [](const std::function<bool()>& done) { return eventually(done, seconds(60)); },
        [&] { return builderRuns(dropped); });
    ASSERT_TRUE(builderRuns(dropped)) << program_.err();
    ASSERT_EQ(xdotool(xvfb_.display(), {"mousemove", "--window", std::to_string(target.view), "10",
                                        "30", "key", "Escape"}),
              0);
    EXPECT_EQ(program_.waitForExit(seconds(30)), 0) << program_.err();
    EXPECT_FALSE(builderRuns(dropped));
    EXPECT_TRUE(modelFolders(program_.temporary()).empty());
}

// Files dropped on the view as a file manager drops them: a scene archive and a model open in the
// view in turn; a damaged archive is told in a box and the scene shown stays; the models'
// temporary archives go when the program ends.
TEST_F(ProgramOnDisplay, ADroppedSceneOrModelOpensInTheView)
{
    if (!xvfb_.available())
        GTEST_SKIP() << xvfb_.why();
    const std::string archive = program_.folder() / "dropped scene.arc";
    const cProcessResult built =
        runProcess(std::string(QELT_TOOLS_FOLDER) + "/qelt_build", {model(), "-o", archive}, {},
                   program_.folder().path(), seconds(120));
    ASSERT_EQ(built.exitCode, 0) << built.err;
    const std::string secondModel = program_.folder() / "second.obj";
    writeModel(secondModel);
    const std::string damaged = program_.folder() / "damaged.arc";
    writeText(damaged, "not a scene archive at all");

    ASSERT_GT(program_.start(QELT_VIEWER_PATH, {"-gl", model()}, onDisplay(xvfb_.display())), 0);
    ASSERT_TRUE(program_.waitForText(kFirstFrame, seconds(120))) << program_.err();
    cXPeer peer(xvfb_.display());
    const cDropTarget target = dropTarget(peer);
    ASSERT_NE(target.view, 0u) << program_.err();
    ASSERT_NE(target.host, 0u);
    const auto wait = [](const std::function<bool()>& done)
    { return eventually(done, seconds(120)); };

    struct Drop
    {
        const char* what;
        std::string file;
    };
    const Drop opened[] = {{"a scene archive", archive}, {"a model", secondModel}};
    std::size_t frames = 1;
    for (const Drop& drop : opened)
    {
        SCOPED_TRACE(drop.what);
        ++frames;
        dragOnto(peer, target.host, target.x, target.y, fileUri(drop.file), wait,
                 [&] { return occurrences(program_.err(), kFirstFrame) >= frames; });
    }

    // A damaged archive: one box, and the program goes on with the scene it shows.
    dragOnto(peer, target.host, target.x, target.y, fileUri(damaged), wait,
             [&] { return peer.findTopLevel("Error") != 0; });
    peer.closeBox(peer.findTopLevel("Error"));
    ASSERT_TRUE(eventually([&] { return peer.findTopLevel("Error") == 0; }, seconds(30)));
    EXPECT_EQ(occurrences(program_.err(), kFirstFrame), frames) << program_.err();
    const ::Window shown = viewerView(peer);
    ASSERT_NE(shown, 0u) << program_.err();
    ASSERT_EQ(xdotool(xvfb_.display(), {"mousemove", "--window", std::to_string(shown), "10", "30",
                                        "key", "Escape"}),
              0);
    EXPECT_EQ(program_.waitForExit(seconds(30)), 0) << program_.err();
    for (const auto& entry : std::filesystem::directory_iterator(program_.temporary()))
        EXPECT_EQ(entry.path().filename().string().rfind("qelt_model_", 0), std::string::npos)
            << entry.path();
}

// H shows the help over the view (a dark panel from its upper left corner), and H again hides
// it; F1 does the same.
TEST_F(ProgramOnDisplay, HelpKeysShowAndHideTheKeyList)
{
    if (!xvfb_.available())
        GTEST_SKIP() << xvfb_.why();
    cXPeer peer(xvfb_.display());
    const ::Window view = startWithPointerAt(peer, 700, 500);
    ASSERT_NE(view, 0u) << program_.err();
    // A settled picture, then one that stays the same for a while after each key.
    auto settled = [&]
    {
        cGrab last = grab(peer.display(), view);
        for (int i = 0; i < 50; ++i)
        {
            std::this_thread::sleep_for(milliseconds(200));
            cGrab next = grab(peer.display(), view);
            if (changedShare(last, next) == 0.0)
                return next;
            last = std::move(next);
        }
        return last;
    };
    const cGrab plain = settled();
    // The panel (0.12, 0.12, 0.14) at 82 % over what the view showed there.
    const cRgb under = plain.rgb(16, 16);
    const cRgb panel{int(0.82 * 31 + 0.18 * under.red), int(0.82 * 31 + 0.18 * under.green),
                     int(0.82 * 36 + 0.18 * under.blue)};
    for (const char* key : {"h", "F1"})
    {
        ASSERT_EQ(xdotool(xvfb_.display(), {"key", key}), 0);
        const cGrab shown = settled();
        keepShot(shown, std::string("help_overlay_") + key);
        // The panel's corner is dark, and it covers a large part of the view.
        EXPECT_TRUE(near(shown.rgb(16, 16), panel, 12))
            << key << " " << rgbText(shown.rgb(16, 16)) << " not " << rgbText(panel);
        EXPECT_GT(changedShare(plain, shown), 0.2) << key;
        ASSERT_EQ(xdotool(xvfb_.display(), {"key", key}), 0);
        EXPECT_LT(changedShare(plain, settled()), 0.01) << key << ": hidden again";
    }
}

// The part of a picture from (left, top) to (right, bottom), pixels outside it left out.
std::vector<uint32_t> region(const cGrab& picture, int left, int top, int right, int bottom)
{
    std::vector<uint32_t> pixels;
    for (int y = std::max(top, 0); y < std::min(bottom, picture.height); ++y)
        for (int x = std::max(left, 0); x < std::min(right, picture.width); ++x)
            pixels.push_back(picture.at(x, y));
    return pixels;
}

// I shows the frame statistics over the view (a dark panel in its upper right corner) and keeps
// the view drawing, so the figures change while it shows; I again hides it.
TEST_F(ProgramOnDisplay, StatisticsKeyShowsAndHidesTheFigures)
{
    if (!xvfb_.available())
        GTEST_SKIP() << xvfb_.why();
    cXPeer peer(xvfb_.display());
    const ::Window view = startWithPointerAt(peer, 400, 500);
    ASSERT_NE(view, 0u) << program_.err();
    // The still view: it stops drawing soon after the last change.
    cGrab plain = grab(peer.display(), view);
    ASSERT_TRUE(eventually(
        [&]
        {
            cGrab next = grab(peer.display(), view);
            const bool same = changedShare(plain, next) == 0.0;
            plain = std::move(next);
            return same;
        },
        seconds(30), sleepFor(milliseconds(300))));
    const int width = plain.width;
    // Inside the panel's upper right corner, on the margin around its text.
    const int cornerX = width - 16;
    const int cornerY = 16;
    const cRgb under = plain.rgb(cornerX, cornerY);
    const cRgb panel{int(0.82 * 31 + 0.18 * under.red), int(0.82 * 31 + 0.18 * under.green),
                     int(0.82 * 36 + 0.18 * under.blue)};
    auto panelShows = [&](const cGrab& picture)
    { return near(picture.rgb(cornerX, cornerY), panel, 12); };
    // The panel's region, the upper right part of the view.
    auto figures = [&](const cGrab& picture) { return region(picture, width - 200, 0, width, 90); };

    ASSERT_EQ(xdotool(xvfb_.display(), {"key", "i"}), 0);
    cGrab shown;
    ASSERT_TRUE(
        eventually([&] { return panelShows(shown = grab(peer.display(), view)); }, seconds(30)))
        << rgbText(shown.rgb(cornerX, cornerY)) << " not " << rgbText(panel);
    EXPECT_TRUE(near(shown.rgb(16, 16), plain.rgb(16, 16), 4)) << "only the statistics show";
    EXPECT_GT(changedShare(plain, shown), 0.02);
    EXPECT_LT(changedShare(plain, shown), 0.3) << "a small panel, not the whole view";
    // Figures that go on changing: the view keeps drawing while they show.
    int changes = 0;
    std::vector<uint32_t> last = figures(shown);
    ASSERT_TRUE(eventually(
        [&]
        {
            cGrab next = grab(peer.display(), view);
            if (!panelShows(next))
                return false;
            std::vector<uint32_t> now = figures(next);
            if (now != last)
            {
                ++changes;
                keepShot(next, "statistics_overlay");
            }
            last = std::move(now);
            return changes >= 3;
        },
        seconds(30), sleepFor(milliseconds(250))))
        << changes << " changes";

    ASSERT_EQ(xdotool(xvfb_.display(), {"key", "i"}), 0);
    ASSERT_TRUE(eventually([&] { return changedShare(plain, grab(peer.display(), view)) < 0.01; },
                           seconds(30)))
        << "hidden again";
}

// ---------------------------------------------------------------------------------------------
// Headless runs
// ---------------------------------------------------------------------------------------------

// Without an end asked for, a headless run says once how to end it, and runs until it is ended.
TEST_F(ProgramRun, HeadlessSaysOnceHowToEndIt)
{
    ASSERT_GT(program_.start(QELT_VIEWER_PATH, {model()}, headless()), 0);
    ASSERT_TRUE(program_.waitForText(kFirstFrame, seconds(120))) << program_.err();
    std::this_thread::sleep_for(milliseconds(500));
    EXPECT_FALSE(program_.ended()) << program_.err();
    const std::string err = program_.err();
    EXPECT_EQ(occurrences(err, kHeadlessNotice), 1u) << err;
    EXPECT_NE(err.find("--frames N or --seconds S"), std::string::npos) << err;
    EXPECT_EQ(program_.stop(), 0);
}

struct cOwnEndCase
{
    const char* name;
    std::vector<std::string> options;
    const char* endLine; // the debug line that tells this end
};

class HeadlessEnd : public ProgramRun, public ::testing::WithParamInterface<cOwnEndCase>
{
};

TEST_P(HeadlessEnd, EndsByItselfWithCodeZero)
{
    std::vector<std::string> args = GetParam().options;
    args.push_back(model());
    ASSERT_GT(program_.start(QELT_VIEWER_PATH, args, headless()), 0);
    EXPECT_EQ(program_.waitForExit(seconds(120)), 0) << program_.err();
    const std::string err = program_.err();
    EXPECT_NE(err.find(kFirstFrame), std::string::npos) << err;
    EXPECT_NE(err.find(GetParam().endLine, err.find(kFirstFrame)), std::string::npos) << err;
    EXPECT_EQ(err.find(kHeadlessNotice), std::string::npos) << err;
    // No thread of the program ends with the sound's context still current on it (the sound
    // library warns and keeps the context then).
    EXPECT_EQ(err.find("current for thread being destroyed"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Options, HeadlessEnd,
    ::testing::Values(
        cOwnEndCase{"Frames", {"--frames", "5"}, "The frames asked for are drawn; the view closes"},
        cOwnEndCase{"Seconds", {"--seconds", "0.5"}, "Viewer: the time asked for is over"}),
    [](const auto& info) { return std::string(info.param.name); });

// The first frame saved as a PNG of the size asked for, named relative to where the program
// started, then the end. The window keeps that size although the scene asks for its own.
TEST_F(ProgramRun, ScreenshotSavesTheFirstFrameAndEnds)
{
    ASSERT_GT(program_.start(QELT_VIEWER_PATH,
                             {"--size", "320x240", "--screenshot", "shot.png", model()},
                             headless()),
              0);
    EXPECT_EQ(program_.waitForExit(seconds(120)), 0) << program_.err();
    const auto size = pngSize(program_.folder() / "shot.png");
    EXPECT_EQ(size.first, 320u) << program_.err();
    EXPECT_EQ(size.second, 240u) << program_.err();
    const std::string err = program_.err();
    EXPECT_NE(err.rfind("WM_SIZE : 320 240"), std::string::npos) << err;
    EXPECT_GT(err.rfind("WM_SIZE : 320 240"), err.find(kFirstFrame)) << err;
}

// The viewer the build publishes with the demo in it shows the demo without being given a
// scene: its first frame is the one qelt_viewer draws of the demo archive.
TEST_F(ProgramRun, TheDemoViewerShowsTheDemoItCarries)
{
    const std::vector<std::string> options = {"--size", "320x240", "--screenshot", "shot.png"};
    ASSERT_GT(program_.start(QELT_DEMO_VIEWER_PATH, options, headless()), 0);
    EXPECT_EQ(program_.waitForExit(seconds(120)), 0) << program_.err();
    const std::string err = program_.err();
    EXPECT_NE(err.find(kFirstFrame), std::string::npos) << err;
    EXPECT_EQ(err.find("no scene"), std::string::npos) << err;

    cViewerLaunch viewer;
    std::vector<std::string> args = options;
    args.push_back(QELT_DEMO_ARCHIVE);
    ASSERT_GT(viewer.start(QELT_VIEWER_PATH, args, headless()), 0);
    EXPECT_EQ(viewer.waitForExit(seconds(120)), 0) << viewer.err();

    cPicture carried, given;
    ASSERT_TRUE(readPng(program_.folder() / "shot.png", carried)) << err;
    ASSERT_TRUE(readPng(viewer.folder() / "shot.png", given)) << viewer.err();
    ASSERT_EQ(carried.width, 320);
    ASSERT_EQ(carried.height, 240);
    ASSERT_EQ(carried.pixels.size(), given.pixels.size());
    // The demo's video may have moved on by a frame; the room is the same.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < carried.pixels.size(); i += 3)
        differing +=
            std::equal(&carried.pixels[i], &carried.pixels[i] + 3, &given.pixels[i]) ? 0 : 1;
    EXPECT_LT(double(differing) / double(carried.pixels.size() / 3), 0.05);
    // And the room is there: not one flat colour.
    std::set<std::vector<uint8_t>> colours;
    for (std::size_t i = 0; i < carried.pixels.size() && colours.size() < 16; i += 3)
        colours.insert({carried.pixels[i], carried.pixels[i + 1], carried.pixels[i + 2]});
    EXPECT_GE(colours.size(), 16u);
}

TEST_F(ProgramRun, AScreenshotThatCannotBeSavedEndsWithCodeTen)
{
    const std::string target = program_.folder() / "no folder/shot.png";
    ASSERT_GT(program_.start(QELT_VIEWER_PATH, {"--screenshot", target, model()}, headless()), 0);
    EXPECT_EQ(program_.waitForExit(seconds(120)), 10) << program_.err();
    EXPECT_NE(program_.err().find("Error: Cannot save the picture \"" + target + "\""),
              std::string::npos)
        << program_.err();
}

// qelt_tour takes a model file as qelt_viewer does, in a view of the size asked for, and leaves
// no archive behind.
TEST_F(ProgramRun, TourTakesAModelAndASize)
{
    const std::string out = program_.folder() / "tour";
    const cProcessResult result =
        runProcess(QELT_TOUR_PATH, {"--steps", "1", "--size", "320x240", model(), out},
                   {{"QELT_WINDOW_SYSTEM", std::string("headless")},
                    {"DISPLAY", std::nullopt},
                    {"ALSOFT_DRIVERS", std::string("null")},
                    {"ASAN_OPTIONS", std::string("detect_leaks=0")},
                    {"TMPDIR", program_.temporary()},
                    {"PATH", std::string(QELT_TOOLS_FOLDER) + ":/usr/bin:/bin"}},
                   program_.folder().path(), seconds(180));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const auto size = pngSize(out + "/01_textured.png");
    EXPECT_EQ(size.first, 320u) << result.err;
    EXPECT_EQ(size.second, 240u) << result.err;
    for (const auto& entry : std::filesystem::directory_iterator(program_.temporary()))
        EXPECT_EQ(entry.path().filename().string().rfind("qelt_model_", 0), std::string::npos)
            << entry.path();
}

// A still model with nothing held draws no frames of its own: over two seconds the program uses
// a small share of a processor (drawing all the time, it used more than half of one).
TEST_F(ProgramRun, AStillSceneLeavesTheProcessorAlone)
{
    ASSERT_GT(program_.start(QELT_VIEWER_PATH, {model()}, headless()), 0);
    ASSERT_TRUE(program_.waitForText(kFirstFrame, seconds(120))) << program_.err();
    // The frames after the first change are drawn, then the view settles.
    std::this_thread::sleep_for(seconds(1));
    const double before = processCpuSeconds(program_.pid());
    std::this_thread::sleep_for(seconds(2));
    const double after = processCpuSeconds(program_.pid());
    ASSERT_GE(before, 0.0);
    EXPECT_LT(after - before, 0.5) << "seconds of 2";
    EXPECT_EQ(program_.stop(), 0);
}

// Whether the running process has a library whose file name starts with stem mapped.
bool hasLibrary(pid_t pid, const std::string& stem)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);)
    {
        const std::size_t slash = line.rfind('/');
        if (slash != std::string::npos && line.compare(slash + 1, stem.size(), stem) == 0)
            return true;
    }
    return false;
}

// FFmpeg's libraries (with the codec libraries they bring, most of what the engine would load)
// come in only for a scene that plays a video: a model's scene starts without them. Neither loads
// SDL2 with no joystick device attached.
TEST_F(ProgramRun, VideoLibrariesAreLoadedOnlyForAVideo)
{
    struct cCase
    {
        const char* name;
        std::string scene;
        bool video;
    };
    const cCase cases[] = {{"a model", model(), false}, {"the demo", QELT_DEMO_ARCHIVE, true}};
    for (const cCase& c : cases)
    {
        cViewerLaunch program;
        ASSERT_GT(program.start(QELT_VIEWER_PATH, {"-gl", c.scene}, headless()), 0) << c.name;
        ASSERT_TRUE(program.waitForText(kFirstFrame, seconds(120))) << c.name << program.err();
        EXPECT_TRUE(hasLibrary(program.pid(), "qeltview.so")) << c.name;
        EXPECT_EQ(hasLibrary(program.pid(), "libavformat.so"), c.video) << c.name;
        EXPECT_EQ(hasLibrary(program.pid(), "libavcodec.so"), c.video) << c.name;
        if (!std::filesystem::exists("/dev/input/js0"))
        {
            EXPECT_FALSE(hasLibrary(program.pid(), "libSDL2")) << c.name;
        }
        EXPECT_EQ(program.stop(), 0) << c.name;
    }
}

} // namespace
} // namespace qelt::testing
