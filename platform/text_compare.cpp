// Case-insensitive texts by ASCII rules alone, so a name compares the same in every locale.
#include "platform/text_compare.h"

#include <algorithm>

namespace qelt::platform
{
namespace
{

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

bool lessIgnoringCase(std::string_view a, std::string_view b)
{
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(), [](char x, char y)
        { return static_cast<unsigned char>(lowerAscii(x)) < static_cast<unsigned char>(lowerAscii(y)); });
}

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), lowerAscii);
    return text;
}

std::string lowerExtension(std::string_view path)
{
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    // A dot that starts the name marks a hidden file, not an extension (".obj" is no model).
    if (dot == std::string_view::npos || dot <= nameStart)
        return {};
    return lowerCase(std::string(path.substr(dot + 1)));
}

} // namespace qelt::platform
