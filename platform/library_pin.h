// Keeps the libraries a driver stack loaded by itself in the process until it ends.
//
// Driver stacks (EGL, the Vulkan loader) unload their drivers when their last display or instance
// goes and load them again with the next one: a renderer switch paid for relocating them anew,
// and what a driver kept for the life of the process became memory of a library that is no longer
// there, so a leak check at exit could not tell whose it was.
#pragma once

#include <string_view>

namespace qelt::platform
{

// Marks every loaded library whose path matches as never to be unloaded. Cheap and safe to call
// again; returns how many were pinned now.
int pinLoadedLibraries(bool (*matches)(std::string_view path));

} // namespace qelt::platform
