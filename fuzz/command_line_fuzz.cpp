// Feeds arbitrary argument lists (NUL-separated) to qelt_viewer's command line parser and the
// size parser: whatever comes, the values it accepts stay within their ranges.
#include "app/command_line.h"

#include <cstdint>
#include <string>
#include <vector>

namespace
{

// The trap makes the fuzzer record a crash at the failed condition.
void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

bool sizeInRange(const qelt::cViewSize& size)
{
    // Width and height must each lie between 64 and 16384 inclusive.
    return size.width >= 64 && size.width <= 16384 && size.height >= 64 && size.height <= 16384;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args;
    std::size_t start = 0;
    // The input "a\0b" gives {"a", "b"}; a trailing NUL adds an empty last argument, and empty
    // input gives one empty argument.
    for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        args.push_back(text.substr(start, end - start));
    args.push_back(text.substr(start));

    const qelt::cStartSettings settings = qelt::parseCommandLine(args);
    check(!settings.size || sizeInRange(*settings.size));
    check(!settings.frames || *settings.frames > 0);
    check(!settings.seconds || (*settings.seconds > 0 && *settings.seconds <= 86400));
    check(!settings.screenshot || !settings.screenshot->empty());
    for (const std::string& dashed : settings.dashed)
        check(!dashed.empty() && dashed[0] == '-');
    // The whole input, NULs included, is also given to the size parser.
    if (const auto parsed = qelt::parseViewSize(text))
        check(sizeInRange(*parsed));
    return 0;
}
