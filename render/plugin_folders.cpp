// The plug-in folders and the lookup of a driver's module in them.
#include "render/plugin_folders.h"

#include "platform/shared_library.h"
#include "platform/system.h"
#include "platform/text_compare.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

namespace qelt
{

namespace
{

// Searched after the program's own folders.
const char* const kInstalledFolder = "/usr/lib/qelt";

// Function-local statics exist from their first use, whatever the order of static initialisation.
std::mutex& addedLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<std::string>& added()
{
    static std::vector<std::string> folders;
    return folders;
}

// Keeps a lone "/" so the root still names a folder; "a//" becomes "a".
std::string withoutFinalSlash(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// Two names of one folder (links and "." resolved); false when either does not exist.
bool sameFolder(const std::filesystem::path& a, const std::filesystem::path& b)
{
    // The error_code overload reports a missing path as false instead of throwing.
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

} // namespace

std::vector<std::string> pluginFolders()
{
    std::vector<std::string> folders;
    // Skips empty names and repeats, so the first place a folder appears fixes its search order.
    auto add = [&folders](const std::string& folder)
    {
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    };
    // This is the folder of the module that holds findPlugin. When it equals the program's folder,
    // the next add drops the repeat.
    add(std::filesystem::path(platform::modulePath(reinterpret_cast<const void*>(&findPlugin)))
            .parent_path()
            .string());
    add(std::filesystem::path(platform::executablePath()).parent_path().string());
    add(kInstalledFolder);
    // Only the added list is shared between threads, so the lock covers just its copy.
    std::lock_guard<std::mutex> guard(addedLock());
    for (const std::string& folder : added())
        add(folder);
    return folders;
}

void addPluginFolder(const std::string& folder)
{
    const std::string kept = withoutFinalSlash(folder);
    std::lock_guard<std::mutex> guard(addedLock());
    // Comparison happens after stripping slashes, so "a/" and "a" are kept once.
    if (!kept.empty() && std::find(added().begin(), added().end(), kept) == added().end())
        added().push_back(kept);
}

void removePluginFolder(const std::string& folder)
{
    const std::string kept = withoutFinalSlash(folder);
    std::lock_guard<std::mutex> guard(addedLock());
    // Removing a folder that is not there changes nothing.
    added().erase(std::remove(added().begin(), added().end(), kept), added().end());
}

std::string findPlugin(const std::string& driverName)
{
    const std::vector<std::string> folders = pluginFolders();
    std::error_code ec;
    // A name containing "/" is taken as a path. It is returned unchanged, only when it is a
    // regular file whose folder resolves to one of the plug-in folders; any other path gives
    // empty.
    if (driverName.find('/') != std::string::npos)
    {
        const std::filesystem::path path(driverName);
        if (!std::filesystem::is_regular_file(path, ec))
            return {};
        for (const std::string& folder : folders)
            if (sameFolder(std::filesystem::absolute(path, ec).parent_path(), folder))
                return driverName;
        return {};
    }
    // Compared in lower case, so a file name's case does not matter.
    const std::string wanted =
        platform::lowerCase(platform::sharedLibraryFileName("plinth_" + driverName + ".dll"));
    // A missing or unreadable folder ends its own loop through ec. The first match in folder order
    // wins.
    for (const std::string& folder : folders)
        for (std::filesystem::directory_iterator entry(folder, ec), end; !ec && entry != end;
             entry.increment(ec))
            if (platform::lowerCase(entry->path().filename().string()) == wanted &&
                entry->is_regular_file(ec))
                return entry->path().string();
    return {};
}

} // namespace qelt
