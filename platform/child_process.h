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

} // namespace qelt::platform
