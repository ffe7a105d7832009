// The terminal: reading lines from a descriptor that another thread can interrupt at once,
// writing whole buffers, and the terminal's size.
#pragma once

#include <cstddef>
#include <string>

namespace qelt::platform
{

// Reads lines from a descriptor with poll, woken by an eventfd when stop is called, so a reader
// thread ends at once however long the input stays silent. One thread reads; any thread stops.
class cLineReader
{
  public:
    enum class Result
    {
        Line,    // a line, without its line feed (and carriage return)
        TooLong, // a line longer than the limit, skipped whole; line holds its first bytes
        End,     // end of input, a read error, or stop
    };

    cLineReader(int fd, std::size_t maxLength);
    ~cLineReader();
    cLineReader(const cLineReader&) = delete;
    cLineReader& operator=(const cLineReader&) = delete;

    // Waits for the next line. A last line without a line feed counts as a line.
    Result readLine(std::string& line);
    // Makes readLine answer End from now on, waking it when it waits.
    void stop();

  private:
    bool fill();

    int fd_;
    int wake_; // eventfd; -1 when it could not be made (then stop wakes within 100 ms)
    std::size_t maxLength_;
    std::string pending_; // bytes read past the last line returned
    bool ended_ = false;
};

// Writes all bytes to a descriptor, waiting while it is full; gives up when stopFd (an eventfd,
// or -1) becomes readable or the descriptor fails (a closed pipe gives an error, not a signal, in
// the calling thread). True when everything was written.
bool writeAll(int fd, const char* data, std::size_t length, int stopFd);

// The number of rows of the terminal on fd; 0 when fd is no terminal.
int terminalRows(int fd);

// An eventfd for waking a poll: made, signalled, closed.
int makeWakeEvent();
void signalWakeEvent(int fd);
void closeWakeEvent(int fd);

// Keeps SIGPIPE from the calling thread, so writing into a closed pipe fails with an error.
void blockBrokenPipeSignal();

} // namespace qelt::platform
