// Running a child process with posix_spawn and waiting for its exit code.
#include "platform/child_process.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace qelt::platform
{

int runChildProcess(const std::string& program, const std::vector<std::string>& args,
                    std::string* error)
{
    std::vector<std::string> owned;
    owned.reserve(args.size() + 1);
    owned.push_back(program);
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : owned)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    const int started =
        posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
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

} // namespace qelt::platform
