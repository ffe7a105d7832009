// The terminal console's reader and writer threads.
#include "shell/terminal_console.h"

#include <chrono>

namespace qelt
{

// The reader gets kMaxInputLength as its limit, so readLoop sees TooLong for a longer line instead
// of a partial one.
cConsoleFrontTerminal::cConsoleFrontTerminal(cTextConsole& console, int inputFd, int outputFd)
    : console_(console), outputFd_(outputFd), reader_(inputFd, cTextConsole::kMaxInputLength),
      abortWrite_(platform::makeWakeEvent())
{
}

cConsoleFrontTerminal::~cConsoleFrontTerminal()
{
    // Input stops first and its thread is joined, so no new command starts while output drains.
    reader_.stop();
    if (readerThread_.joinable())
        readerThread_.join();
    {
        std::unique_lock<std::mutex> guard(lock_);
        stopping_ = true;
        changed_.notify_all();
        // The writer gets up to kDrainMilliseconds to empty the queue; if drained_ is still false
        // then, the wake event makes a blocked writeAll give up.
        if (writerThread_.joinable() &&
            !changed_.wait_for(guard, std::chrono::milliseconds(kDrainMilliseconds),
                               [this] { return drained_; }))
            platform::signalWakeEvent(abortWrite_);
    }
    if (writerThread_.joinable())
        writerThread_.join();
    // Closed only after the writer has been joined, since writeAll may still be waiting on this
    // event until then.
    platform::closeWakeEvent(abortWrite_);
}

void cConsoleFrontTerminal::start()
{
    readerThread_ = std::thread([this] { readLoop(); });
    writerThread_ = std::thread([this] { writeLoop(); });
}

void cConsoleFrontTerminal::textAppended(const char* text, std::size_t length)
{
    std::lock_guard<std::mutex> guard(lock_);
    // The text is kept whole or dropped whole: with 1048576 bytes (1 << 20) already queued, a
    // 100-byte append only adds 100 to dropped_.
    if (queue_.size() + length > kMaxQueuedBytes)
        dropped_ += length;
    else
        queue_.append(text, length);
    changed_.notify_all();
}

int cConsoleFrontTerminal::lines() const
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        // A count given through setLines wins; otherwise the terminal is asked again on each call,
        // outside the lock.
        if (lines_ > 0)
            return lines_;
    }
    const int rows = platform::terminalRows(outputFd_);
    return rows > 0 ? rows : kDefaultLines;
}

void cConsoleFrontTerminal::setLines(int lines)
{
    std::lock_guard<std::mutex> guard(lock_);
    lines_ = lines;
}

void cConsoleFrontTerminal::readLoop()
{
    std::string line;
    for (;;)
    {
        const platform::cLineReader::Result result = reader_.readLine(line);
        if (result == platform::cLineReader::Result::End)
            return;
        if (result == platform::cLineReader::Result::TooLong)
            // Refused by the console with a message, as the window refuses a longer line.
            line.resize(cTextConsole::kMaxInputLength + 1);
        console_.pressKey(eConsoleKey::Enter, false, line);
    }
}

void cConsoleFrontTerminal::writeLoop()
{
    platform::blockBrokenPipeSignal();
    bool broken = false; // the output is gone: what comes is dropped
    std::unique_lock<std::mutex> guard(lock_);
    for (;;)
    {
        changed_.wait(guard, [this] { return stopping_ || !queue_.empty() || dropped_ > 0; });
        // Reached only when stopping with nothing left, so stopping still writes out everything
        // queued first; drained_ ends the destructor's wait.
        if (queue_.empty() && dropped_ == 0)
        {
            drained_ = true;
            changed_.notify_all();
            return;
        }
        std::string text;
        // Taking the whole queue at once and writing outside the lock lets textAppended keep
        // appending while the terminal is slow.
        text.swap(queue_);
        if (dropped_ > 0)
            text += "Console: " + std::to_string(dropped_) + " bytes of output dropped\n";
        dropped_ = 0;
        guard.unlock();
        // After a failed write, later text is still taken from the queue and thrown away, so the
        // queue keeps emptying.
        if (!broken)
            broken = !platform::writeAll(outputFd_, text.data(), text.size(), abortWrite_);
        guard.lock();
    }
}

std::shared_ptr<cConsoleFront> makeTerminalFront(cTextConsole& console)
{
    // File descriptors 0 and 1 are standard input and standard output.
    return std::make_shared<cConsoleFrontTerminal>(console, 0, 1);
}

} // namespace qelt
