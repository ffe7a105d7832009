// Vulkan surfaces on the windows of the window system (X11 through Xlib), so the renderer itself
// includes no window-system header.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <vector>

namespace qelt::platform
{

// The instance extensions window surfaces need, of those the loader offers; empty when it offers
// none of them (headless machines without the window-system driver part).
std::vector<const char*> surfaceInstanceExtensions();

// A surface on the native window of a display (an Xlib Display* and Window); VK_NULL_HANDLE
// when the instance was made without the surface extensions or the window has none.
VkSurfaceKHR createWindowSurface(VkInstance instance, void* display, uintptr_t window);

} // namespace qelt::platform
