// The wait behind every modal call of the window system (message boxes, pop-up menus): the
// caller's own queue keeps being pumped until the answer arrives from another thread.
#pragma once

#include <functional>

namespace qelt::platform
{

class cWindowBackend;

// Calls the current display backend once, holding a share of it only for the call (so a shutdown
// that comes while a modal call waits is not held up by it).
void callBackend(const std::function<void(cWindowBackend&)>& call);

// Calls show with a function that marks the answer as arrived (callable once, from any thread,
// also before show returns), then dispatches the calling thread's messages until it has been
// called. What is queued when show returns is handled at least once before runModal returns; a
// WM_QUIT taken meanwhile is queued again for the caller's own loop, and after it only messages
// sent from other threads run until the answer comes. Whatever the answer writes before marking
// is visible to the caller when runModal returns.
void runModal(const std::function<void(std::function<void()> arrived)>& show);

} // namespace qelt::platform
