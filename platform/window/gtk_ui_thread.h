// GTK 3 on a thread of its own: the dialogs of the X11 backend (message boxes, pop-up menus, the
// save and choice dialogs, the console window) live there, so no other thread ever touches GTK.
#pragma once

#include "platform/window/backend.h"
#include "platform/window/console_window.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace qelt::platform
{

// Started on first use and stopped by stop() or the destructor. Thread-safe.
class cGtkUiThread
{
  public:
    cGtkUiThread() = default;
    ~cGtkUiThread();
    cGtkUiThread(const cGtkUiThread&) = delete;
    cGtkUiThread& operator=(const cGtkUiThread&) = delete;

    // Shows the box on the UI thread and returns at once; answered runs on the UI thread when
    // the user answers. false when GTK cannot start (no display), and nothing is shown.
    bool showMessageBox(const cMessageBoxRequest& request, MessageBoxAnswered answered);
    // Shows the pop-up menu on the UI thread and returns at once; answered runs on the UI thread
    // with the chosen command (0 when dismissed). false when GTK cannot start, and nothing is
    // shown.
    bool showPopupMenu(const cPopupMenuRequest& request, PopupMenuAnswered answered);
    // Shows the save dialog on the UI thread and returns at once; answered runs on the UI thread
    // with the chosen path (none when cancelled). false when GTK cannot start, and nothing is
    // shown.
    bool showSaveDialog(const cSaveDialogRequest& request, SaveDialogAnswered answered);
    // Shows the choice dialog on the UI thread and returns at once; answered runs on the UI thread
    // with the index chosen (none when cancelled). false when GTK cannot start, and nothing is
    // shown.
    bool showChoiceDialog(const cChoiceDialogRequest& request, ChoiceDialogAnswered answered);
    // Makes the capture dialog (shown) on the UI thread; stop runs there when the user stops.
    // Null when GTK cannot start.
    std::unique_ptr<cCaptureDialog> openCaptureDialog(const std::string& title,
                                                      std::function<void()> stop);
    // Makes the console window (hidden) on the UI thread; null when GTK cannot start.
    std::unique_ptr<cConsoleWindow> openConsoleWindow(const std::string& title,
                                                      cConsoleWindowClient& client);
    // Runs work(data) on the UI thread if GTK runs there; false when it does not.
    bool post(int (*work)(void*), void* data);
    // Ends the GTK main loop and the thread; open boxes are closed with their default answer,
    // open menus are dismissed.
    void stop();

  private:
    enum class State
    {
        NotStarted,
        Running,
        Failed,
        Stopped,
    };

    // Starts the thread and waits until GTK is up or has failed; true when running.
    bool start();
    void run();

    std::mutex lock_;
    std::condition_variable changed_;
    State state_ = State::NotStarted;
    std::thread thread_;
};

} // namespace qelt::platform
