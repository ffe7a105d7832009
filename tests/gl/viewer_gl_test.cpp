// The real qelt_viewer, headless, started with "-gl" on the demo scene the build makes: it unpacks
// the engine and the real plinth_gl.so it carries, the engine loads the GL renderer on a
// surfaceless EGL display, the view runs, and a signal ends it with exit code 0.
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <thread>

namespace qelt::testing
{
namespace
{

TEST(cViewerGLTest, HeadlessViewerRunsTheSceneOnTheGlRenderer)
{
    cTempFolder folder;
    const std::string archive = QELT_DEMO_ARCHIVE;
    const std::string temporary = folder / "tmp";
    std::filesystem::create_directories(temporary);
    const EnvironmentChanges changes = {{"QELT_DEBUG_LOG", std::string("true")},
                                        {"QELT_WINDOW_SYSTEM", std::string("headless")},
                                        {"DISPLAY", std::nullopt},
                                        {"QELT_MESSAGEBOX_ANSWERS", std::nullopt},
                                        {"QELT_DUMP_TYPE", std::nullopt},
                                        {"TMPDIR", temporary},
                                        // The program unloads the engine library at its end; the
                                        // leak checker's scan of the freed TLS table then crashes
                                        // now and then (see tests/viewer/leak_check_options.cpp).
                                        {"ASAN_OPTIONS", std::string("detect_leaks=0")}};
    const std::string errPath = folder / "err.txt";
    const pid_t pid = process_detail::spawn(QELT_VIEWER_PATH, {"-gl", archive}, changes,
                                            folder / "out.txt", errPath, folder.path());
    ASSERT_GT(pid, 0);
    int status = 0;
    bool ended = false;
    auto waitFor = [&](const std::string& text)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline)
        {
            if (process_detail::slurp(errPath).find(text) != std::string::npos)
                return true;
            if (::waitpid(pid, &status, WNOHANG) == pid)
            {
                ended = true;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    const bool loaded = waitFor("Loaded renderer\n") && waitFor("Scene handed over");
    if (!ended)
    {
        ::kill(pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!ended && std::chrono::steady_clock::now() < deadline)
        {
            if (::waitpid(pid, &status, WNOHANG) == pid)
                ended = true;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!ended)
        {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
    }
    const std::string err = process_detail::slurp(errPath);
    ASSERT_TRUE(loaded) << err;
    EXPECT_TRUE(ended) << err;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
    // The debug channel shows the real plug-in starting its device and tearing it down.
    EXPECT_NE(err.find("plinth_gl.so\"\n"), std::string::npos) << err;
    EXPECT_NE(err.find("texture units available\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("Failed to load Renderer"), std::string::npos) << err;
    const std::size_t stopped = err.find("Message pump stopped\n");
    EXPECT_NE(stopped, std::string::npos) << err;
    EXPECT_NE(err.find("Tearing down hDC/hRC\n", stopped), std::string::npos) << err;
    EXPECT_NE(err.find("Viewer terminated\n"), std::string::npos) << err;
}

} // namespace
} // namespace qelt::testing
