// Feeds arbitrary file heads and sizes to the header-count guard of the model importer: any bytes
// must give a verdict, a refusal with one line of reason, never a crash or a hang.
#include "tools/scene_builder/declared_counts.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first eight bytes give the file's whole size, the rest is its head.
    uint64_t fileSize = size;
    if (size >= 8)
    {
        std::memcpy(&fileSize, data, 8);
        data += 8;
        size -= 8;
    }
    const std::string_view head(reinterpret_cast<const char*>(data), size);
    std::string reason;
    for (const char* extension : {"", "stl"})
    {
        const bool fits = qelt::builder::declaredCountsFit(head, fileSize, reason, extension);
        if (!fits && (reason.empty() || reason.find('\n') != std::string::npos))
            std::abort();
    }
    return 0;
}
