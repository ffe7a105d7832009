// The builder's address-space limit (RLIMIT_AS), left alone under the sanitizers.
#include "tools/scene_builder/import_memory_limit.h"

#include "platform/memory_size.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/resource.h>

// The address and thread checkers reserve terabytes of address space for their shadow memory.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QELT_SHADOW_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
// Clang reports its checkers through __has_feature; the memory checker is included here too, so
// every such build keeps its limit.
#define QELT_SHADOW_MEMORY 1
#endif
#endif

namespace qelt::builder
{

uint64_t importMemoryLimit()
{
    return platform::halfThePhysicalMemory();
}

std::string outOfMemoryReason()
{
    // The bound is shifted right by 20 bits to give MiB; for example, an 8 GiB bound reads as
    // 8192.
    return "needs more memory than a build may take (" + std::to_string(importMemoryLimit() >> 20) +
           " MiB): a damaged file, or one too large for this machine";
}

bool limitImportMemory(std::string& error)
{
#if defined(QELT_SHADOW_MEMORY)
    (void)error;
    // Under the checkers this succeeds without reading or changing the limit, and error is left as
    // it was.
    return true;
#else
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0)
    {
        error = std::string("cannot read the memory limit: ") + std::strerror(errno);
        return false;
    }
    const rlim_t wanted = rlim_t(importMemoryLimit());
    // An existing finite soft limit at or below the bound is kept, so this call only ever lowers
    // the limit.
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= wanted)
        return true;
    // The soft limit may not exceed the hard limit, so a finite hard limit below the bound is
    // taken instead; the hard limit itself is left unchanged.
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    if (::setrlimit(RLIMIT_AS, &limit) != 0)
    {
        error = std::string("cannot limit the memory of the import: ") + std::strerror(errno);
        return false;
    }
    return true;
#endif
}

} // namespace qelt::builder
