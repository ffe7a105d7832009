// Running another program as a child process and waiting for it to end.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qelt::platform
{

// Runs program (a path; no search) with args (without the program name), with the caller's
// environment, standard streams and current folder, and waits for it to end. Returns its exit
// code; -1 when it could not be started or ended through a signal, with the reason in error.
int runChildProcess(const std::string& program, const std::vector<std::string>& args,
                    std::string* error = nullptr);

// Bounds on a child that may run away (a hostile input can make it run for ever or take all the
// memory): its wall time and its resident memory, read from /proc, so they hold whatever the
// child does to its own limits. A child past a bound is killed.
struct cChildWatch
{
    std::chrono::milliseconds wallTime{0}; // 0: no bound
    uint64_t residentBytes = 0;            // 0: no bound
    // Called about ten times a second while the child runs, with how long it has run and its
    // resident memory; false kills the child (a cancel).
    std::function<bool(std::chrono::milliseconds elapsed, uint64_t residentBytes)> running;
};

// The same for a child whose output is not the user's business: its standard output is dropped
// and the last 4 KiB of its standard error are kept in errorOutput, to name why it failed. With a
// watch, a child killed for a bound or a cancel gives -1 with that reason in error.
int runQuietChildProcess(const std::string& program, const std::vector<std::string>& args,
                         std::string* errorOutput, std::string* error = nullptr,
                         const cChildWatch* watch = nullptr);

} // namespace qelt::platform
