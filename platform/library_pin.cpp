// Keeps libraries loaded by driver stacks in the process until it ends.
#include "platform/library_pin.h"

#include <dlfcn.h>
#include <link.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace qelt::platform
{
namespace
{

struct cCollect
{
    bool (*matches)(std::string_view path);
    std::vector<std::string> found;
};

int collectLibrary(dl_phdr_info* info, size_t, void* data)
{
    auto* collect = static_cast<cCollect*>(data);
    if (info->dlpi_name && collect->matches(info->dlpi_name))
        collect->found.emplace_back(info->dlpi_name);
    return 0;
}

} // namespace

int pinLoadedLibraries(bool (*matches)(std::string_view path))
{
    static std::mutex mutex;
    static std::set<std::string> pinned;
    cCollect collect{matches, {}};
    dl_iterate_phdr(collectLibrary, &collect);

    std::lock_guard<std::mutex> lock(mutex);
    int count = 0;
    for (const std::string& path : collect.found)
    {
        if (pinned.count(path))
            continue;
        // RTLD_NOLOAD only finds the library already there; RTLD_NODELETE makes it stay, and so
        // the libraries it depends on. The handle is kept for the life of the process on purpose.
        if (dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE))
        {
            pinned.insert(path);
            ++count;
        }
    }
    return count;
}

} // namespace qelt::platform
