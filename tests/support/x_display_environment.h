// For a test program that works on a real X display inside the process: Xvfb started before any
// window exists (a process picks its window system once), the window system let go of before the
// server ends, and the sanitizers told about GTK's own caches and threads. Include it in one file
// of the program.
#pragma once

#include "platform/system.h"
#include "platform/window/window.h"
#include "tests/support/xvfb.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <string>

// GTK and its libraries keep caches for the life of the process.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libgtk-3\nleak:libgdk-3\nleak:libglib-2\nleak:libgobject-2\nleak:libfontconfig\n"
           "leak:libpango\nleak:libcairo\nleak:libX11\nleak:libatk\nleak:libgio-2\nleak:libdbus-"
           "1\n";
}

// GTK's font set-up starts threads inside fontconfig and GLib, which are not built for the thread
// checker: it cannot see their own synchronisation.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions()
{
    return "race:libfontconfig.so\nrace:libpango\nrace:libglib-2\n";
}

namespace qelt::testing
{

// The program's display; null before the environment is set up.
inline cXvfb*& programDisplay()
{
    static cXvfb* display = nullptr;
    return display;
}

class cXDisplayEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        XInitThreads();
        programDisplay() = new cXvfb;
        if (programDisplay()->available())
        {
            platform::setEnvironment("DISPLAY", programDisplay()->display());
            platform::setEnvironment("QELT_WINDOW_SYSTEM", std::string("x11"));
        }
    }
    void TearDown() override
    {
        platform::shutdownWindowSystem();
        delete programDisplay();
        programDisplay() = nullptr;
    }
};

inline const auto* const g_xDisplayEnvironment =
    ::testing::AddGlobalTestEnvironment(new cXDisplayEnvironment);

} // namespace qelt::testing
