// The user's own folders for pictures and videos, as the desktop names them in
// "$XDG_CONFIG_HOME/user-dirs.dirs" (lines such as XDG_PICTURES_DIR="$HOME/Pictures"), falling back
// to the home folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qelt::platform
{

enum class UserFolder
{
    Pictures,
    Videos,
};

// The folder of that kind, ending in "/": the one user-dirs.dirs names when it exists as a folder,
// else the home folder; empty when there is no home either.
std::string userFolder(UserFolder kind);

// The value of key ("XDG_PICTURES_DIR") in the text of a user-dirs.dirs file: a quoted path that
// starts with "$HOME" (replaced by home) or "/", backslash escapes taken as the character after.
// The last line that sets it counts. None when the key is not set, its value is malformed or
// names the home folder itself (which the desktop uses to say "no such folder").
std::optional<std::string> userDirsValue(std::string_view text, std::string_view key,
                                         const std::string& home);

} // namespace qelt::platform
