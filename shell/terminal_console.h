// The console on a terminal: commands read from standard input, output written to standard
// output, for a viewer without a display or run from a terminal or a script.
#pragma once

#include "platform/terminal.h"
#include "shell/text_console.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace qelt
{

// Two threads: the reader hands each input line to the console as Enter, and ends quietly at the
// end of input; the writer writes the queued output. The queue is bounded, so a terminal that
// reads nothing never holds up the threads that log: output past the bound is dropped and
// counted, and a line then says how much was lost. The queue's lock guards queue_, dropped_ and
// stopping_.
class cConsoleFrontTerminal final : public cConsoleFront
{
  public:
    static constexpr std::size_t kMaxQueuedBytes = 1 << 20;
    // How long closing waits for queued output to be written.
    static constexpr int kDrainMilliseconds = 2000;
    static constexpr int kDefaultLines = 25;

    cConsoleFrontTerminal(cTextConsole& console, int inputFd, int outputFd);
    // Stops reading at once, writes what is queued (for at most kDrainMilliseconds), ends both
    // threads.
    ~cConsoleFrontTerminal() override;

    void start() override;
    void textAppended(const char* text, std::size_t length) override;
    // A terminal console is always shown.
    bool visible() const override { return true; }
    void setVisible(bool) override {}
    // The terminal's rows, or kDefaultLines when the output is no terminal, until set.
    int lines() const override;
    void setLines(int lines) override;

  private:
    void readLoop();
    void writeLoop();

    cTextConsole& console_; // not owned; outlives the front end
    const int outputFd_;
    platform::cLineReader reader_;
    const int abortWrite_; // wake event that ends a stuck write
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::string queue_;
    std::size_t dropped_ = 0;
    bool stopping_ = false;
    bool drained_ = false;
    int lines_ = 0; // 0 until set
    std::thread readerThread_;
    std::thread writerThread_;
};

// The terminal front end on standard input and output.
std::shared_ptr<cConsoleFront> makeTerminalFront(cTextConsole& console);

} // namespace qelt
