// The crash-dump hook: the dump name, and the handler's installation when the environment asks.
#include "viewer/mini_dump.h"

#include "platform/crash_handler.h"
#include "platform/network.h"
#include "platform/system.h"
#include "render/renderer_commands.h"

#include <cstdio>
#include <vector>

namespace qelt
{

namespace
{

// Written once at first attach, before any engine thread runs; only read afterwards.
std::string g_dumpName = "Application";
// Set before the name is built, so a later call to prepareMiniDump returns at once.
bool g_prepared = false;

} // namespace

std::string miniDumpVersionText()
{
    return versionString(&engineVersion());
}

std::string miniDumpMachineText()
{
    const platform::cFirstInterface first = platform::firstNetworkInterface();
    switch (first.status)
    {
    case platform::cFirstInterface::Status::Unreadable:
        return "ERR3";
    case platform::cFirstInterface::Status::NoInterface:
        return "ERR4";
    case platform::cFirstInterface::Status::Found:
        break;
    }
    std::string text;
    // Each address byte becomes two lower-case hex digits, so 0x0a, 0xff gives "0aff"; an empty
    // address gives "". The three chars hold the two digits and the terminator.
    for (uint8_t byte : first.address)
    {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

std::string buildMiniDumpName()
{
    return "QELT_VIEWER_" + miniDumpMachineText() + "_" + miniDumpVersionText();
}

void prepareMiniDump()
{
    if (g_prepared)
        return;
    g_prepared = true;
    g_dumpName = buildMiniDumpName();
    // Only the variable's presence is tested. Without it, just the name is built and no handler is
    // installed.
    if (!platform::getEnvironment("QELT_DUMP_TYPE"))
        return;
    std::string folder;
    if (const auto dir = platform::getEnvironment("QELT_DUMP_DIR"))
        folder = *dir;
    else
    {
        folder = platform::temporaryFolder();
        // A '/' is added so that the name joins onto the temporary folder. QELT_DUMP_DIR is used
        // exactly as given, and an empty temporary folder leaves the bare name.
        if (!folder.empty() && folder.back() != '/')
            folder += '/';
    }
    platform::cCrashReportSetup setup;
    setup.pathTemplate = folder + g_dumpName + "-000.dmp";
    setup.header = g_dumpName;
    setup.debugLines = platform::debugOutputEnabled();
    platform::debugOutput(("cMiniDump: \"" + g_dumpName + "\"\n").c_str());
    platform::installCrashHandler(setup);
}

const std::string& miniDumpName()
{
    return g_dumpName;
}

std::string nextFreeDumpFile(const std::string& pathTemplate)
{
    // The buffer is 64 chars longer than the template to leave room for the numbered name; the
    // result stops at the first NUL.
    std::vector<char> out(pathTemplate.size() + 64);
    platform::nextFreeNumberedFile(pathTemplate.c_str(), out.data(), out.size());
    return out.data();
}

} // namespace qelt
