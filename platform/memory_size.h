// How much memory one heavy job of the programs (a model import) may take before it is stopped.
#pragma once

#include <cstdint>

namespace qelt::platform
{

// Half the machine's physical memory, at least 2 GiB (also when it cannot be read).
uint64_t halfThePhysicalMemory();

} // namespace qelt::platform
