// The real qelt_viewer installed in a test's scratch folder with the recording renderer plug-in as
// its "dx8" driver. Started with -nodlls it loads that engine, which finds the plug-in beside
// itself; the real plinth_dx8.so the program carries stays packed.
#pragma once

#include "tests/support/viewer_launch.h"

#include <string>
#include <utility>
#include <vector>

namespace qelt::testing
{

// The installed program's path; withRenderer false leaves no "dx8" plug-in anywhere.
inline std::string installWithRecordingDx8(const cViewerLaunch& program, bool withRenderer = true)
{
    std::vector<std::pair<std::string, std::string>> libraries = {
        {QELT_ENGINE_PATH, "qeltview.so"}};
    if (withRenderer)
        libraries.emplace_back(QELT_RECORDING_PLUGIN, "plinth_dx8.so");
    return program.install(QELT_VIEWER_PATH, libraries);
}

} // namespace qelt::testing
