// The line ring: a fixed byte buffer and a fixed ring of line starts that keeps the newest lines
// of a growing text, used for a console's output and its history.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qelt
{

// Line 0 is the line being written, line 1 the newest complete line, and so on. Appending writes
// into line 0; ending a line starts a new line 0. When the ring of line starts is full, or the
// buffer would overflow, the oldest lines are dropped. A line longer than the line limit keeps its
// first bytes and drops the rest, so one long line never pushes out the whole ring. Not
// thread-safe: its owner guards it.
class cLineRing
{
  public:
    // The longest line kept, in bytes, unless the buffer is smaller.
    static constexpr std::size_t kDefaultLineLimit = 4096;

    // bufferSize bytes and lineCount lines (each at least 1).
    cLineRing(std::size_t bufferSize, std::size_t lineCount,
              std::size_t lineLimit = kDefaultLineLimit);

    // Adds bytes to line 0 (no control characters are interpreted).
    void append(const char* text, std::size_t length);
    void append(const std::string& text) { append(text.data(), text.size()); }
    // Ends line 0 and starts an empty one.
    void endLine();
    // Empties line 0 so that later text overwrites it.
    void restartLine();
    // Replaces line 0 by text.
    void replaceLine(const std::string& text);
    // Walks text as a terminal would: a tab adds four blanks, a line feed ends the line, a carriage
    // return restarts it; other bytes are added.
    void write(const char* text, std::size_t length);
    void write(const std::string& text) { write(text.data(), text.size()); }

    // How many lines the ring holds, line 0 included (at least 1).
    std::size_t lineCount() const { return static_cast<std::size_t>(newest_ - oldest_ + 1); }
    // Line index (0 = line 0); empty for an index past the oldest line.
    std::string line(std::size_t index) const;
    // The length of line index in bytes; 0 past the oldest line.
    std::size_t lineLength(std::size_t index) const;
    // Empties the ring.
    void clear();

  private:
    void drop();
    void addByte(char byte);
    uint64_t startOf(uint64_t lineNumber) const { return starts_[lineNumber % starts_.size()]; }

    std::vector<char> buffer_;     // byte at position p lives at p % size
    std::vector<uint64_t> starts_; // start position of line number n at n % size
    std::size_t lineLimit_;
    uint64_t oldest_ = 0; // number of the oldest line kept
    uint64_t newest_ = 0; // number of line 0
    uint64_t end_ = 0;    // position after the last byte of line 0
};

} // namespace qelt
