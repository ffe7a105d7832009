// The tools link only what they use: no window system, so neither X11 nor GTK is among the shared
// libraries they load (as ldd lists them, those of their own libraries included).
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace qelt
{
namespace
{

// The libraries of the window system, as their file names start.
const char* const kWindowLibraries[] = {"libX11.so", "libgtk-3.so", "libgdk-3.so"};

struct LibraryCase
{
    const char* name;
    const char* path;
    bool windowSystem; // whether the module may load the window system
};

class ToolLibraries : public ::testing::TestWithParam<LibraryCase>
{
};

// The window-system libraries among the lines of ldd's listing.
std::vector<std::string> windowLibrariesLoadedBy(const std::string& path)
{
    const std::string ldd = testing::findProgram("ldd");
    EXPECT_FALSE(ldd.empty()) << "ldd is not on the search path";
    const testing::cProcessResult run = testing::runProcess(ldd, {path});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("libc.so"), std::string::npos) << "no listing:\n" << run.out;
    std::vector<std::string> found;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line))
    {
        const std::size_t start = line.find_first_not_of(" \t");
        for (const char* library : kWindowLibraries)
            if (start != std::string::npos &&
                line.compare(start, std::strlen(library), library) == 0)
                found.push_back(line.substr(start));
    }
    return found;
}

TEST_P(ToolLibraries, WindowSystemOnlyWhereItIsUsed)
{
    const std::vector<std::string> found = windowLibrariesLoadedBy(GetParam().path);
    if (GetParam().windowSystem)
    {
        // The engine has a window system: the listing is read the right way.
        EXPECT_EQ(found.size(), std::size(kWindowLibraries));
    }
    else
    {
        EXPECT_TRUE(found.empty()) << GetParam().path << " loads " << found.front();
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, ToolLibraries,
                         ::testing::Values(LibraryCase{"qelt_pack", QELT_PACK_PATH, false},
                                           LibraryCase{"qelt_shell", QELT_SHELL_TOOL_PATH, false},
                                           LibraryCase{"engine_library", QELT_ENGINE_PATH, true}),
                         [](const ::testing::TestParamInfo<LibraryCase>& info)
                         { return std::string(info.param.name); });

} // namespace
} // namespace qelt
