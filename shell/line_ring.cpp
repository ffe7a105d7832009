// The line ring of the consoles.
#include "shell/line_ring.h"

#include <algorithm>

namespace qelt
{

// Clamping keeps both vectors non-empty, so the modulo in startOf and addByte never divides by
// zero. Capping the limit at the buffer size means one line never needs more than the whole
// buffer. Every start begins at position 0.
cLineRing::cLineRing(std::size_t bufferSize, std::size_t lineCount, std::size_t lineLimit)
    : buffer_(std::max<std::size_t>(bufferSize, 1)),
      starts_(std::max<std::size_t>(lineCount, 1), 0),
      lineLimit_(std::min(lineLimit, buffer_.size()))
{
}

void cLineRing::clear()
{
    // Positions are absolute counters that only grow; the buffer index is always taken modulo its
    // size.
    oldest_ = newest_ = end_ = 0;
    starts_[0] = 0;
}

// The oldest line leaves; when it is line 0 itself (the buffer holds nothing else), line 0 loses
// its first byte instead, which the line limit makes impossible but keeps the ring sound.
void cLineRing::drop()
{
    if (oldest_ < newest_)
        ++oldest_;
    else
        starts_[newest_ % starts_.size()] += 1;
}

void cLineRing::addByte(char byte)
{
    if (end_ - startOf(newest_) >= lineLimit_)
        return;
    // With an 8-byte buffer, the oldest start at 0 and end at 8, the oldest line is dropped until
    // a byte is free.
    while (end_ - startOf(oldest_) >= buffer_.size())
        drop();
    buffer_[end_ % buffer_.size()] = byte;
    ++end_;
}

void cLineRing::append(const char* text, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i)
        addByte(text[i]);
}

void cLineRing::endLine()
{
    // When the ring is full, the oldest line goes first, so the slot it used can take the new
    // line's start: a ring of 4 with oldest 0 and newest 3 becomes oldest 1 and newest 4, and the
    // new start goes into slot 0.
    if (lineCount() == starts_.size())
        ++oldest_;
    ++newest_;
    starts_[newest_ % starts_.size()] = end_;
}

void cLineRing::restartLine()
{
    end_ = startOf(newest_);
}

void cLineRing::replaceLine(const std::string& text)
{
    restartLine();
    append(text);
}

void cLineRing::write(const char* text, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i)
    {
        switch (text[i])
        {
        case '\t':
            append("    ", 4);
            break;
        case '\n':
            endLine();
            break;
        case '\r':
            restartLine();
            break;
        default:
            addByte(text[i]);
        }
    }
}

std::size_t cLineRing::lineLength(std::size_t index) const
{
    if (index >= lineCount())
        return 0;
    const uint64_t number = newest_ - index;
    const uint64_t end = index == 0 ? end_ : startOf(number + 1);
    return static_cast<std::size_t>(end - startOf(number));
}

std::string cLineRing::line(std::size_t index) const
{
    if (index >= lineCount())
        return {};
    const uint64_t start = startOf(newest_ - index);
    const uint64_t end = start + lineLength(index);
    std::string text;
    text.reserve(static_cast<std::size_t>(end - start));
    for (uint64_t p = start; p < end; ++p)
        text.push_back(buffer_[p % buffer_.size()]);
    return text;
}

} // namespace qelt
