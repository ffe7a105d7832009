// Running a child process with posix_spawn and waiting for its exit code.
#include "platform/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qelt::platform
{

namespace
{

// The most of a child's error output kept: its last lines say why it failed.
constexpr std::size_t kKeptErrorOutput = 4096;

// The file actions of a quiet child: standard output to /dev/null, standard error into the
// pipe's write end. Both pipe ends close in the child.
bool quietActions(posix_spawn_file_actions_t* actions, const int pipe[2])
{
    return posix_spawn_file_actions_init(actions) == 0 &&
           posix_spawn_file_actions_addopen(actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) ==
               0 &&
           posix_spawn_file_actions_adddup2(actions, pipe[1], STDERR_FILENO) == 0 &&
           posix_spawn_file_actions_addclose(actions, pipe[0]) == 0 &&
           posix_spawn_file_actions_addclose(actions, pipe[1]) == 0;
}

// Reads what the pipe holds once, keeping its last kKeptErrorOutput bytes; false at its end.
bool readSome(int fd, std::string* kept)
{
    char buffer[1024];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) < 0 && errno == EINTR)
    {
    }
    if (got <= 0)
        return false;
    kept->append(buffer, static_cast<std::size_t>(got));
    if (kept->size() > kKeptErrorOutput)
        kept->erase(0, kept->size() - kKeptErrorOutput);
    return true;
}

// Reads the pipe to its end.
void readTail(int fd, std::string* kept)
{
    while (readSome(fd, kept))
    {
    }
}

// The resident memory of a process ("VmRSS" of /proc/PID/status); 0 when it cannot be read.
uint64_t residentBytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
    return 0;
}

// Follows a started child until it ends or passes a bound of the watch, reading its error output
// (pipe, or -1) meanwhile. True with the wait status in status when it ended; false with the
// reason in error when it was killed or cannot be waited for.
bool watchChild(pid_t child, const std::string& program, int pipe, std::string* errorOutput,
                const cChildWatch& watch, int* status, std::string* error)
{
    using namespace std::chrono;
    const auto start = steady_clock::now();
    bool pipeOpen = pipe >= 0;
    for (;;)
    {
        if (pipeOpen)
        {
            pollfd ready{pipe, POLLIN, 0};
            if (::poll(&ready, 1, 100) > 0 && !readSome(pipe, errorOutput))
                pipeOpen = false;
        }
        else
            ::usleep(100 * 1000);
        const pid_t ended = ::waitpid(child, status, WNOHANG);
        if (ended == child)
        {
            if (pipeOpen)
                readTail(pipe, errorOutput);
            return true;
        }
        if (ended < 0 && errno != EINTR)
        {
            if (error)
                *error = "cannot wait for " + program + ": " + std::strerror(errno);
            return false;
        }
        const auto elapsed = duration_cast<milliseconds>(steady_clock::now() - start);
        const uint64_t resident = residentBytes(child);
        std::string why;
        if (watch.wallTime.count() > 0 && elapsed > watch.wallTime)
            why = program + " ran longer than " +
                  std::to_string(duration_cast<seconds>(watch.wallTime).count()) +
                  " s and was stopped";
        else if (watch.residentBytes > 0 && resident > watch.residentBytes)
            why = program + " took more than " + std::to_string(watch.residentBytes >> 20) +
                  " MiB of memory and was stopped";
        else if (watch.running && !watch.running(elapsed, resident))
            why = program + " was cancelled";
        if (!why.empty())
        {
            ::kill(child, SIGKILL);
            while (::waitpid(child, status, 0) < 0 && errno == EINTR)
            {
            }
            if (error)
                *error = why;
            return false;
        }
    }
}

int spawnAndWait(const std::string& program, const std::vector<std::string>& args,
                 std::string* error, std::string* errorOutput, const cChildWatch* watch)
{
    std::vector<std::string> owned;
    owned.reserve(args.size() + 1);
    owned.push_back(program);
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : owned)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    int pipe[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    const bool quiet = errorOutput != nullptr;
    if (quiet && (::pipe2(pipe, O_CLOEXEC) != 0 || !quietActions(&actions, pipe)))
    {
        if (error)
            *error = std::string("cannot redirect the output of ") + program + ": " +
                     std::strerror(errno);
        for (const int fd : pipe)
            if (fd >= 0)
                ::close(fd);
        return -1;
    }
    pid_t child = 0;
    const int started = posix_spawn(&child, program.c_str(), quiet ? &actions : nullptr, nullptr,
                                    argv.data(), environ);
    if (quiet)
    {
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        if (started == 0 && watch == nullptr)
            readTail(pipe[0], errorOutput);
    }
    int status = 0;
    const bool watched = started == 0 && watch != nullptr;
    const bool ended = watched && watchChild(child, program, quiet ? pipe[0] : -1, errorOutput,
                                             *watch, &status, error);
    if (quiet)
        ::close(pipe[0]);
    if (started != 0)
    {
        if (error)
            *error = "cannot start " + program + ": " + std::strerror(started);
        return -1;
    }
    if (watched && !ended)
        return -1;
    while (!watched && waitpid(child, &status, 0) < 0)
    {
        if (errno != EINTR)
        {
            if (error)
                *error = "cannot wait for " + program + ": " + std::strerror(errno);
            return -1;
        }
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (error)
        *error = program + " ended through signal " + std::to_string(WTERMSIG(status));
    return -1;
}

} // namespace

int runChildProcess(const std::string& program, const std::vector<std::string>& args,
                    std::string* error)
{
    return spawnAndWait(program, args, error, nullptr, nullptr);
}

int runQuietChildProcess(const std::string& program, const std::vector<std::string>& args,
                         std::string* errorOutput, std::string* error, const cChildWatch* watch)
{
    std::string ignored;
    return spawnAndWait(program, args, error, errorOutput != nullptr ? errorOutput : &ignored,
                        watch);
}

} // namespace qelt::platform
