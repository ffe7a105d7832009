// qelt_shell: runs the engine's shell outside the viewer, on one text (-c), a script file, or
// lines from standard input.
#include "core/event_dispatcher.h"
#include "core/file_manager.h"
#include "core/frame_clock.h"
#include "core/log_handlers.h"
#include "core/log_manager.h"
#include "shell/shell.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>

#ifdef QELT_HAVE_LIBEDIT
#include <editline/readline.h>
#endif

namespace
{

using namespace qelt;

// Texts the shell reports for the user go to standard output; usage texts come without a line
// feed, so one is added, as the log file does.
class cStdoutHandler final : public cLogManager::cHandler
{
  public:
    cStdoutHandler() : cHandler(cLogManager::kAllSources, cLogManager::kLevelMessage) {}
    void write(uint32_t, uint32_t, const char* text) override
    {
        // Adds a line feed only when the text lacks one, so an empty text still prints one blank
        // line; the flush keeps the output in order when standard output is a pipe.
        std::fputs(text, stdout);
        const std::size_t length = std::strlen(text);
        if (length == 0 || text[length - 1] != '\n')
            std::fputc('\n', stdout);
        std::fflush(stdout);
    }
};

// One frame: the clock moves on and due posted texts run.
void frame()
{
    // The clock ticks before dispatch, so texts become due against the new frame time.
    frameClock().tick();
    eventDispatcher().process(frameClock().now());
}

// Runs frames until no posted text is waiting.
void drain()
{
    frame();
    // Polls every millisecond until nothing is waiting, so delayed commands from a -c text or a
    // script run before the program ends.
    while (eventDispatcher().waitingCount() > 0)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        frame();
    }
}

// Returns false at the end of input; on a terminal with line editing, an empty line is not added
// to the history.
bool readLine(bool interactive, std::string& line)
{
#ifdef QELT_HAVE_LIBEDIT
    if (interactive)
    {
        char* text = readline("> ");
        if (text == nullptr)
            return false;
        line = text;
        if (!line.empty())
            add_history(text);
        // The line was already copied into the string, so the buffer from readline can be freed
        // here.
        std::free(text);
        return true;
    }
#else
    if (interactive)
    {
        std::fputs("> ", stdout);
        std::fflush(stdout);
    }
#endif
    return static_cast<bool>(std::getline(std::cin, line));
}

const char* const kUsage =
    "usage: qelt_shell [-c TEXT | FILE]\n"
    "\n"
    "Runs the engine's command language outside the viewer: one TEXT, a script FILE (as the\n"
    "\"call\" command does), or lines from standard input (with line editing on a terminal).\n"
    "\n"
    "  -c TEXT   run TEXT, for example: qelt_shell -c 'print 1+2, \"a\", [1$-2$3]'\n"
    "  --help    print this text and end\n"
    "\n"
    "Everything the shell reports goes to standard output; delayed commands are waited for\n"
    "before the end. Exit status 0, or 1 when a text failed to parse or run.\n";

// Exit status 2 marks bad arguments, apart from the 0 and 1 that the usage text lists for runs.
int usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // Help counts only as the sole argument; "--help" alongside others falls through to usage.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
    {
        std::fputs(kUsage, stdout);
        return 0;
    }
    cLogManager* logs = logManager();
    logs->addHandler(new cStdoutHandler);
    logs->addHandler(new cLogHandlerWinDebug);
    cShell* shell = qelt::shell();
    if (shell == nullptr)
        return 1;
    shell->attachEvents();
    bool ok = true;
    if (argc == 3 && std::strcmp(argv[1], "-c") == 0)
    {
        ok = shell->executeText(argv[2]);
        drain();
    }
    else if (argc == 2 && argv[1][0] != '-')
    {
        if (!runScriptFile(*shell, argv[1]))
        {
            std::fprintf(stderr, "qelt_shell: could not open %s\n", argv[1]);
            return 1;
        }
        drain();
    }
    else if (argc == 1)
    {
        // The prompt appears only on a terminal, so piped input gives clean output.
        const bool interactive = isatty(STDIN_FILENO) != 0;
        std::string line;
        while (readLine(interactive, line))
        {
            shell->executeText(line.c_str());
            // Runs a single frame rather than drain, so the prompt returns without waiting for
            // delayed commands.
            frame();
        }
        frame();
    }
    else
    {
        return usage();
    }
    // In script or standard-input mode, ok stays true, so the shell's own failure count alone
    // decides the status.
    return ok && shell->failureCount() == 0 ? 0 : 1;
}
