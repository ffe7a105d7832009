// The console window's front end.
#include "shell/window_console.h"

namespace qelt
{

std::shared_ptr<cConsoleFrontWindow> cConsoleFrontWindow::open(cTextConsole& console)
{
    auto front = std::make_shared<cConsoleFrontWindow>(console);
    // The front is made first because the window receives it as its client; if no window opens,
    // the front is released and null is returned.
    front->window_ = platform::openConsoleWindow(console.title(), *front);
    if (!front->window_)
        return nullptr;
    return front;
}

void cConsoleFrontWindow::textAppended(const char*, std::size_t)
{
    window_->requestRedraw();
}

std::string cConsoleFrontWindow::keyPressed(Key key, bool shift, const std::string& input)
{
    static constexpr eConsoleKey kKeys[] = {eConsoleKey::Enter, eConsoleKey::Tab, eConsoleKey::Up,
                                            eConsoleKey::Down};
    // Indexes by the numeric value of Key, so this relies on Key listing Enter, Tab, Up and Down
    // in that order.
    return console_.pressKey(kKeys[static_cast<int>(key)], shift, input);
}

platform::cConsoleWindowClient::cPicture cConsoleFrontWindow::picture()
{
    cConsoleSnapshot shot = console_.snapshot();
    // The snapshot's lines are moved into the picture, so the window paints from a copy of the
    // rings and never reads the rings themselves.
    return {std::move(shot.lines), shot.total, shot.offset};
}

} // namespace qelt
