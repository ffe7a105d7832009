// One run of the real qelt_viewer for a test: its own scratch folder (the program starts there and
// unpacks its libraries below it), the environment the program tests share, stderr kept in a file
// the test reads while the program runs, and an end that leaves nothing behind.
#pragma once

#include "tests/support/eventually.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>

namespace qelt::testing
{

class cViewerLaunch
{
  public:
    cViewerLaunch() = default;
    // A program still running is ended with everything it started.
    ~cViewerLaunch()
    {
        if (pid_ > 0 && !ended_)
        {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, &status_, 0);
        }
    }
    cViewerLaunch(const cViewerLaunch&) = delete;
    cViewerLaunch& operator=(const cViewerLaunch&) = delete;

    const cTempFolder& folder() const { return folder_; }

    // The program's TMPDIR; its libraries are unpacked into "_qelt_viewer_000" below it.
    std::string temporary() const
    {
        const std::string path = folder_ / "tmp";
        std::filesystem::create_directories(path + "/_qelt_viewer_000");
        return path;
    }

    // Lays out an installation in the scratch folder and answers its program: ROOT/bin/ holds
    // program, ROOT/lib/qelt/ each library under the name given. Started with -nodlls, the
    // program loads the engine from there and the engine finds its plug-ins beside itself, so a
    // stand-in plug-in there is not replaced by the copies the program carries. Both find
    // themselves by their resolved paths: the files are hard links, or copies across file
    // systems, never symbolic links.
    std::string install(const std::string& program,
                        const std::vector<std::pair<std::string, std::string>>& libraries) const
    {
        const std::filesystem::path root = folder_ / "install";
        std::filesystem::create_directories(root / "bin");
        std::filesystem::create_directories(root / "lib" / "qelt");
        const std::filesystem::path installed =
            root / "bin" / std::filesystem::path(program).filename();
        placeFile(program, installed);
        for (const auto& [library, name] : libraries)
            placeFile(library, root / "lib" / "qelt" / name);
        return installed.string();
    }

    // Starts program with args in the scratch folder: the debug log on, no scripted message box
    // answers, no crash dumps, its own TMPDIR and, unless leakCheck, no leak check at exit (the
    // checker's scan of the unloaded engine's TLS crashes at exit now and then). changes come
    // last and win.
    pid_t start(const std::string& program, const std::vector<std::string>& args,
                const EnvironmentChanges& changes, bool leakCheck = false)
    {
        EnvironmentChanges all = {{"QELT_DEBUG_LOG", std::string("true")},
                                  {"QELT_MESSAGEBOX_ANSWERS", std::nullopt},
                                  {"QELT_DUMP_TYPE", std::nullopt},
                                  {"TMPDIR", temporary()}};
        if (!leakCheck)
            all["ASAN_OPTIONS"] = std::string("detect_leaks=0");
        for (const auto& [name, value] : changes)
            all[name] = value;
        pid_ = process_detail::spawn(program, args, all, folder_ / "out.txt", folder_ / "err.txt",
                                     folder_.path());
        ended_ = false;
        return pid_;
    }

    pid_t pid() const { return pid_; }
    bool ended() const { return ended_; }
    std::string err() const { return process_detail::slurp(folder_ / "err.txt"); }

    // Waits until stderr satisfies found; false after the limit or once the program has ended.
    bool waitFor(const std::function<bool(const std::string&)>& found,
                 std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        bool seen = false;
        eventually(
            [&]
            {
                seen = found(err());
                return seen || reap();
            },
            limit);
        return seen;
    }
    bool waitForText(const std::string& text,
                     std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        return waitFor([&](const std::string& all) { return all.find(text) != std::string::npos; },
                       limit);
    }

    // The exit code once the program has ended by itself; -1 when it did not exit normally or
    // had not ended after the limit.
    int waitForExit(std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        eventually([&] { return reap(); }, limit);
        return exitCode();
    }

    // Asks the program to end as a user's close does (SIGTERM) and waits; after the limit it is
    // killed with everything it started. The exit code, -1 when it did not exit normally.
    int stop(std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        if (pid_ <= 0 || ended_)
            return exitCode();
        ::kill(pid_, SIGTERM);
        if (!eventually([&] { return reap(); }, limit))
        {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, &status_, 0);
            ended_ = true;
            return -1;
        }
        return exitCode();
    }

  private:
    static void placeFile(const std::filesystem::path& from, const std::filesystem::path& to)
    {
        std::error_code linkFailed;
        std::filesystem::create_hard_link(from, to, linkFailed);
        if (linkFailed)
            std::filesystem::copy_file(from, to);
    }

    // True once the program has ended (its status is then kept).
    bool reap()
    {
        if (!ended_ && pid_ > 0 && ::waitpid(pid_, &status_, WNOHANG) == pid_)
            ended_ = true;
        return ended_;
    }
    int exitCode() const { return ended_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

    cTempFolder folder_;
    pid_t pid_ = -1;
    int status_ = 0;
    bool ended_ = false;
};

} // namespace qelt::testing
