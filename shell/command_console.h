// The command console: a text console whose typed lines go to the shell and whose output is every
// log text, the "console" shell group, and the process's console under "CommandConsole".
#pragma once

#include "core/log_manager.h"
#include "shell/shell_entries.h"
#include "shell/text_console.h"

#include <functional>

namespace qelt
{

class cShell;
class cCommandConsole;

// Copies every text it is given into the console's output.
class cLogHandlerConsole : public cLogManager::cHandler
{
  public:
    explicit cLogHandlerConsole(cCommandConsole& console,
                                uint32_t sourceMask = cLogManager::kAllSources,
                                uint32_t levelMask = cLogManager::kAllLevels);
    void write(uint32_t source, uint32_t level, const char* text) override;

  private:
    cCommandConsole& console_; // not owned; removes this handler before it goes
};

// Title "Console", 100 lines of history. Installs its log handler when made and removes and
// deletes it in close. Typed lines are posted to the shell, so they run on the viewer thread.
class cCommandConsole : public cTextConsole
{
  public:
    static constexpr int kHistoryLines = 100;

    // manager may be null (no log output then).
    cCommandConsole(cShell& shell, cLogManager* manager);
    ~cCommandConsole() override;

    bool execute(const std::string& line) override;
    // Asks the shell, which never completes.
    bool complete(const std::string& partial, std::string& out, int state) override;
    // Ends the log output and the front end; the console stays, without front end, and its
    // variables read false and 0. Safe to call more than once.
    void close();

  private:
    cShell& shell_;                         // not owned
    cLogManager* manager_;                  // not owned
    cLogHandlerConsole* handler_ = nullptr; // owned while installed
};

// The process's command console, made on first use through the process pointers under
// "CommandConsole" (with a terminal front end when the window system is headless or the program
// asked for it, else the console window) and kept for the rest of the process; null in a plug-in
// that finds none.
cCommandConsole* commandConsole();
// Closes the process's console when one was made (the viewer closing); it is never made again.
void closeCommandConsole();

// The environment variable through which the program asks for a console on its terminal: the
// console is made with the view, reading commands from standard input and writing its output to
// standard output.
inline constexpr const char* kTerminalConsoleVariable = "QELT_CONSOLE";
inline constexpr const char* kTerminalConsoleValue = "terminal";
// Whether the program asked for the terminal console.
bool terminalConsoleAsked();

// The group "console" with "visible" and "lines", registered in the shell for as long as the
// caller keeps them; the variables reach the console through console(), which makes it when
// needed.
cShellEntries makeConsoleCommands(cShell& shell, std::function<cCommandConsole*()> console);

} // namespace qelt
