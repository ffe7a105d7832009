// Fuzz target: the user's user-dirs.dirs, as the desktop (or anyone) wrote it.
#include "platform/user_folders.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const char* key : {"XDG_PICTURES_DIR", "XDG_VIDEOS_DIR"})
        if (const std::optional<std::string> folder =
                qelt::platform::userDirsValue(text, key, "/home/someone"))
        {
            // Always a folder path of its own, never the home folder or a relative one.
            if (folder->empty() || folder->front() != '/' || *folder == "/home/someone" ||
                folder->find('\0') != std::string::npos)
                __builtin_trap();
        }
    return 0;
}
