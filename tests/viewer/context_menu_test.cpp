// The context menu in the running engine (headless, in the test process): a right click in the
// top 20 rows opens it with the scene's current checks, a scripted answer chooses an item whose
// command then runs; and a style text sent through _Exec@4 changes what the next frames draw.
#include "tests/scene/fixtures/recording_log.h"
#include "tests/support/temp_folder.h"
#include "tests/viewer/engine_host.h"
#include "tests/viewer/styled_scene.h"
#include "scene/segment_dummy.h"
#include "scene/ui_skin.h"
#include "viewer/view_commands.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <fstream>
#include <sstream>

namespace qelt::testing
{
namespace
{

using namespace platform;

class ContextMenu : public cEngineHostTest
{
  protected:
    // Starts the engine on the driver with the styled scene and waits until it is handed over.
    void startWithStyledScene(const char* driver)
    {
        // The engine keeps the archive mounted until the process ends.
        static std::deque<std::vector<uint8_t>> scenes;
        const std::vector<uint8_t>& scene = scenes.emplace_back(styledSceneArchive());
        start(driver);
        ASSERT_NE(engine_.loadSceneFromMemory(scene.data(), static_cast<uint32_t>(scene.size())),
                  nullptr);
        ASSERT_TRUE(waitForView());
        ASSERT_TRUE(pumpUntil(
            [&]
            {
                for (const std::string& text : log_->texts())
                    if (text.rfind("Scene handed over", 0) == 0)
                        return true;
                return false;
            }));
    }

    void rightClick(int x, int y)
    {
        const intptr_t point = (static_cast<intptr_t>(y) << 16) | x;
        postMessage(viewWindow(), WM_RBUTTONDOWN, MK_RBUTTON, point);
        postMessage(viewWindow(), WM_RBUTTONUP, 0, point);
    }

    void endEngine()
    {
        postMessage(host_, WM_CLOSE, 0, 0);
        ASSERT_TRUE(pumpUntilQuit());
        closeEngine();
    }
};

// What the test's stderr received while it was redirected into a file.
class cStderrCapture
{
  public:
    explicit cStderrCapture(const std::string& path) : path_(path)
    {
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int file = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        ::dup2(file, 2);
        ::close(file);
    }
    ~cStderrCapture()
    {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
    }
    std::string text() const
    {
        std::ifstream in(path_);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // The lines that start with prefix.
    std::vector<std::string> lines(const std::string& prefix) const
    {
        std::vector<std::string> found;
        std::istringstream in(text());
        for (std::string line; std::getline(in, line);)
            if (line.rfind(prefix, 0) == 0)
                found.push_back(line);
        return found;
    }

  private:
    std::string path_;
    int saved_ = -1;
};

constexpr const char* kUntouchedMenu =
    "Menu: -, Fill Style{Transparent, Shaded, Textured [x], Cartoon, Pencil, Background, None, "
    "-}, Edge Style{Silhouette, Wireframe, Sketch}, -, Capture Image, Capture Video";
constexpr const char* kCartoonMenu =
    "Menu: -, Fill Style{Transparent, Shaded, Textured, Cartoon [x], Pencil, Background, None, "
    "-}, Edge Style{Silhouette, Wireframe, Sketch}, -, Capture Image, Capture Video";

// Headless, the menu is its line on stderr, answered from QELT_MESSAGEBOX_ANSWERS. The first
// click is answered "Cartoon", whose command then runs through the view's command handler; the
// later menus (the list used up, so dismissed) show "Cartoon" checked. A click below the top 20
// rows opens no menu. Run in a process of its own, so the answer list is read fresh.
TEST_F(ContextMenu, ScriptedAnswerChoosesAnItemWhoseCommandRuns)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    cTempFolder folder;
    const std::string captured = folder / "stderr.txt";
    ::setenv("QELT_MESSAGEBOX_ANSWERS", "cartoon", 1);
    EXPECT_EXIT(
        {
            int code = 0;
            std::string seen;
            {
                cStderrCapture capture(captured);
                startWithStyledScene("none");
                rightClick(100, 20); // below the top rows: a navigation button, no menu
                pumpUntil(nullptr, std::chrono::milliseconds(300));
                if (!capture.lines("Menu:").empty())
                    code |= 4;
                rightClick(100, 19);
                pumpUntil([&] { return capture.lines("Menu:").size() >= 1; });
                // The chosen command is posted after the menu's line; later menus show its
                // effect once it has run.
                pumpUntil(
                    [&]
                    {
                        const std::vector<std::string> menus = capture.lines("Menu:");
                        if (menus.back() == kCartoonMenu)
                            return true;
                        rightClick(0, 0);
                        pumpUntil(nullptr, std::chrono::milliseconds(100));
                        return false;
                    });
                const std::vector<std::string> menus = capture.lines("Menu:");
                if (menus.empty() || menus.front() != kUntouchedMenu)
                    code |= 1;
                if (menus.size() < 2 || menus.back() != kCartoonMenu)
                    code |= 2;
                seen = capture.text();
            }
            std::fprintf(stderr, "%s\n", seen.c_str());
            std::fflush(stderr);
            std::_Exit(code);
        },
        ::testing::ExitedWithCode(0), "");
    ::unsetenv("QELT_MESSAGEBOX_ANSWERS");
}

// A styled scene with many segments, so reading it takes a while, and a 4 x 4 panel whose one
// button covers it and plays the world.
std::vector<uint8_t> longSceneArchive()
{
    return styledSceneArchive(
        [](cScene&, cSegment& world)
        {
            for (int i = 0; i < 20000; ++i)
            {
                const cRef<cSegmentDummy> segment(new cSegmentDummy("Filler" + std::to_string(i)));
                world.addChild(segment.get());
            }
            const cRef<cUISkin> panel(new cUISkin("Panel"));
            panel->resize(4, 4);
            cSkinElement play;
            play.kind = eSkinPlay;
            play.rect = {0, 0, 3, 3};
            panel->elements.push_back(play);
            std::fill(panel->idMap.begin(), panel->idMap.end(), 1);
            panel->extent = {0, 0, 3, 3};
            panel->active = true;
            world.addChild(panel.get());
        });
}

// Menu choices and panel clicks arrive every millisecond while a long scene loads, twice: the
// second time the first load's panel is there to be clicked. They act on the scene shown (or on
// none), never on the one still being read; the test command runs this under AddressSanitizer
// and ThreadSanitizer. Run in a process of its own, so no earlier test's archive is mounted.
TEST_F(ContextMenu, ChoicesAndPanelClicksDuringALongLoadLeaveTheSceneBeingReadAlone)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Outside the macro, whose arguments cannot hold the braced lists; run in the child only.
    const auto driveLoads = [this]
    {
        static const std::vector<uint8_t> archive = longSceneArchive();
        const int commands[] = {eCommandPlay,      eCommandStop,     eCommandForwardFrame,
                                eCommandBackFrame, eCommandRewind,   eCommandReverse,
                                eCommandCartoon,   eCommandTextured, eCommandWireframe,
                                eCommandSilhouette};
        const auto handedOver = [&]
        {
            int n = 0;
            for (const std::string& text : log_->texts())
                n += text.rfind("Scene handed over", 0) == 0 ? 1 : 0;
            return n;
        };
        start("none");
        int code = 0;
        std::size_t next = 0;
        for (int load = 1; load <= 2; ++load)
        {
            if (engine_.loadSceneFromMemory(archive.data(),
                                            static_cast<uint32_t>(archive.size())) == nullptr)
                code |= 1;
            if (load == 1 && !waitForView())
                code |= 2;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (handedOver() < load && std::chrono::steady_clock::now() < deadline)
            {
                const WindowHandle view = viewWindow();
                const intptr_t centre = (intptr_t(300) << 16) | 400;
                postMessage(view, WM_COMMAND, uintptr_t(commands[next++ % std::size(commands)]), 0);
                postMessage(view, WM_LBUTTONDOWN, MK_LBUTTON, centre);
                postMessage(view, WM_LBUTTONUP, 0, centre);
                pumpUntil(nullptr, std::chrono::milliseconds(1));
            }
            if (handedOver() < load)
                code |= 4;
        }
        endEngine();
        return code;
    };
    EXPECT_EXIT(std::_Exit(driveLoads()), ::testing::ExitedWithCode(0), "");
}

// A style text posted through _Exec@4 runs on the view thread at its next frame: the quad is drawn
// with its own material until then and with the cartoon material from then on.
TEST_F(ContextMenu, ExecutedStyleTextChangesTheOverrideMaterialAtTheNextFrame)
{
    // Kept loaded to the end of the process: the engine's scene outlives the view and is only
    // destroyed at exit.
    void* module = dlopen(QELT_RECORDING_PLUGIN, RTLD_NOW);
    ASSERT_NE(module, nullptr);
    cRecordLog* record = reinterpret_cast<RecordLogFunction>(dlsym(module, "RecordLog"))();
    startWithStyledScene(QELT_RECORDING_PLUGIN);
    // Frames of the loaded scene go by before the text is sent.
    pumpUntil(nullptr, std::chrono::milliseconds(400));
    engine_.exec("scene.material \"cartoon\"");
    pumpUntil(nullptr, std::chrono::milliseconds(400));
    endEngine();

    // The frames' draws of the quad, in order (the progress screen's are left out).
    std::vector<uint32_t> effects;
    for (const cRecordedDraw& draw : record->draws)
        if (draw.effect == kWallEffect || draw.effect == kCartoonEffect)
            effects.push_back(draw.effect);
    const auto firstCartoon = std::find(effects.begin(), effects.end(), kCartoonEffect);
    ASSERT_NE(firstCartoon, effects.end()) << "the text never took effect";
    EXPECT_NE(firstCartoon, effects.begin()) << "the quad was drawn with its own material first";
    EXPECT_EQ(std::find(firstCartoon, effects.end(), kWallEffect), effects.end())
        << "once changed, every later frame draws the cartoon material";
}

} // namespace
} // namespace qelt::testing
