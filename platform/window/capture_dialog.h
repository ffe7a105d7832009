// The capture dialog: a small window that stays up while a video records (and while it is written),
// showing the time recorded and the size the video will take, with a Stop button. Made and run on the GTK UI thread;
// where no window can be shown (headless) there is none.
#pragma once

#include "platform/window/messages.h"

#include <functional>
#include <memory>
#include <string>

namespace qelt::platform
{

// The dialog as other threads see it; every operation returns at once.
class cCaptureDialog
{
  public:
    // Closes the window on the UI thread and waits for it: Stop is not reported after.
    virtual ~cCaptureDialog() = default;
    // The texts of the two fields; the latest given is shown.
    virtual void setTexts(const std::string& time, const std::string& size) = 0;
};

// Opens the dialog beside owner without taking the keyboard from it. Stop, or closing the dialog,
// posts WM_COMMAND with stopCommand to owner once. Null where no window can be shown.
std::unique_ptr<cCaptureDialog> openCaptureDialog(const std::string& title, WindowHandle owner,
                                                  int stopCommand);
// The same with stop called (on the UI thread, once) instead: for a caller whose thread is busy
// while the dialog is up.
std::unique_ptr<cCaptureDialog> openCaptureDialog(const std::string& title,
                                                  std::function<void()> stop);

} // namespace qelt::platform
