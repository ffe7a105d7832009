// The real qelt_viewer with the real engine library it carries: headless, the start-up and loading
// lines and the end by SIGTERM or SIGINT through the close exchange with exit code 0; on an X
// display (Xvfb), the real window with its view, ended by its close box or a key.
#include "tests/support/process.h"
#include "tests/viewer/empty_scene.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_peer.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/wait.h>
#include <thread>

namespace qelt::testing
{

namespace
{

bool inOrder(const std::string& text, const std::vector<std::string>& needles)
{
    std::size_t at = 0;
    for (const std::string& needle : needles)
    {
        at = text.find(needle, at);
        if (at == std::string::npos)
            return false;
        at += needle.size();
    }
    return true;
}

struct cSignalCase
{
    const char* name;
    int signal;
    bool relativeScene = false; // the scene is named relative to the folder it starts in
};

// Runs the real program on a scene archive made with the project's own archive writer, with the
// test's stand-in for the GL plug-in unpacked beside the engine when asked.
class cViewerRun
{
  public:
    ~cViewerRun()
    {
        if (pid_ > 0 && !ended_)
        {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, &status_, 0);
        }
    }

    pid_t start(bool glStandIn, const EnvironmentChanges& window, bool relativeScene = false)
    {
        const std::string archive = folder_ / "scene.arc";
        writeBytes(archive, emptySceneArchive());
        return launch({relativeScene ? "scene.arc" : archive}, glStandIn, window);
    }

    // Starts the program with these arguments in the scratch folder; its standard input is the
    // file input when one is named.
    pid_t launch(const std::vector<std::string>& args, bool glStandIn,
                 const EnvironmentChanges& window, const std::string& input = "")
    {
        const std::string temporary = folder_ / "tmp";
        std::filesystem::create_directories(temporary + "/_qelt_viewer_000");
        if (glStandIn)
            std::filesystem::copy_file(QELT_GL_STAND_IN,
                                       temporary + "/_qelt_viewer_000/plinth_gl.so");
        EnvironmentChanges changes = {{"QELT_DEBUG_LOG", std::string("true")},
                                      {"QELT_MESSAGEBOX_ANSWERS", std::nullopt},
                                      {"QELT_DUMP_TYPE", std::nullopt},
                                      {"TMPDIR", temporary},
                                      // The leak checker's scan of the unloaded engine's TLS
                                      // crashes at exit now and then (leak_check_options.cpp).
                                      {"ASAN_OPTIONS", std::string("detect_leaks=0")}};
        changes.insert(window.begin(), window.end());
        // The program starts in the scratch folder, where the archive lies.
        std::string program = QELT_VIEWER_PATH;
        std::vector<std::string> programArgs = args;
        if (!input.empty())
        {
            programArgs.insert(programArgs.begin(),
                               {"-c", "exec \"$0\" \"$@\" < " + input, program});
            program = "/bin/sh";
        }
        pid_ = process_detail::spawn(program, programArgs, changes, folder_ / "out.txt",
                                     folder_ / "err.txt", folder_.path());
        return pid_;
    }

    std::string folder() const { return folder_.path(); }

    std::string errText() { return process_detail::slurp(folder_ / "err.txt"); }
    std::string outText() { return process_detail::slurp(folder_ / "out.txt"); }

    // Waits until stderr holds the text; false after the limit or when the program ended.
    bool waitForText(const std::string& text)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline)
        {
            if (errText().find(text) != std::string::npos)
                return true;
            if (::waitpid(pid_, &status_, WNOHANG) == pid_)
            {
                ended_ = true;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // The exit code after the limit; -1 when it did not exit normally or did not end (killed).
    int waitForExit()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!ended_ && std::chrono::steady_clock::now() < deadline)
        {
            if (::waitpid(pid_, &status_, WNOHANG) == pid_)
                ended_ = true;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!ended_)
        {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, &status_, 0);
            ended_ = true;
            return -1;
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

  private:
    cTempFolder folder_;
    pid_t pid_ = -1;
    int status_ = 0;
    bool ended_ = false;
};

class ViewerProgram : public ::testing::TestWithParam<cSignalCase>
{
  protected:
    cViewerRun run_;
};

} // namespace

TEST_P(ViewerProgram, LoadsSceneAndEndsOnSignalWithCodeZero)
{
    const cSignalCase& param = GetParam();
    EnvironmentChanges window = {{"QELT_WINDOW_SYSTEM", std::string("headless")},
                                 {"DISPLAY", std::nullopt}};
    const pid_t pid = run_.start(true, window, param.relativeScene);
    ASSERT_GT(pid, 0);
    const bool started = run_.waitForText("Loaded renderer\n");
    if (started)
        ::kill(pid, param.signal);
    const int code = run_.waitForExit();
    ASSERT_TRUE(started) << run_.errText();
    EXPECT_EQ(code, 0) << run_.errText();
    const std::string err = run_.errText();
    EXPECT_TRUE(inOrder(err, {"Mode: 800x600 fs:0 st:0 dr:0 snd:1\n", "Starting Renderer: gl\n"}))
        << err;
    EXPECT_TRUE(inOrder(err, {"Scene header: version 3, 800x600, play on start 0\n",
                              "Hook: WM_CLOSE\n", "Hook: WM_USER\n", "Message pump stopped\n",
                              "\tReleasing\n", "Hook: WM_USER+1\n", "Hook: WM_CLOSE\n",
                              "Viewer window closing\n", "Viewer terminated\n"}))
        << err;
}

// The program carries the real GL plug-in: without the stand-in, an EGL that finds no driver
// keeps the renderer from starting. Headless nothing could start another view, so the program
// reports it and closes its window by itself, ending with code 10 without any signal.
TEST_F(ViewerProgram, WithoutARendererHeadlessEndsByItselfWithCodeTen)
{
    const EnvironmentChanges window = {{"QELT_WINDOW_SYSTEM", std::string("headless")},
                                       {"DISPLAY", std::nullopt},
                                       {"__EGL_VENDOR_LIBRARY_DIRS", std::string("/nonexistent")}};
    ASSERT_GT(run_.start(false, window), 0);
    const int code = run_.waitForExit();
    const std::string err = run_.errText();
    EXPECT_EQ(code, 10) << err;
    EXPECT_TRUE(
        inOrder(err, {"Mode: 800x600 fs:0 st:0 dr:0 snd:1\n", "Starting Renderer: gl\n",
                      "Failed to load Renderer", "Error: Cannot start the renderer \"gl\"\n",
                      "Hook: WM_CLOSE\n", "Viewer window closing\n", "Viewer terminated\n"}))
        << err;
}

// Headless, "--console" reads commands from standard input: twenty lines piped in all run on the
// view, in order, their output reaches standard output, and a last "Exit" ends the program.
TEST_F(ViewerProgram, ConsoleRunsPipedCommandsInOrder)
{
    const std::string archive = run_.folder() + "/scene.arc";
    writeBytes(archive, emptySceneArchive());
    std::string commands;
    std::vector<std::string> echoes;
    std::vector<std::string> outputs;
    for (int i = 1; i <= 20; ++i)
    {
        commands += "print \"line\", " + std::to_string(i) + "\n";
        echoes.push_back(">print \"line\", " + std::to_string(i) + "\n");
        outputs.push_back("line " + std::to_string(i) + " \n");
    }
    // Standard output is no terminal: 25 lines fit.
    commands += "print \"lines\", console.lines\nExit\n";
    writeText(run_.folder() + "/commands.txt", commands);
    const EnvironmentChanges window = {{"QELT_WINDOW_SYSTEM", std::string("headless")},
                                       {"DISPLAY", std::nullopt}};
    ASSERT_GT(run_.launch({"--console", archive}, true, window, "commands.txt"), 0);
    const int code = run_.waitForExit();
    const std::string out = run_.outText();
    EXPECT_EQ(code, 0) << run_.errText();
    EXPECT_TRUE(inOrder(out, echoes)) << out;
    EXPECT_TRUE(inOrder(out, outputs)) << out;
    // The output of each command follows its own echo.
    for (std::size_t i = 0; i < outputs.size(); ++i)
        EXPECT_TRUE(inOrder(out, {echoes[i], outputs[i]})) << out;
    EXPECT_NE(out.find("\nlines 25 \n"), std::string::npos) << out;
    EXPECT_NE(out.find(">Exit\n"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Signals, ViewerProgram,
                         ::testing::Values(cSignalCase{"SigtermWithView", SIGTERM},
                                           cSignalCase{"SigintWithView", SIGINT},
                                           cSignalCase{"SigtermWithRelativeScenePath", SIGTERM,
                                                       true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A scene that cannot be opened or loaded
// ---------------------------------------------------------------------------------------------

namespace
{

struct cUnloadableCase
{
    const char* name;
    const char* file;     // the scene path given, relative to the start folder
    const char* contents; // "none" (no file), "garbage", "header only", "no core"
};

class UnloadableScene : public ::testing::TestWithParam<cUnloadableCase>
{
  protected:
    cViewerRun run_;
};

} // namespace

// Headless, the one message line names the path as given and the program ends with code 10
// through the ordinary close, instead of leaving an empty view running.
TEST_P(UnloadableScene, IsNamedInOneLineAndEndsWithCodeTen)
{
    const cUnloadableCase& c = GetParam();
    const std::string path = run_.folder() + "/" + c.file;
    const std::string contents = c.contents;
    if (contents == "garbage")
        writeText(path, "this is not a scene archive at all\n");
    else if (contents == "header only")
        writeBytes(path, headerOnlySceneArchive());
    else if (contents == "no core")
        writeBytes(path, tools::buildArchive({{"mode.dat", modeFile()}}));
    ASSERT_GT(
        run_.launch({c.file}, true,
                    {{"QELT_WINDOW_SYSTEM", std::string("headless")}, {"DISPLAY", std::nullopt}}),
        0);
    EXPECT_EQ(run_.waitForExit(), 10) << run_.errText();
    const std::string err = run_.errText();
    // A file that is not there is called missing; a damaged one is named alone (the engine's
    // debug output says what it found wrong).
    const std::string line = std::string("Error: Cannot load the scene \"") + c.file + "\"" +
                             (contents == "none" ? ": no such file" : "") + "\n";
    const std::size_t at = err.find(line);
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(line, at + 1), std::string::npos) << "reported twice:\n" << err;
    EXPECT_TRUE(inOrder(err.substr(at), {"Viewer window closing\n", "Viewer terminated\n"})) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnloadableScene,
    ::testing::Values(cUnloadableCase{"Missing", "missing.arc", "none"},
                      cUnloadableCase{"NotAnArchive", "garbage.arc", "garbage"},
                      cUnloadableCase{"NoSceneFile", "no core.arc", "no core"},
                      cUnloadableCase{"HeaderWithoutScene", "header.arc", "header only"}),
    [](const auto& info) { return std::string(info.param.name); });

// Headless with no scene to show (the built program carries none), nothing would ever end the
// idle engine: the program says so and ends by itself.
TEST(ViewerProgramWithoutScene, HeadlessSaysSoAndEnds)
{
    cViewerRun run;
    ASSERT_GT(
        run.launch({"-noscene"}, true,
                   {{"QELT_WINDOW_SYSTEM", std::string("headless")}, {"DISPLAY", std::nullopt}}),
        0);
    EXPECT_EQ(run.waitForExit(), 0) << run.errText();
    EXPECT_TRUE(inOrder(run.errText(), {"qelt_viewer: no scene to show", "Viewer window closing\n",
                                        "Viewer terminated\n"}))
        << run.errText();
}

namespace
{

struct cX11Case
{
    const char* name;
    bool escapeKey; // ended by Esc in the view, else by the host window's close box
};

class ViewerProgramOnX11 : public ::testing::TestWithParam<cX11Case>
{
  protected:
    // Polls what another client sees of the display; false when it never comes.
    static bool eventually(const std::function<bool()>& done)
    {
        return qelt::testing::eventually(done, std::chrono::seconds(20),
                                         sleepFor(std::chrono::milliseconds(20)));
    }

    cXvfb xvfb_;
    cViewerRun run_;
};

} // namespace

// The program's real window on the display: the 800 x 600 host window with the view as its child,
// ended by the user through the close box or the Esc key with exit code 0.
TEST_P(ViewerProgramOnX11, ShowsItsWindowWithTheViewAndEndsByTheUser)
{
    if (!xvfb_.available())
        GTEST_SKIP() << xvfb_.why();
    const pid_t pid = run_.start(
        true, {{"QELT_WINDOW_SYSTEM", std::string("x11")}, {"DISPLAY", xvfb_.display()}});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(run_.waitForText("Loaded renderer\n")) << run_.errText();

    cXPeer peer(xvfb_.display());
    ASSERT_NE(peer.display(), nullptr);
    ::Window host = 0;
    ::Window view = 0;
    ASSERT_TRUE(eventually(
        [&]
        {
            host = peer.findTopLevel("qelt Viewer");
            if (host == 0 || peer.attributes(host).map_state != IsViewable)
                return false;
            const std::vector<::Window> children = peer.children(host);
            view = children.size() == 1 ? children[0] : 0;
            return view != 0 && peer.attributes(view).map_state == IsViewable;
        }))
        << run_.errText();
    EXPECT_EQ(peer.attributes(host).width, 800);
    EXPECT_EQ(peer.attributes(host).height, 600);
    EXPECT_EQ(peer.attributes(view).width, 800);
    EXPECT_EQ(peer.attributes(view).height, 600);

    if (GetParam().escapeKey)
    {
        const std::string xdotool = findProgram("xdotool");
        ASSERT_FALSE(xdotool.empty()) << "xdotool is installed by scripts/install-deps";
        // Without a window manager the key goes to the window under the pointer.
        EXPECT_EQ(
            runProcess(xdotool,
                       {"mousemove", "--window", std::to_string(view), "10", "10", "key", "Escape"},
                       {{"DISPLAY", xvfb_.display()}})
                .exitCode,
            0);
    }
    else
        peer.closeBox(host);

    EXPECT_EQ(run_.waitForExit(), 0) << run_.errText();
    const std::string err = run_.errText();
    if (GetParam().escapeKey)
        EXPECT_TRUE(inOrder(err, {"Scene header: version 3, 800x600, play on start 0\n",
                                  "Viewer window closing\n", "Viewer terminated\n"}))
            << err;
    else
        EXPECT_TRUE(inOrder(err, {"Scene header: version 3, 800x600, play on start 0\n",
                                  "Hook: WM_CLOSE\n", "Hook: WM_USER\n", "Message pump stopped\n",
                                  "\tReleasing\n", "Hook: WM_USER+1\n", "Hook: WM_CLOSE\n",
                                  "Viewer window closing\n", "Viewer terminated\n"}))
            << err;
    EXPECT_EQ(peer.findTopLevel("qelt Viewer"), 0u);
}

INSTANTIATE_TEST_SUITE_P(User, ViewerProgramOnX11,
                         ::testing::Values(cX11Case{"CloseBox", false},
                                           cX11Case{"EscapeKey", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace qelt::testing
