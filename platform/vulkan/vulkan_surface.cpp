// Vulkan surfaces on X11 windows through Xlib.
#include "platform/vulkan/vulkan_surface.h"

#include <X11/Xlib.h>
#include <vulkan/vulkan_xlib.h>

#include <cstring>

namespace qelt::platform
{

// Asks once for the count and again for the properties themselves, with no layer named, so only
// the loader's and drivers' own extensions count.
std::vector<const char*> surfaceInstanceExtensions()
{
    uint32_t count = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> offered(count);
    vkEnumerateInstanceExtensionProperties(nullptr, &count, offered.data());
    bool surface = false, xlib = false;
    for (const VkExtensionProperties& extension : offered)
    {
        surface = surface || std::strcmp(extension.extensionName, VK_KHR_SURFACE_EXTENSION_NAME) == 0;
        xlib = xlib || std::strcmp(extension.extensionName, VK_KHR_XLIB_SURFACE_EXTENSION_NAME) == 0;
    }
    // Both extensions are needed for a window surface; if either is missing the list is empty
    // rather than partial.
    if (!surface || !xlib)
        return {};
    // The names are the header's string literals, so the returned pointers stay valid for the
    // whole run.
    return {VK_KHR_SURFACE_EXTENSION_NAME, VK_KHR_XLIB_SURFACE_EXTENSION_NAME};
}

VkSurfaceKHR createWindowSurface(VkInstance instance, void* display, uintptr_t window)
{
    // A null instance or display, or a zero window, gives VK_NULL_HANDLE without any call into
    // Vulkan.
    if (!instance || !display || !window)
        return VK_NULL_HANDLE;
    // The extension entry point is looked up through the instance; it is null when the instance
    // was made without the Xlib surface extension.
    auto create = reinterpret_cast<PFN_vkCreateXlibSurfaceKHR>(
        vkGetInstanceProcAddr(instance, "vkCreateXlibSurfaceKHR"));
    if (!create)
        return VK_NULL_HANDLE;
    VkXlibSurfaceCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR;
    info.dpy = static_cast<Display*>(display);
    info.window = static_cast<Window>(window);
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    // Any result other than VK_SUCCESS gives VK_NULL_HANDLE. On success the caller owns the
    // surface and destroys it with vkDestroySurfaceKHR.
    if (create(instance, &info, nullptr, &surface) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    return surface;
}

} // namespace qelt::platform
