// Keeps the GL driver that EGL loaded in the process until it ends.
#include "platform/gl/gl_driver_pin.h"

#include <dlfcn.h>
#include <link.h>

#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qelt::platform
{
namespace
{

// A DRI driver: ".../dri/NAME_dri.so" (Mesa's loader names them so on every distribution).
bool isGlDriver(std::string_view path)
{
    constexpr std::string_view suffix = "_dri.so";
    return path.size() > suffix.size() && path.substr(path.size() - suffix.size()) == suffix;
}

int collectDriver(dl_phdr_info* info, size_t, void* found)
{
    if (info->dlpi_name && isGlDriver(info->dlpi_name))
        static_cast<std::vector<std::string>*>(found)->emplace_back(info->dlpi_name);
    return 0;
}

} // namespace

int pinLoadedGlDrivers()
{
    static std::mutex mutex;
    static std::set<std::string> pinned;
    std::vector<std::string> loaded;
    dl_iterate_phdr(collectDriver, &loaded);

    std::lock_guard<std::mutex> lock(mutex);
    int count = 0;
    for (const std::string& path : loaded)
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
