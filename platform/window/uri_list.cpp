// Dropped URI lists.
#include "platform/window/uri_list.h"

#include "platform/system.h"

#include <cctype>
#include <cstdint>

namespace qelt::platform
{

// "file:///a%20b" and "file://host/a" become "/a b" and "/a"; other lines are left out.
std::vector<std::string> filesFromUriList(const std::string& list)
{
    std::vector<std::string> files;
    std::size_t start = 0;
    // Each pass takes one line, up to the next '\n' or the end of the list; an empty line is
    // skipped by the scheme test below.
    while (start < list.size())
    {
        std::size_t end = list.find('\n', start);
        if (end == std::string::npos)
        {
            end = list.size();
        }
        std::string line = list.substr(start, end - start);
        // When the last line has no '\n', end is list.size(), so start goes past the end and the
        // loop stops.
        start = end + 1;
        // Lines may end in "\r\n", and a list may be padded with trailing NUL bytes; both are cut
        // off before parsing.
        while (!line.empty() && (line.back() == '\r' || line.back() == '\0'))
        {
            line.pop_back();
        }
        if (line.rfind("file://", 0) != 0)
        {
            continue;
        }
        const std::size_t path = line.find('/', 7);
        if (path == std::string::npos)
        {
            continue;
        }
        std::string file;
        bool valid = true;
        // Once valid turns false, the loop stops and the whole name is dropped below.
        for (std::size_t i = path; i < line.size() && valid; ++i)
        {
            if (line[i] != '%')
            {
                file += line[i];
                continue;
            }
            // A percent sign must start two hexadecimal digits; a broken escape or an encoded NUL
            // refuses the name instead of guessing.
            valid = i + 2 < line.size() && std::isxdigit(uint8_t(line[i + 1])) &&
                    std::isxdigit(uint8_t(line[i + 2]));
            if (valid)
            {
                // Two hex digits give 0 to 255; for example "%20" gives 32, a space.
                const char decoded =
                    static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
                valid = decoded != '\0';
                file += decoded;
                i += 2;
            }
        }
        // Also catches a raw NUL byte inside the line, which is copied as an ordinary character
        // above.
        if (!valid || file.find('\0') != std::string::npos || file.size() > kMaxDropPath)
        {
            debugOutput("X11: a dropped name is refused (bad escape, NUL or too long)\n");
            continue;
        }
        // Only accepted names count: the 257th good name ends the scan, while refused names before
        // it take no slot.
        if (files.size() == kMaxDropFiles)
        {
            debugOutput("X11: a drop holds too many files; the rest are left out\n");
            break;
        }
        files.push_back(file);
    }
    return files;
}

} // namespace qelt::platform
