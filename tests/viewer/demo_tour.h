// qelt_tour on the demo the build made, headless with the real engine library and GL plug-in,
// writing its pictures into folder/"pictures"; for the tests that look at the demo's frames.
#pragma once

#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

#include <chrono>
#include <string>
#include <vector>

namespace qelt::testing
{

// options come before the scene and the output folder (e.g. {"--styles"}); changes to the
// environment come last and win.
inline cProcessResult runDemoTour(const cTempFolder& folder, std::vector<std::string> options = {},
                                  const EnvironmentChanges& changes = {})
{
    std::vector<std::string> args = {"--engine", QELT_ENGINE_PATH};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {QELT_DEMO_ARCHIVE, folder / "pictures"});
    EnvironmentChanges all = {{"QELT_WINDOW_SYSTEM", std::string("headless")},
                              {"DISPLAY", std::nullopt},
                              {"QELT_MESSAGEBOX_ANSWERS", std::nullopt},
                              {"ASAN_OPTIONS", std::string("detect_leaks=0")},
                              {"TMPDIR", folder.path()}};
    for (const auto& [name, value] : changes)
        all[name] = value;
    return runProcess(QELT_TOUR_PATH, args, all, folder.path(), std::chrono::seconds(400));
}

} // namespace qelt::testing
