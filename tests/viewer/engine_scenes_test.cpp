// The engine library in the test process with scenes made for it, in a program that registers no
// scene or viewer commands of its own (the shell runs the engine's): the pointer the view window
// was last told of is the one that picks, a scene loaded by command tells the host's message
// window, and the process ends cleanly once the engine has closed and dropped its renderer
// plug-in.
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"
#include "tests/viewer/engine_host.h"
#include "tests/viewer/styled_scene.h"

#include <deque>
#include <fstream>

namespace qelt::testing
{
namespace
{

using namespace platform;

// A view that looks from the start position along +y at a pick box straight ahead at eye height,
// small enough that the view's corners miss it; a floor holds the visitor up. A click on the box
// prints "box clicked".
const char* const kPickSceneDescription = R"(
[view]
width = 800
height = 600

[start]
position = [0, 0, 0]
heading = 0
eye_height = 1.5

[[model]]
file = "floor.obj"
name = "Floor"

[[pick]]
name = "Box"
box = [-0.5, 4.0, 1.0, 0.5, 4.5, 2.0]
click = 'print "box clicked"'
)";

const char* const kFloorModel = "o Floor\n"
                                "v -10 -10 -0.1\nv 10 -10 -0.1\nv 10 10 -0.1\nv -10 10 -0.1\n"
                                "v -10 -10 0\nv 10 -10 0\nv 10 10 0\nv -10 10 0\n"
                                "f 1 2 3 4\nf 5 8 7 6\nf 1 5 6 2\nf 2 6 7 3\nf 3 7 8 4\nf 4 8 5 1\n";

// Messages the message window received (test thread only).
std::vector<uint32_t> g_messagesSeen;

intptr_t messageWindowProcedure(WindowHandle window, uint32_t message, uintptr_t wParam,
                                intptr_t lParam)
{
    if (message >= WM_USER)
        g_messagesSeen.push_back(message);
    return defaultWindowProcedure(window, message, wParam, lParam);
}

class EngineScenes : public cEngineHostTest
{
  protected:
    // Starts the engine on the driver with the archive and waits until the scene is handed over.
    void startWith(const char* driver, std::vector<uint8_t> archive)
    {
        // The engine keeps the archive mounted until the process ends.
        static std::deque<std::vector<uint8_t>> scenes;
        const std::vector<uint8_t>& scene = scenes.emplace_back(std::move(archive));
        start(driver);
        ASSERT_NE(engine_.loadSceneFromMemory(scene.data(), static_cast<uint32_t>(scene.size())),
                  nullptr);
        ASSERT_TRUE(waitForView());
        ASSERT_TRUE(pumpUntil([&] { return handedOver() >= 1; }));
    }

    int handedOver() const
    {
        int scenes = 0;
        for (const std::string& text : log_->texts())
            scenes += text.rfind("Scene handed over", 0) == 0 ? 1 : 0;
        return scenes;
    }

    bool logged(const std::string& part) const
    {
        for (const std::string& text : log_->texts())
            if (text.find(part) != std::string::npos)
                return true;
        return false;
    }

    void endEngine()
    {
        postMessage(host_, WM_CLOSE, 0, 0);
        ASSERT_TRUE(pumpUntilQuit());
        closeEngine();
    }

    std::vector<uint8_t> readFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    cTempFolder folder_;
};

// The window system's pointer stays in the view's top-left corner, beside the box; the view window
// is told of a move to its centre, over the box. A click there picks the box: the frames pick
// under the point the view window was last told of.
TEST_F(EngineScenes, PicksUnderThePointWhereTheViewWindowLastSawThePointer)
{
    std::ofstream(folder_ / "pick.toml") << kPickSceneDescription;
    std::ofstream(folder_ / "floor.obj") << kFloorModel;
    const cProcessResult built = runProcess(
        QELT_BUILD_PATH, {folder_ / "pick.toml", "-o", folder_ / "pick.arc"});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    startWith("none", readFile(folder_ / "pick.arc"));
    const WindowHandle view = viewWindow();
    ASSERT_NE(view, nullptr);
    cRect client;
    ASSERT_TRUE(getClientRect(view, &client));
    ASSERT_TRUE(setCursorPos(2, 2));

    const struct
    {
        const char* name;
        cPoint at;
        bool picks;
    } clicks[] = {
        {"a click in the corner misses the box", {2, 2}, false},
        {"a click in the centre picks it", {client.width() / 2, client.height() / 2}, true},
    };
    for (const auto& c : clicks)
    {
        SCOPED_TRACE(c.name);
        const intptr_t point = makeLParam(c.at.x, c.at.y);
        postMessage(view, WM_MOUSEMOVE, 0, point);
        pumpUntil(nullptr, std::chrono::milliseconds(200));
        postMessage(view, WM_LBUTTONDOWN, MK_LBUTTON, point);
        const bool clicked = pumpUntil([&] { return logged("box clicked"); },
                                       std::chrono::milliseconds(c.picks ? 10000 : 500));
        postMessage(view, WM_LBUTTONUP, 0, point);
        pumpUntil(nullptr, std::chrono::milliseconds(200));
        EXPECT_EQ(clicked, c.picks);
    }
    endEngine();
}

// "scene.qeltload" run through _Exec@4 loads the archive on the view thread and then posts WM_USER
// to the message window; a name that opens no file loads nothing and tells nobody.
TEST_F(EngineScenes, ASceneLoadedByCommandTellsTheMessageWindow)
{
    cWindowClass windowClass;
    windowClass.name = "qelt Test Messages";
    windowClass.procedure = messageWindowProcedure;
    registerWindowClass(windowClass);
    cCreateWindow create;
    create.className = windowClass.name;
    const WindowHandle messages = createWindow(create);
    ASSERT_NE(messages, nullptr);
    ASSERT_NE(engine_.setMessageWindow, nullptr);
    engine_.setMessageWindow(messages);
    startWith("none", styledSceneArchive());
    const std::string again = folder_ / "again.arc";
    {
        const std::vector<uint8_t> bytes = styledSceneArchive();
        std::ofstream(again, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    const struct
    {
        const char* name;
        std::string path;
        const char* logLine; // what shows that the command has run
        bool told;
    } loads[] = {
        {"no such file", (folder_ / "missing.arc"), "Scene file not found", false},
        {"a scene archive", again, "Scene handed over", true},
    };
    for (const auto& l : loads)
    {
        SCOPED_TRACE(l.name);
        g_messagesSeen.clear();
        const int scenesBefore = handedOver();
        const std::string command = "scene.qeltload \"" + l.path + "\"";
        engine_.exec(command.c_str());
        const bool ran = pumpUntil(
            [&]
            {
                return l.told ? handedOver() > scenesBefore && !g_messagesSeen.empty()
                              : logged(l.logLine);
            });
        ASSERT_TRUE(ran) << ::testing::PrintToString(log_->texts());
        // Anything posted after the command's end has arrived by then.
        pumpUntil(nullptr, std::chrono::milliseconds(200));
        EXPECT_EQ(g_messagesSeen, l.told ? std::vector<uint32_t>{WM_USER}
                                         : std::vector<uint32_t>{});
        EXPECT_EQ(handedOver(), scenesBefore + (l.told ? 1 : 0));
    }
    endEngine();
    destroyWindow(messages);
}

// With the recording plug-in as the renderer: a scene is loaded and drawn, the engine is closed
// (its view ends and the plug-in is unloaded), and the process ends. The scene still held by the
// engine goes at the end and must not touch what the plug-in made. Run in a process of its own.
TEST_F(EngineScenes, TheProcessEndsCleanlyAfterTheRendererPlugInWasUnloaded)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            startWith(QELT_RECORDING_PLUGIN, styledSceneArchive());
            pumpUntil(nullptr, std::chrono::milliseconds(300));
            endEngine();
            std::exit(::testing::Test::HasFailure() ? 2 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace qelt::testing
