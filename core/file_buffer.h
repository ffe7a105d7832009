// A readable and writable file in memory that grows as it is written: what a stream is written
// into before it goes into an archive, and what tests read back.
#pragma once

#include "core/file.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace qelt
{

class cFileBuffer : public cFile
{
public:
    cFileBuffer() = default;
    explicit cFileBuffer(std::vector<uint8_t> data) : bytes(std::move(data)) {}

    // The copy takes the bytes and the current position, and from then on reads and writes apart
    // from the original.
    cFile* clone() const override { return new cFileBuffer(*this); }
    std::size_t read(void* buffer, std::size_t n) override
    {
        // Reads only what lies between the position and the end, e.g. 10 bytes, position 7, n 8
        // gives 3; the inner min covers a position beyond a shrunk bytes and then answers 0.
        const std::size_t count = std::min(n, bytes.size() - std::min(position_, bytes.size()));
        if (count > 0)
            std::memcpy(buffer, bytes.data() + position_, count);
        position_ += count;
        return count;
    }
    bool write(const void* buffer, std::size_t n) override
    {
        // Writes over existing bytes and grows the vector only by what runs past the end, e.g.
        // size 10, position 8, n 5 gives size 13.
        if (position_ + n > bytes.size())
            bytes.resize(position_ + n);
        if (n > 0)
            std::memcpy(bytes.data() + position_, buffer, n);
        position_ += n;
        return true;
    }
    bool seek(int64_t offset, Origin origin) override
    {
        const int64_t base = origin == Begin     ? 0
                             : origin == Current ? static_cast<int64_t>(position_)
                                                 : static_cast<int64_t>(bytes.size());
        // Targets outside 0 to size are refused with the position kept; exactly size is allowed,
        // e.g. End with -3 on 10 bytes gives 7.
        if (base + offset < 0 || base + offset > static_cast<int64_t>(bytes.size()))
            return false;
        position_ = static_cast<std::size_t>(base + offset);
        return true;
    }
    bool flush() override { return true; }
    int64_t tell() override { return static_cast<int64_t>(position_); }
    int64_t size() override { return static_cast<int64_t>(bytes.size()); }
    bool eof() override { return position_ >= bytes.size(); }

    // Public, so its size is what size() and seek bounds use.
    std::vector<uint8_t> bytes;

private:
    std::size_t position_ = 0;
};

} // namespace qelt
