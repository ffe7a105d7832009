// Terminal input for the console: any bytes read as lines (long ones refused), each line entered,
// recalled and searched for in the history, and written to the output as log text would be.
#include "platform/terminal.h"
#include "shell/text_console.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace
{

// Test console whose execute accepts any line without running it, and whose completion appends "x"
// to the partial text and reports a match only for states 0 and 1, so each Tab sees exactly two
// candidates.
class cFuzzConsole final : public qelt::cTextConsole
{
  public:
    cFuzzConsole() : cTextConsole("Fuzz", "", "", 8) {}
    bool execute(const std::string&) override { return true; }
    bool complete(const std::string& partial, std::string& out, int state) override
    {
        out = partial + "x";
        return state < 2;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The input goes into an anonymous memory file, rewound to its start, so the line reader reads
    // it through a real descriptor; a short write or failed seek aborts, since the run would test
    // nothing.
    const int fd = ::memfd_create("console-input", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size) ||
        ::lseek(fd, 0, SEEK_SET) != 0)
        std::abort();
    constexpr std::size_t kLimit = 64;
    qelt::platform::cLineReader reader(fd, kLimit);
    cFuzzConsole console;
    console.setVisibleLines(3);
    std::string line;
    for (;;)
    {
        const auto result = reader.readLine(line);
        if (result == qelt::platform::cLineReader::Result::End)
            break;
        // The reader must never hand back more than the limit it was given.
        if (line.size() > kLimit)
            std::abort();
        // Enter stores the line, Up recalls with its first two characters as the typed text, Tab
        // completes what came back and Down moves off it.
        std::string input = console.pressKey(qelt::eConsoleKey::Enter, false, line);
        input = console.pressKey(qelt::eConsoleKey::Up, true, line.substr(0, 2));
        input = console.pressKey(qelt::eConsoleKey::Tab, false, input);
        console.pressKey(qelt::eConsoleKey::Down, false, input);
        console.appendText(line.data(), line.size());
        // Scrolls by the line length minus 32: a 10-byte line scrolls by -22 and a 40-byte one by
        // +8, so both directions occur.
        console.scrollBy(static_cast<int>(line.size()) - 32);
        // Completion lengthens text, yet a stored history line must stay within kMaxInputLength
        // and the snapshot within the three visible lines.
        if (console.historyLine(1).size() > qelt::cTextConsole::kMaxInputLength ||
            console.snapshot().lines.size() > 3)
            std::abort();
    }
    ::close(fd);
    return 0;
}
