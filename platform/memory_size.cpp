// The machine's memory from sysconf.
#include "platform/memory_size.h"

#include <algorithm>
#include <unistd.h>

namespace qelt::platform
{

uint64_t halfThePhysicalMemory()
{
    // 2 GiB. For example, a 16 GiB machine gives 8 GiB, and a 3 GiB machine gives 2 GiB, not 1.5.
    constexpr uint64_t kLeast = uint64_t(2) << 30;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return kLeast;
    return std::max(kLeast, uint64_t(pages) * uint64_t(pageSize) / 2);
}

} // namespace qelt::platform
