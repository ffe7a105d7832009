// Fuzz target: the URI list of a drop, as another program hands it over.
#include "platform/window/uri_list.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string list(reinterpret_cast<const char*>(data), size);
    for (const std::string& file : qelt::platform::filesFromUriList(list))
    {
        if (file.empty() || file.front() != '/' || file.size() > qelt::platform::kMaxDropPath ||
            file.find('\0') != std::string::npos)
            __builtin_trap();
    }
    return 0;
}
