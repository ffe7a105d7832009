// Running another program as a child process and waiting for it to end.
#pragma once

#include <string>
#include <vector>

namespace qelt::platform
{

// Runs program (a path; no search) with args (without the program name), with the caller's
// environment, standard streams and current folder, and waits for it to end. Returns its exit
// code; -1 when it could not be started or ended through a signal, with the reason in error.
int runChildProcess(const std::string& program, const std::vector<std::string>& args,
                    std::string* error = nullptr);

// The same for a child whose output is not the user's business: its standard output is dropped
// and the last 4 KiB of its standard error are kept in errorOutput, to name why it failed.
int runQuietChildProcess(const std::string& program, const std::vector<std::string>& args,
                         std::string* errorOutput, std::string* error = nullptr);

} // namespace qelt::platform
