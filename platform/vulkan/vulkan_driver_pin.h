// Keeps the Vulkan drivers and layers the Vulkan loader opened in the process until it ends: the
// loader unloads them (Mesa's libvulkan_lvp.so with LLVM behind it, or a GPU's) with the last
// instance, as platform/library_pin.h says why that is to be avoided.
#pragma once

namespace qelt::platform
{

// Marks every Vulkan driver and layer now loaded as never to be unloaded. Cheap and safe to call
// after each instance is created; returns how many were pinned now.
int pinLoadedVulkanDrivers();

} // namespace qelt::platform
