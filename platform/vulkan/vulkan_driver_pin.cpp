// Keeps the Vulkan drivers and layers the loader opened in the process until it ends.
#include "platform/vulkan/vulkan_driver_pin.h"

#include "platform/library_pin.h"

#include <string_view>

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

} // namespace

int pinLoadedVulkanDrivers()
{
    return pinLoadedLibraries(isVulkanDriver);
}

} // namespace qelt::platform
