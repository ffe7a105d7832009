// A map from non-null pointers to small values in one flat array with open addressing: a lookup
// is a probe or two of consecutive slots instead of a walk to a node of its own, which matters
// for tables that take millions of entries in one scene load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qelt
{

template <class Value> class cPointerTable
{
  public:
    // The value stored under key, null when there is none. The pointer lasts until the next
    // insertion.
    Value* find(const void* key)
    {
        if (count_ == 0)
            return nullptr;
        for (std::size_t i = home(key);; i = (i + 1) & mask())
        {
            if (slots_[i].key == key)
                return &slots_[i].value;
            if (slots_[i].key == nullptr)
                return nullptr;
        }
    }

    // The value under key, made with Value{} when it is new. key must not be null.
    Value& operator[](const void* key)
    {
        // At most half full, so every probe meets a free slot soon.
        if (2 * (count_ + 1) > slots_.size())
            grow();
        std::size_t i = home(key);
        while (slots_[i].key != nullptr && slots_[i].key != key)
            i = (i + 1) & mask();
        if (slots_[i].key == nullptr)
        {
            slots_[i].key = key;
            ++count_;
        }
        return slots_[i].value;
    }

    std::size_t size() const { return count_; }

  private:
    struct cSlot
    {
        const void* key = nullptr;
        Value value{};
    };

    std::size_t mask() const { return slots_.size() - 1; }

    // Pointers share their low bits (alignment) and often their high ones: mix them all.
    std::size_t home(const void* key) const
    {
        std::uint64_t x = reinterpret_cast<std::uintptr_t>(key);
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdull;
        x ^= x >> 33;
        return static_cast<std::size_t>(x) & mask();
    }

    void grow()
    {
        std::vector<cSlot> old(slots_.empty() ? 16 : 2 * slots_.size());
        old.swap(slots_);
        for (const cSlot& slot : old)
        {
            if (slot.key == nullptr)
                continue;
            std::size_t i = home(slot.key);
            while (slots_[i].key != nullptr)
                i = (i + 1) & mask();
            slots_[i] = slot;
        }
    }

    std::vector<cSlot> slots_; // a power of two in size, or empty
    std::size_t count_ = 0;
};

} // namespace qelt
