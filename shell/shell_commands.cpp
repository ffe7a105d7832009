// The shell's built-in commands: moving between groups, help, print, variables, aliases, scripts,
// timing, delayed commands, quitting, and the commands of the log and file managers.
#include "shell/shell.h"

#include "core/command_arguments.h"
#include "core/event_dispatcher.h"
#include "core/file.h"
#include "core/file_commands.h"
#include "core/file_manager.h"
#include "core/frame_clock.h"
#include "core/log_command.h"
#include "core/log_manager.h"
#include "shell/shell_entries.h"

#include <chrono>
#include <cmath>
#include <memory>

namespace qelt
{
namespace
{

// ---- helpers ------------------------------------------------------------------------------------

bool isText(const cExpression& value)
{
    // Only string values count as text here; an identifier argument fails this test, unlike in
    // print and alias, which also take identifiers.
    return value.kind() == eValueString;
}

// The arguments as the core's commands take them: the text of each argument of the wanted kind.
cCommandArguments commandArguments(cShellCall& call, bool stringsOnly)
{
    // Each call argument gets one slot, so positions match the call. An argument without text, or
    // one that is not a string when stringsOnly is set, gets nullopt rather than being dropped.
    cCommandArguments arguments;
    for (int i = 0; i < call.argumentCount(); ++i)
    {
        const cExpression& argument = call.argument(i);
        std::string text;
        if ((!stringsOnly || isText(argument)) && argument.getString(text))
            arguments.emplace_back(std::move(text));
        else
            arguments.emplace_back(std::nullopt);
    }
    return arguments;
}

// The aliases made by "alias"; they live until the module is unloaded.
std::vector<std::unique_ptr<cShellMacro>>& aliases()
{
    // The list is made on first use and never destroyed. Each alias is appended, so the list
    // itself never drops or replaces an entry, even for a word already used.
    static auto* list = new std::vector<std::unique_ptr<cShellMacro>>;
    return *list;
}

// ---- the commands -------------------------------------------------------------------------------

void commandHelp(cShell& shell)
{
    // This lists only the current group's entries, not the search list. Slots for which nameAt
    // gives null are skipped.
    cShellGroup* group = shell.currentGroup();
    for (int i = 0; i < group->size(); ++i)
        if (const std::string* name = group->nameAt(i))
            messagef("    %s\n", name->c_str());
}

// Strings and identifiers contribute their own text through getString. Any other argument, or one
// whose getString fails, contributes its toString form. Every argument is followed by a space, so
// print "a","b" writes "a b \n".
void commandPrint(cShellCall& call)
{
    std::string line;
    for (int i = 0; i < call.argumentCount(); ++i)
    {
        const cExpression& argument = call.argument(i);
        std::string text;
        if ((argument.kind() == eValueString || argument.kind() == eValueIdentifier) &&
            argument.getString(text))
            line += text;
        else
            line += argument.toString();
        line += ' ';
    }
    line += '\n';
    messagef("%s", line.c_str());
}

// Exactly two arguments are required. Argument 1's expression is handed to argument 0's
// setExpression, so what the assignment means is up to argument 0.
void commandSet(cShellCall& call)
{
    if (call.argumentCount() != 2)
    {
        call.reportf("Expected  <variable>,<value>");
        return;
    }
    call.argument(0).setExpression(&call.argument(1));
}

// Goes through argument 0's add or subtract. For a shell variable that means its read and write,
// so a read-only variable refuses the change.
void commandAdd(cShellCall& call, bool subtract)
{
    if (call.argumentCount() != 2)
    {
        call.reportf("Expected  <variable>,<value>");
        return;
    }
    if (subtract)
        call.argument(0).subtract(call.argument(1));
    else
        call.argument(0).add(call.argument(1));
}

// Only checks that the single argument names a shell entry. On success nothing is reported here.
void commandGet(cShellCall& call)
{
    cShellName* name = nullptr;
    if (call.argumentCount() != 1 || !call.argument(0).getShellName(name))
        call.reportf("Expected  <variable>");
}

// Bad input is ignored without a report. The word must be an identifier and the text an identifier
// or a string. The macro is placed in the root group of the given shell with the help text
// "Alias".
void commandAlias(cShell& shell, cShellCall& call)
{
    if (call.argumentCount() != 2)
        return;
    const cExpression& word = call.argument(0);
    const cExpression& text = call.argument(1);
    if (word.kind() != eValueIdentifier ||
        (text.kind() != eValueIdentifier && text.kind() != eValueString))
        return;
    std::string name;
    std::string command;
    if (!word.getString(name) || !text.getString(command))
        return;
    aliases().push_back(
        std::make_unique<cShellMacro>(command, nullptr, name.c_str(), "Alias", &shell));
}

// The file name must be a string value. With quietWhenMissing (calltry), a file that cannot be
// opened is not reported.
void commandCall(cShell& shell, cShellCall& call, bool quietWhenMissing)
{
    std::string name;
    if (call.argumentCount() != 1 || !isText(call.argument(0)) || !call.argument(0).getString(name))
    {
        call.reportf("Expected filename");
        return;
    }
    if (!runScriptFile(shell, name.c_str()) && !quietWhenMissing)
        call.reportf("Could not open file");
}

void commandCallMacro(cShell& shell, cShellCall& call)
{
    cShellName* name = nullptr;
    // getShellName may succeed and still give null, so both are checked before the cast.
    if (call.argumentCount() != 1 || !call.argument(0).getShellName(name) || name == nullptr)
    {
        call.reportf("Expected  <macroName>");
        return;
    }
    if (auto* macro = dynamic_cast<cShellMacro*>(name))
    {
        // The macro's full path becomes the source name, so parse reports name the macro.
        shell.executeText(macro->text().c_str(), macro->fullPath().c_str());
        return;
    }
    call.reportf("There is no macro '%s'", call.argument(0).toString().c_str());
}

// The text is parsed once and run once; execute's result is not looked at. The time covers only
// execute, not parsing, in microseconds.
void commandTime(cShell& shell, cShellCall& call)
{
    std::string text;
    if (call.argumentCount() != 1 || !isText(call.argument(0)) || !call.argument(0).getString(text))
    {
        call.reportf("expected <command>");
        return;
    }
    cRef<cExpression> tree = shell.parse(text.c_str());
    if (!tree)
    {
        call.reportf("Could not parse command");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    tree->execute();
    const std::chrono::duration<double, std::micro> elapsed =
        std::chrono::steady_clock::now() - start;
    // The reported figure is for one run, since the command runs once.
    debugf("Timing %s: %g uSecs per iteration\n", "Timed command", elapsed.count());
}

void commandDelay(cShellCall& call)
{
    float seconds = 0.0f;
    std::string text;
    if (call.argumentCount() != 2 || !call.argument(0).getFloat(seconds) ||
        !call.argument(1).getString(text))
    {
        call.reportf("expected <delaySeconds>, <command>");
        return;
    }
    // Milliseconds, truncated; a negative or absurd delay runs at once or as late as the clock
    // allows rather than wrapping.
    const double ms = std::floor(static_cast<double>(seconds) * 1000.0);
    // Worked cases: 1.5 s gives 1500 ms; -2 s gives -2000 and so 0; NaN fails ms > 0 and so gives
    // 0; 5e6 s gives 5e9, which is clamped to 0xFFFFFFFF.
    const uint32_t delay = !(ms > 0.0)          ? 0u
                           : ms >= 4294967295.0 ? 0xFFFFFFFFu
                                                : static_cast<uint32_t>(ms);
    // The text travels on a "Shell" event due at the current frame-clock time plus the delay. The
    // shell's handle runs it as the event's own text, after any texts posted so far.
    eventDispatcher().postCommand(shellEventType(), text, frameClock().now() + delay);
}

} // namespace

// Returns false without a file manager or when the file cannot be opened. Once the file is open,
// the result is true whatever the lines do.
bool runScriptFile(cShell& shell, const char* name)
{
    cFileManager* files = fileManager();
    if (files == nullptr)
        return false;
    std::unique_ptr<cFile> file(files->openFile(name));
    if (!file)
        return false;
    // Each line is run on its own. A failing line neither stops the loop nor changes the result;
    // it only adds to the shell's failure count.
    while (!file->eof())
    {
        const std::string line = file->readLine();
        shell.executeText(line.c_str());
    }
    return true;
}

void registerShellCommands(cShell& shell)
{
    // The lambdas capture this pointer. Because the entries are a function-level static, only the
    // shell passed on the first call gets the commands; later calls register nothing.
    cShell* s = &shell;
    // Builds an entry from a core command's group, name and help, with a shell handler in place of
    // the core's own entry point.
    auto infoCommand = [](const cCommandInfo& info, cShellHandler handler)
    { return shellCommand(info.group, info.name, std::move(handler), info.help); };
    // Once: the entries live as long as the module and leave the shell when it unloads.
    static const cShellEntries entries(
        s,
        {
            {"quit", [](cShellCall&) { requestQuit(); }, "Exit program"},
            {"up", [s](cShellCall&) { s->popGroup(); },
             "Move to parent command group  (Shortcut '.')"},
            {"root", [s](cShellCall&) { s->popAllGroups(); },
             "Move to root command group  (Shortcut '/')"},
            {"help", [s](cShellCall&) { commandHelp(*s); }, "Show commands (Shortcut '?')"},
            {"print", commandPrint, "Print a text message"},
            {"set", commandSet, "Set value of a variable"},
            {"add", [](cShellCall& call) { commandAdd(call, false); }, "Add value to a variable"},
            {"sub", [](cShellCall& call) { commandAdd(call, true); },
             "Subtract value from a variable"},
            {"get", commandGet, "Get value of a variable"},
            {"alias", [s](cShellCall& call) { commandAlias(*s, call); },
             "Define a new alias command"},
            {"call", [s](cShellCall& call) { commandCall(*s, call, false); },
             "Read commands from file"},
            {"calltry", [s](cShellCall& call) { commandCall(*s, call, true); },
             "Read commands from file if the file exists"},
            {"callmacro", [s](cShellCall& call) { commandCallMacro(*s, call); },
             "Read commands from macro"},
            {"time", [s](cShellCall& call) { commandTime(*s, call); },
             "Time the execution of a command"},
            {"delay", commandDelay, "Execute command at later time"},
            infoCommand(kLogCommand,
                        [](cShellCall& call) { commandLog(commandArguments(call, false)); }),
            infoCommand(kCdCommand,
                        [](cShellCall& call) { commandCd(commandArguments(call, true)); }),
            infoCommand(kPwdCommand, [](cShellCall&) { commandPwd(); }),
            shellGroup(kPathGroup.group, kPathGroup.name, kPathGroup.help),
            infoCommand(kPathAddCommand,
                        [](cShellCall& call)
                        {
                            // Without a file manager the path commands do nothing and report
                            // nothing.
                            if (cFileManager* files = fileManager())
                                commandPathAdd(*files, commandArguments(call, true));
                        }),
            infoCommand(kPathRemoveCommand,
                        [](cShellCall& call)
                        {
                            if (cFileManager* files = fileManager())
                                commandPathRemove(*files, commandArguments(call, true));
                        }),
            infoCommand(kPathListCommand,
                        [](cShellCall&)
                        {
                            if (cFileManager* files = fileManager())
                                commandPathList(*files);
                        }),
        });
}

} // namespace qelt
