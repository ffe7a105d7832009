// Keeps the Vulkan drivers and layers the loader opened in the process until it ends.
#include "platform/vulkan/vulkan_driver_pin.h"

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

// A driver ".../libvulkan_NAME.so" or a layer ".../libVkLayer_NAME.so" (the loader itself is
// libvulkan.so.1 and stays loaded by whoever linked it).
bool isVulkanDriver(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return file.starts_with("libvulkan_") || file.starts_with("libVkLayer_");
}

int collectDriver(dl_phdr_info* info, size_t, void* found)
{
    if (info->dlpi_name && isVulkanDriver(info->dlpi_name))
        static_cast<std::vector<std::string>*>(found)->emplace_back(info->dlpi_name);
    return 0;
}

} // namespace

int pinLoadedVulkanDrivers()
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
