// A child program whose standard error is read line by line as it runs, and the CPU time of the
// calling process's other threads: the operating-system work of the benchmarks, kept with the
// test support so that bench/ includes no system header.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qelt::testing
{

// The CPU time (user and system, every thread) a running process has used so far, from /proc in
// clock ticks; -1 when it cannot be read.
inline double processCpuSeconds(pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return -1;
    char text[1024];
    const ssize_t got = ::read(file, text, sizeof text - 1);
    ::close(file);
    if (got <= 0)
        return -1;
    text[got] = 0;
    // The fields after the command's closing parenthesis start with the third; user and system
    // time are the 14th and 15th.
    const char* at = std::strrchr(text, ')');
    unsigned long ticks[2] = {0, 0};
    if (at == nullptr ||
        std::sscanf(at + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &ticks[0],
                    &ticks[1]) != 2)
        return -1;
    return double(ticks[0] + ticks[1]) / double(::sysconf(_SC_CLK_TCK));
}

class cChildProcess
{
  public:
    using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

    cChildProcess() = default;
    cChildProcess(const cChildProcess&) = delete;
    cChildProcess& operator=(const cChildProcess&) = delete;
    // Ends a child that still runs (SIGTERM) and waits for it.
    ~cChildProcess() { stop(); }

    // Starts program with args and the environment changes (an empty value removes the
    // variable); its standard error goes to a pipe. false when it cannot be started.
    bool start(const std::string& program, const std::vector<std::string>& args,
               const Environment& changes)
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return false;
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), args.begin(), args.end());
        pid_ = ::fork();
        if (pid_ == 0)
        {
            ::dup2(ends[1], 2);
            for (const auto& [name, value] : changes)
            {
                if (value)
                    ::setenv(name.c_str(), value->c_str(), 1);
                else
                    ::unsetenv(name.c_str());
            }
            std::vector<char*> pointers;
            for (std::string& arg : argv)
                pointers.push_back(arg.data());
            pointers.push_back(nullptr);
            ::execv(program.c_str(), pointers.data());
            ::_exit(127);
        }
        ::close(ends[1]);
        if (pid_ < 0)
        {
            ::close(ends[0]);
            return false;
        }
        output_ = ends[0];
        return true;
    }

    // Reads standard error until the text arrives; false when it ends first or nothing comes
    // for timeoutMs.
    bool readUntil(const char* text, int timeoutMs = 10000)
    {
        char buffer[4096];
        while (output_ >= 0)
        {
            pollfd wait{output_, POLLIN, 0};
            if (::poll(&wait, 1, timeoutMs) <= 0)
                return false;
            const ssize_t got = ::read(output_, buffer, sizeof buffer);
            if (got <= 0)
                return false;
            seen_.append(buffer, static_cast<std::size_t>(got));
            if (seen_.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    void stop()
    {
        if (pid_ > 0)
        {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (output_ >= 0)
        {
            ::close(output_);
            output_ = -1;
        }
    }

    // The CPU time (user and system, every thread) the running child has used so far; -1 when
    // it cannot be read.
    double cpuSeconds() const { return pid_ > 0 ? processCpuSeconds(pid_) : -1; }

  private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string seen_;
};

// The CPU time (user and system) of every thread of this process but the calling one.
inline double otherThreadsCpuSeconds()
{
    auto seconds = [](int who)
    {
        rusage usage{};
        ::getrusage(who, &usage);
        return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    };
    return seconds(RUSAGE_SELF) - seconds(RUSAGE_THREAD);
}

} // namespace qelt::testing
