// Comparing texts without regard to case (ASCII letters), as names of effects, textures, events
// and file extensions are compared.
#pragma once

#include <string>
#include <string_view>

namespace qelt::platform
{

// True when the two texts are equal without regard to the case of ASCII letters.
bool equalIgnoringCase(std::string_view a, std::string_view b);

// True when a sorts before b without regard to the case of ASCII letters.
bool lessIgnoringCase(std::string_view a, std::string_view b);

// The text with its ASCII letters in lower case; other bytes stay as they are.
std::string lowerCase(std::string text);

// The extension of a file's name in lower case, without its dot ("png" for "Wall.PNG"); empty
// when the name has none (a dot in a folder's name, or one that starts the name, does not count).
std::string lowerExtension(std::string_view path);

} // namespace qelt::platform
