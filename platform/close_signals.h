// SIGINT and SIGTERM as a close request to the program's window, so Ctrl+C in a terminal or a kill
// ends the program through the same exchange as the close box.
#pragma once

#include "platform/window/messages.h"

#include <string>

namespace qelt::platform
{

// From now on the first SIGINT or SIGTERM is a close request: it is remembered
// (closeSignalArrived) and, once there is a window to close, posted to it as WM_CLOSE. A second
// one removes the paths given to removeWhenKilled and ends the process at once by the signal's
// default action.
void watchCloseSignals();

// watchCloseSignals, and the close request goes to window from now on (at once when one came
// before).
void closeWindowOnSignals(WindowHandle window);

// True once a close request came by a signal.
bool closeSignalArrived();

// A file or empty folder the process removes when a signal ends it at once; first the file, then
// its folder. At most four are kept; longer paths than 1023 bytes are not.
void removeWhenKilled(const std::string& path);

} // namespace qelt::platform
