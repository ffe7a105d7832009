// Keeps the GL driver that EGL loaded in the process until it ends.
#include "platform/gl/gl_driver_pin.h"

#include "platform/library_pin.h"

#include <string_view>

namespace qelt::platform
{
namespace
{

// A DRI driver: ".../dri/NAME_dri.so" (Mesa's loader names them so on every distribution).
bool isGlDriver(std::string_view path)
{
    constexpr std::string_view suffix = "_dri.so";
    return path.size() > suffix.size() && path.substr(path.size() - suffix.size()) == suffix;
}

} // namespace

int pinLoadedGlDrivers()
{
    return pinLoadedLibraries(isGlDriver);
}

} // namespace qelt::platform
