// Running a child process with posix_spawn and waiting for its exit code.
#include "platform/child_process.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

// Reads the pipe to its end, keeping its last kKeptErrorOutput bytes.
void readTail(int fd, std::string* kept)
{
    char buffer[1024];
    for (;;)
    {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        kept->append(buffer, static_cast<std::size_t>(got));
        if (kept->size() > kKeptErrorOutput)
            kept->erase(0, kept->size() - kKeptErrorOutput);
    }
}

int spawnAndWait(const std::string& program, const std::vector<std::string>& args,
                 std::string* error, std::string* errorOutput)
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
        if (started == 0)
            readTail(pipe[0], errorOutput);
        ::close(pipe[0]);
    }
    if (started != 0)
    {
        if (error)
            *error = "cannot start " + program + ": " + std::strerror(started);
        return -1;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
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
    return spawnAndWait(program, args, error, nullptr);
}

int runQuietChildProcess(const std::string& program, const std::vector<std::string>& args,
                         std::string* errorOutput, std::string* error)
{
    std::string ignored;
    return spawnAndWait(program, args, error, errorOutput != nullptr ? errorOutput : &ignored);
}

} // namespace qelt::platform
