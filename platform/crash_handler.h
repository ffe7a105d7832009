// The crash handler on POSIX signals: a report with a backtrace written into the first free
// numbered file, and an alternate signal stack for every thread that may overflow its own.
#pragma once

#include <cstddef>
#include <string>

namespace qelt::platform
{

// What the handler writes: everything is prepared here, because the handler itself may only use
// async-signal-safe calls (no formatting, no allocation).
struct cCrashReportSetup
{
    std::string pathTemplate; // the file to write, its last run of digits numbered ("x-000.dmp")
    std::string header;       // the report's first line (the dump name)
    bool debugLines = false;  // "cMiniDump:" lines on the debug channel
};

// Installs the handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT and gives the calling
// thread its alternate stack. The handler writes "cMiniDump: BANG!", picks the file, writes
// "cMiniDump: Dumping to ..." and the report (header, "signal N (name)", "backtrace:" and the
// frames), then lets the signal's default action end the process. Later calls replace the setup.
void installCrashHandler(const cCrashReportSetup& setup);

// Gives the calling thread an alternate signal stack unless it has one, so that a stack overflow
// on it still reaches the handler. Kept until the thread ends; safe to call again.
void useCrashStackOnThisThread();

// The first of pathTemplate with the last run of digits of its file part replaced by 0, 1, ...
// 999 written as wide as the run that does not exist; the 999 one when all do; the template
// itself when its file part holds no digits. Async-signal-safe: writes into out (size bytes,
// always terminated); false when the name does not fit.
bool nextFreeNumberedFile(const char* pathTemplate, char* out, std::size_t size);

} // namespace qelt::platform
