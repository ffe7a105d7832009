// Building a scene archive from a model file through the scene builder program.
//
// qelt_viewer runs "qelt_build" as a child process rather than linking the importer: the model
// importer and the scene code it needs would make the small program many times its size and
// carry a second copy of the engine's scene code beside the one in the engine library.
#include "app/model_scene.h"

#include "platform/child_process.h"
#include "platform/close_signals.h"
#include "platform/memory_size.h"
#include "platform/system.h"
#include "platform/text_compare.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

namespace qelt
{

namespace
{

const char* const kBuilderName = "qelt_build";

// Extensions of the formats the importer reads that people meet most; lower case.
constexpr std::array<std::string_view, 26> kModelExtensions = {
    ".obj",   ".gltf", ".glb",     ".dae", ".3ds", ".ifc",  ".fbx", ".ply", ".stl",
    ".blend", ".x",    ".3mf",     ".lwo", ".lws", ".ms3d", ".off", ".ase", ".ac",
    ".md2",   ".md3",  ".md5mesh", ".b3d", ".dxf", ".x3d",  ".smd", ".ogex"};

bool isProgram(const std::filesystem::path& path)
{
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // status follows symbolic links, and only the owner's execute bit is checked.
    return !ec && std::filesystem::is_regular_file(status) &&
           (status.permissions() & std::filesystem::perms::owner_exec) !=
               std::filesystem::perms::none;
}

} // namespace

bool isModelFile(const std::string& path)
{
    // The table entries start with a dot, so one is put before the extension before the lookup.
    const std::string extension = "." + platform::lowerExtension(path);
    return std::find(kModelExtensions.begin(), kModelExtensions.end(), extension) !=
           kModelExtensions.end();
}

std::string findSceneBuilder(const std::string& programPath)
{
    const std::filesystem::path folder = std::filesystem::path(programPath).parent_path();
    // The search order is beside the program, then "tools/" beside it, then each PATH entry in
    // turn.
    for (const std::filesystem::path& candidate :
         {folder / kBuilderName, folder / "tools" / kBuilderName})
        if (isProgram(candidate))
            return candidate.string();
    const std::string searchPath = platform::getEnvironment("PATH").value_or("");
    std::size_t start = 0;
    // Using <= also visits an empty last entry (PATH ending in ':'). Empty entries are skipped, so
    // "/usr/bin::/bin" tries "/usr/bin" and then "/bin".
    while (start <= searchPath.size())
    {
        std::size_t end = searchPath.find(':', start);
        if (end == std::string::npos)
            end = searchPath.size();
        const std::string entry = searchPath.substr(start, end - start);
        if (!entry.empty() && isProgram(std::filesystem::path(entry) / kBuilderName))
            return (std::filesystem::path(entry) / kBuilderName).string();
        start = end + 1;
    }
    return {};
}

uint64_t buildMemoryLimit()
{
    if (const auto given = platform::getEnvironment("QELT_BUILD_MEMORY_MB"))
    {
        // strtoull reads only leading digits, so "abc" or "0" gives 0 and falls back to half the
        // physical memory. "512" gives 512 << 20 = 536870912 bytes.
        const uint64_t megabytes = std::strtoull(given->c_str(), nullptr, 10);
        if (megabytes > 0)
            return megabytes << 20;
    }
    return platform::halfThePhysicalMemory();
}

BuildWatch buildProgressOnTerminal(const std::string& program, const std::string& model)
{
    // The next report time is held in a shared_ptr so that the const lambda can advance it and
    // every copy of the returned function shares it.
    auto nextReport = std::make_shared<std::chrono::milliseconds>(1000);
    return [program, model, nextReport](std::chrono::milliseconds elapsed, uint64_t resident)
    {
        if (platform::closeSignalArrived())
            return false;
        // The first report comes at 1000 ms, and each later one at 2000 ms after the last. A call
        // at 1003 ms prints "1 s" and schedules the next report for 3003 ms.
        if (elapsed >= *nextReport)
        {
            std::fprintf(
                stderr, "%s: importing the model \"%s\": %lld s, %llu MiB (Ctrl+C cancels)\n",
                program.c_str(), model.c_str(), static_cast<long long>(elapsed.count() / 1000),
                static_cast<unsigned long long>(resident >> 20));
            *nextReport = elapsed + std::chrono::milliseconds(2000);
        }
        return true;
    };
}

bool buildSceneFromModel(const std::string& builder, const std::string& model,
                         const std::string& out, std::string* error, const BuildWatch& watch)
{
    if (builder.empty())
    {
        if (error)
            *error = "the scene builder qelt_build was not found beside the program or on PATH";
        return false;
    }
    std::string why;
    std::string builderErrors;
    platform::cChildWatch bounds;
    bounds.wallTime = kBuildWallTime;
    bounds.residentBytes = buildMemoryLimit();
    bounds.running = watch;
    const int code =
        platform::runQuietChildProcess(builder, {model, "-o", out}, &builderErrors, &why, &bounds);
    if (code == 0)
        return true;
    if (error)
    {
        *error = code < 0 ? why : "qelt_build ended with code " + std::to_string(code);
        // The builder's own words say why; its last lines are enough.
        while (!builderErrors.empty() && builderErrors.back() == '\n')
            builderErrors.pop_back();
        if (!builderErrors.empty())
            *error += ":\n" + builderErrors;
    }
    return false;
}

cTemporaryModelArchive::~cTemporaryModelArchive()
{
    std::error_code ignored;
    // folder_ is empty when no build ran or the build failed, since build() clears it then.
    if (!folder_.empty())
        std::filesystem::remove_all(folder_, ignored);
}

bool cTemporaryModelArchive::build(const std::string& programPath, const std::string& model,
                                   std::string* error, const BuildWatch& watch)
{
    std::string pattern = platform::temporaryFolder() + "qelt_model_XXXXXX";
    // mkdtemp replaces the XXXXXX in place, which is why the writable pattern.data() is passed,
    // and it makes the folder with owner-only access.
    if (::mkdtemp(pattern.data()) == nullptr)
    {
        if (error)
            *error = "no private folder can be made in " + platform::temporaryFolder() + ": " +
                     std::strerror(errno);
        return false;
    }
    folder_ = pattern;
    // The archive is named after the model's stem: "house.obj" becomes "<folder>/house.arc".
    archive_ = folder_ + "/" + std::filesystem::path(model).stem().string() + ".arc";
    // Both the archive and its folder are registered for removal should the process be killed
    // before the destructor runs.
    platform::removeWhenKilled(archive_);
    platform::removeWhenKilled(folder_);
    const bool built =
        buildSceneFromModel(findSceneBuilder(programPath), model, archive_, error, watch);
    if (!built)
    {
        // A stopped builder leaves its half-written output behind.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        // Clearing folder_ stops the destructor from removing it again and makes folder() report
        // that there is none.
        folder_.clear();
    }
    return built;
}

} // namespace qelt
