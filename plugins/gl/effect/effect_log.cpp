// Where the effect interpreter and the vertex-shader translation send their debug lines and their
// message boxes.
#include "plugins/gl/effect/effect_log.h"

#include "core/log_manager.h"
#include "platform/message_box.h"
#include "platform/system.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace qelt
{

namespace
{

void defaultDebug(const char* text)
{
    debugf("%s", text);
}

void defaultMessageBox(const char* caption, const char* text)
{
    platform::messageBox(caption, text, platform::MessageBoxButtons::Ok,
                         platform::MessageBoxIcon::Error);
}

cEffectLogHooks gHooks{defaultDebug, defaultMessageBox};

// The lines of the build in progress on this thread; null when nothing holds them.
thread_local std::string* gHeld = nullptr;

void writeDebug(const char* text)
{
    if (gHeld != nullptr)
        gHeld->append(text);
    else
        gHooks.debug(text);
}

} // namespace

cEffectDebugHold::cEffectDebugHold()
{
    if (gHeld == nullptr)
    {
        gHeld = new std::string;
        outermost_ = true;
    }
}

cEffectDebugHold::~cEffectDebugHold()
{
    release(false);
}

void cEffectDebugHold::release(bool write)
{
    if (released_ || !outermost_)
        return;
    released_ = true;
    std::string* held = gHeld;
    gHeld = nullptr;
    if (write && !held->empty())
        gHooks.debug(held->c_str());
    delete held;
}

void setEffectLogHooks(const cEffectLogHooks& hooks)
{
    gHooks.debug = hooks.debug ? hooks.debug : defaultDebug;
    gHooks.messageBox = hooks.messageBox ? hooks.messageBox : defaultMessageBox;
}

void effectDebugf(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length < 0)
        return;
    if (std::size_t(length) < sizeof text)
    {
        writeDebug(text);
        return;
    }
    // Program texts are longer than the line buffer: format them whole.
    std::vector<char> large(std::size_t(length) + 1);
    va_start(args, format);
    std::vsnprintf(large.data(), large.size(), format, args);
    va_end(args);
    writeDebug(large.data());
}

bool effectDebugOn()
{
    return platform::debugOutputEnabled();
}

void effectMessageBox(const char* caption, const char* text)
{
    gHooks.messageBox(caption, text);
}

} // namespace qelt
