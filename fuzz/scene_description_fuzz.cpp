// Feeds arbitrary text to the scene description reader: any text must give either a description
// or one error line, never a crash or a hang.
#include "tools/scene_builder/scene_description.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    qelt::builder::cSceneDescription description;
    std::string error;
    const bool read = qelt::builder::parseSceneDescription(text, "fuzz.toml", description, error);
    // A refusal is one line that names the source; a description has at least one model.
    if (!read && (error.rfind("fuzz.toml", 0) != 0 || error.find('\n') != std::string::npos))
        std::abort();
    if (read && description.models.empty())
        std::abort();
    return 0;
}
