// The console in a window of its own on the display: the front end that joins a console to the
// platform's console window.
#pragma once

#include "platform/window/console_window.h"
#include "shell/text_console.h"

#include <memory>

namespace qelt
{

// Output only asks the window for a redraw, which never waits on painting; the window's thread
// paints from snapshots and hands its keys to the console.
class cConsoleFrontWindow final : public cConsoleFront, private platform::cConsoleWindowClient
{
  public:
    // The window is made hidden; null without a display.
    static std::shared_ptr<cConsoleFrontWindow> open(cTextConsole& console);

    void textAppended(const char* text, std::size_t length) override;
    bool visible() const override { return window_->visible(); }
    void setVisible(bool visible) override { window_->setVisible(visible); }
    int lines() const override { return window_->lines(); }
    void setLines(int lines) override { window_->setLines(lines); }

    explicit cConsoleFrontWindow(cTextConsole& console) : console_(console) {}

  private:
    std::string keyPressed(Key key, bool shift, const std::string& input) override;
    void inputEdited() override { console_.inputEdited(); }
    cPicture picture() override;
    void setVisibleLines(int lines) override { console_.setVisibleLines(lines); }
    void scrollTo(int offset) override { console_.scrollTo(offset); }
    void setDragging(bool dragging) override { console_.setDragging(dragging); }

    cTextConsole& console_;                            // not owned; outlives the front end
    std::unique_ptr<platform::cConsoleWindow> window_; // owned; closed first when destroyed
};

} // namespace qelt
