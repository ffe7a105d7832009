// The fuzz input read front to back as bytes, floats and coordinates; past the end everything
// reads as zero.
#pragma once

#include "core/vector.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qelt::fuzz
{

class cBytes
{
  public:
    cBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return offset_ >= size_; }
    uint8_t byte() { return offset_ < size_ ? data_[offset_++] : 0; }
    float real()
    {
        uint8_t bytes[4] = {byte(), byte(), byte(), byte()};
        float value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
    // Small whole numbers make coplanar, repeated and axis-aligned shapes likely.
    float coordinate(bool small) { return small ? static_cast<int8_t>(byte()) / 4.0f : real(); }
    cVector3f vector(bool small)
    {
        const float x = coordinate(small);
        const float y = coordinate(small);
        return {x, y, coordinate(small)};
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};

} // namespace qelt::fuzz
