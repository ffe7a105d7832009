// Tests of the terminal console on pipes: input lines run in order and end quietly with the input,
// a line past the limit is refused, closing stops a reader that waits at once and writes what is
// queued, and output that nobody reads is dropped and counted instead of holding up the logging
// thread.
#include "shell/terminal_console.h"

#include "platform/terminal.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qelt
{
namespace
{

class cRecordingConsole final : public cTextConsole
{
  public:
    cRecordingConsole() : cTextConsole("Test", "", "", 10) {}
    bool execute(const std::string& line) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        executed_.push_back(line);
        return true;
    }
    bool complete(const std::string&, std::string&, int) override { return false; }
    std::vector<std::string> executed()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return executed_;
    }

  private:
    std::mutex lock_;
    std::vector<std::string> executed_;
};

struct cPipe
{
    cPipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
    ~cPipe()
    {
        closeRead();
        closeWrite();
    }
    void closeRead()
    {
        if (fds[0] >= 0)
            ::close(fds[0]);
        fds[0] = -1;
    }
    void closeWrite()
    {
        if (fds[1] >= 0)
            ::close(fds[1]);
        fds[1] = -1;
    }
    void write(const std::string& text)
    {
        ASSERT_TRUE(platform::writeAll(fds[1], text.data(), text.size(), -1));
    }
    // Everything until the writing end closes.
    std::string readAll()
    {
        std::string text;
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(got));
        return text;
    }
    int fds[2] = {-1, -1};
};

TEST(TerminalConsole, RunsInputLinesInOrderAndEndsQuietlyWithTheInput)
{
    cRecordingConsole console;
    cPipe input;
    cPipe output;
    std::string written;
    {
        auto front = std::make_shared<cConsoleFrontTerminal>(console, input.fds[0], output.fds[1]);
        console.setFront(front);
        front.reset();
        input.write("print 1\r\nprint 2\n\n" + std::string(cTextConsole::kMaxInputLength + 5, 'x') +
                    "\nlast without line feed");
        input.closeWrite();
        EXPECT_TRUE(testing::eventually([&] { return console.executed().size() == 4; },
                                        std::chrono::seconds(20)));
        console.appendText("output\n");
        console.closeFront();
    }
    output.closeWrite();
    written = output.readAll();
    EXPECT_EQ(console.executed(),
              (std::vector<std::string>{"print 1", "print 2", "", "last without line feed"}));
    EXPECT_EQ(written, ">print 1\n>print 2\n>\nConsole: line refused, longer than 1024 "
                       "characters\n>last without line feed\noutput\n");
}

// Nothing arrives on the input: closing still ends (a reader stuck in its read would hang here).
TEST(TerminalConsole, ClosingStopsAReaderThatWaits)
{
    cRecordingConsole console;
    cPipe input;
    cPipe output;
    console.setFront(std::make_shared<cConsoleFrontTerminal>(console, input.fds[0], output.fds[1]));
    console.closeFront();
    EXPECT_TRUE(console.executed().empty());
}

// Nobody reads the output: appending never waits, the queue stays bounded, and once the output is
// read again a line says how many bytes were dropped; nothing is lost without being counted.
TEST(TerminalConsole, OutputNobodyReadsIsDroppedAndCounted)
{
    cRecordingConsole console;
    cPipe input;
    cPipe output;
    console.setFront(std::make_shared<cConsoleFrontTerminal>(console, input.fds[0], output.fds[1]));
    const std::string line = std::string(1000, 'a') + "\n";
    const int lines = 3000; // 3 MB against a queue of 1 MiB and a pipe of 64 KiB
    for (int i = 0; i < lines; ++i)
        console.appendText(line.c_str());
    std::string written;
    std::thread reader([&] { written = output.readAll(); });
    console.closeFront(); // waits for the queue to be written
    output.closeWrite();
    reader.join();

    const std::string note = "Console: ";
    const std::size_t at = written.find(note);
    ASSERT_NE(at, std::string::npos) << written.size();
    const std::size_t dropped = std::stoul(written.substr(at + note.size()));
    EXPECT_EQ(written.substr(written.find(' ', at + note.size())), " bytes of output dropped\n");
    const std::string received = written.substr(0, at);
    EXPECT_EQ(received.size() % line.size(), 0u);
    EXPECT_EQ(received.find_first_not_of(line), std::string::npos);
    EXPECT_EQ(received.size() + dropped, line.size() * lines);
    // What was written fits what the pipe holds, one chunk the writer had taken, and the queue.
    const auto pipeBytes = static_cast<std::size_t>(::fcntl(output.fds[0], F_GETPIPE_SZ));
    EXPECT_LE(received.size(), 2 * cConsoleFrontTerminal::kMaxQueuedBytes + pipeBytes);
}

} // namespace
} // namespace qelt
