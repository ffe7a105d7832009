// The name the next capture is offered under.
#include "viewer/capture_name.h"

#include <cstdio>

namespace qelt
{

bool nextCaptureName(std::string& name)
{
    if (name.empty())
        return false;
    const std::size_t slash = name.find_last_of("/\\:");
    const std::size_t fileStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string folder = name.substr(0, fileStart);
    // With no dot, find gives npos, and the length runs past the end, so the stem is the whole
    // rest.
    std::string stem = name.substr(fileStart, name.find('.', fileStart) - fileStart);

    int number = 0;
    // "shot0012.png" reads 12 and becomes "shot0013". A stem of four characters or fewer, or whose
    // last four are not a number or read 0, gets "0001".
    if (stem.size() > 4 && std::sscanf(stem.c_str() + stem.size() - 4, "%d", &number) != 1)
        number = 0;
    if (number == 0)
        stem += "0001";
    else
    {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%04d", number + 1);
        stem.replace(stem.size() - 4, 4, digits);
    }
    name = folder + stem;
    return true;
}

} // namespace qelt
