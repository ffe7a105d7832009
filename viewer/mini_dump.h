// The crash-dump hook: the dump name that identifies the machine and the engine's version, and
// the crash handler (platform/crash_handler.h) that picks a free dump file and writes a short
// report into it.
#pragma once

#include <string>

namespace qelt
{

// The engine's version as "ver" prints it (one version source: engineVersion()).
std::string miniDumpVersionText();
// The physical address of the first network interface as lower-case hex; "" when it has none,
// "ERR3" when the table cannot be read and "ERR4" when it is empty.
std::string miniDumpMachineText();
// "QELT_VIEWER_" + machine text + "_" + version text.
std::string buildMiniDumpName();

// Builds the dump name once and, when QELT_DUMP_TYPE exists, installs the crash handler. Safe to
// call again: later calls do nothing. Called at the library's first attach, before any engine
// thread runs.
void prepareMiniDump();
// The dump name; "Application" before prepareMiniDump.
const std::string& miniDumpName();

// The first free dump file for the template (see platform::nextFreeNumberedFile).
std::string nextFreeDumpFile(const std::string& pathTemplate);

} // namespace qelt
