// Keeps the Vulkan drivers and layers the Vulkan loader opened in the process until it ends.
//
// The loader unloads its drivers (Mesa's libvulkan_lvp.so with LLVM behind it, or a GPU's) and
// layers when the last instance is destroyed and loads them again with the next one: a renderer
// switch paid for relocating them anew, and what a driver keeps for the life of the process
// became memory of a library that is gone, so a leak check at exit could not tell whose it was.
#pragma once

namespace qelt::platform
{

// Marks every Vulkan driver and layer now loaded as never to be unloaded. Cheap and safe to call
// after each instance is created; returns how many were pinned now.
int pinLoadedVulkanDrivers();

} // namespace qelt::platform
