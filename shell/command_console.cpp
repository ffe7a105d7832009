// The command console, its log handler, the process's console and the "console" shell group.
#include "shell/command_console.h"

#include "core/process_pointers.h"
#include "platform/window/window_system.h"
#include "shell/shell_entries.h"
#include "shell/terminal_console.h"
#include "shell/window_console.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace qelt
{

// ---- the log handler ------------------------------------------------------------------------

cLogHandlerConsole::cLogHandlerConsole(cCommandConsole& console, uint32_t sourceMask,
                                       uint32_t levelMask)
    : cHandler(sourceMask, levelMask), console_(console)
{
}

// Source and level are not used here; each text that reaches this handler is appended unchanged.
void cLogHandlerConsole::write(uint32_t, uint32_t, const char* text)
{
    console_.appendText(text);
}

// ---- the console ----------------------------------------------------------------------------

cCommandConsole::cCommandConsole(cShell& shell, cLogManager* manager)
    : cTextConsole("Console", "", "", kHistoryLines), shell_(shell), manager_(manager)
{
    // With no manager no handler is made, and close then has no handler to remove.
    if (manager_ != nullptr)
    {
        // The default masks take every source and every level; the console owns this handler until
        // close removes it.
        handler_ = new cLogHandlerConsole(*this);
        manager_->addHandler(handler_);
    }
}

cCommandConsole::~cCommandConsole()
{
    // Closing here keeps the manager from holding a handler whose console is gone.
    close();
}

void cCommandConsole::close()
{
    // The handler is deleted only when the manager reports that it removed it; setting the pointer
    // to null afterwards makes a second close leave the handler alone.
    if (handler_ != nullptr && manager_ != nullptr && manager_->removeHandler(handler_))
        delete handler_;
    handler_ = nullptr;
    // The log handler is taken away before the front end closes, so no log text is appended once
    // the front is closing.
    closeFront();
}

bool cCommandConsole::execute(const std::string& line)
{
    // The line is only posted, not run here, so true means it was accepted, not that the command
    // succeeded.
    shell_.postCommand(line);
    return true;
}

bool cCommandConsole::complete(const std::string& partial, std::string& out, int)
{
    // out starts as the partial text so the shell completes it in place; the state argument is
    // ignored, so repeated calls give the same answer.
    out = partial;
    return shell_.complete(out);
}

// ---- the process's console ------------------------------------------------------------------

namespace
{

// The process's console as an untyped pointer for sharedService; null until the console is first
// made.
std::atomic<void*> g_console{nullptr};

// The front end the process's console gets: the terminal when asked for or when there is no
// display; otherwise the console window (none when it cannot be made).
std::shared_ptr<cConsoleFront> processFront(cCommandConsole& console)
{
    // The window system name must equal "headless" exactly for the terminal to be chosen without
    // being asked for.
    if (terminalConsoleAsked() || std::string_view(platform::windowSystemName()) == "headless")
        return makeTerminalFront(console);
    return cConsoleFrontWindow::open(console);
}

} // namespace

bool terminalConsoleAsked()
{
    // Only the exact value "terminal" counts: an unset variable or any other text, such as
    // "Terminal", gives false.
    const char* value = std::getenv(kTerminalConsoleVariable);
    return value != nullptr && std::string_view(value) == kTerminalConsoleValue;
}

cCommandConsole* commandConsole()
{
    return static_cast<cCommandConsole*>(
        sharedService(g_console, "CommandConsole", "cCommandConsole",
                      []() -> void*
                      {
                          // Without a shell no console is made and commandConsole returns null.
                          cShell* commands = shell();
                          if (commands == nullptr)
                              return nullptr;
                          auto* console = new cCommandConsole(*commands, logManager());
                          // The front end is chosen after the console exists because both kinds of
                          // front are made from the console itself.
                          console->setFront(processFront(*console));
                          return console;
                      }));
}

void closeCommandConsole()
{
    // load does not make a console, so this does nothing when none was made; the console is closed
    // but not deleted, and g_console keeps pointing at it.
    if (auto* console = static_cast<cCommandConsole*>(g_console.load()))
        console->close();
}

// ---- the "console" group --------------------------------------------------------------------

namespace
{

using cConsoleSource = std::function<cCommandConsole*()>;

// "visible": whether the window is shown; writing shows or hides it.
class cShellVariableSwitchConsole final : public cShellVariableGeneral<bool>
{
  public:
    cShellVariableSwitchConsole(cShell& shell, cConsoleSource console)
        : cShellVariableGeneral<bool>("console", "visible", "window on/off", &shell),
          console_(std::move(console))
    {
    }

  protected:
    bool read(bool& out) const override
    {
        cCommandConsole* console = console_();
        // A missing console reads as hidden instead of failing, so this read always succeeds.
        out = console != nullptr && console->visible();
        return true;
    }
    bool write(const bool& value) override
    {
        cCommandConsole* console = console_();
        // Writing fails only when no console is available.
        if (console == nullptr)
            return false;
        console->setVisible(value);
        return true;
    }

  private:
    cConsoleSource console_;
};

// "lines": how many output lines fit; writing resizes the window to fit that many.
class cShellVariableConsoleLines final : public cShellVariableGeneral<int32_t>
{
  public:
    cShellVariableConsoleLines(cShell& shell, cConsoleSource console)
        : cShellVariableGeneral<int32_t>("console", "lines",
                                         "Number of lines in console output window", &shell),
          console_(std::move(console))
    {
    }

  protected:
    bool read(int32_t& out) const override
    {
        cCommandConsole* console = console_();
        // A missing console reads as 0 lines.
        out = console != nullptr ? console->lines() : 0;
        return true;
    }
    bool write(const int32_t& value) override
    {
        cCommandConsole* console = console_();
        // The result is the one from setLines; a missing console also gives false.
        return console != nullptr && console->setLines(value);
    }

  private:
    cConsoleSource console_;
};

} // namespace

cShellEntries makeConsoleCommands(cShell& shell, std::function<cCommandConsole*()> console)
{
    // Each lambda copies the console source, so the variables ask for the console on every read
    // and write instead of keeping a pointer.
    return cShellEntries(
        &shell,
        {
            shellGroup(nullptr, "console", "Command console"),
            shellMade([console](cShell& s)
                      { return std::make_unique<cShellVariableSwitchConsole>(s, console); }),
            shellMade([console](cShell& s)
                      { return std::make_unique<cShellVariableConsoleLines>(s, console); }),
        });
}

} // namespace qelt
