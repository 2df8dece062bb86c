// Bytes that one thread puts in and another takes out, in order, in a block of fixed size. The
// counts are read and changed under the lock of whoever shares the ring; the bytes between
// them belong to one side at a time: those put and not yet taken to the taker, the rest to the
// putter.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>

namespace lzwcompress::detail {

class byte_ring {
  public:
    // False when out of memory. The block is only obtained; its pages are touched as bytes go
    // through.
    bool allocate(std::size_t capacity) {
        data_.reset(new (std::nothrow) std::uint8_t[capacity]);
        capacity_ = data_ ? capacity : 0;
        clear();
        return data_ != nullptr;
    }
    // Empty again, from the block's first byte on.
    void clear() { put_ = taken_ = 0; }

    std::size_t size() const { return static_cast<std::size_t>(put_ - taken_); }
    bool full() const { return size() == capacity_; }
    bool empty() const { return put_ == taken_; }

    // The room after the last byte put, up to the end of the block.
    std::span<std::uint8_t> room() const {
        const std::size_t at = static_cast<std::size_t>(put_ % capacity_);
        return {data_.get() + at, std::min(capacity_ - size(), capacity_ - at)};
    }
    // The bytes from the first not yet taken, up to the end of the block.
    std::span<const std::uint8_t> bytes() const {
        const std::size_t at = static_cast<std::size_t>(taken_ % capacity_);
        return {data_.get() + at, std::min(size(), capacity_ - at)};
    }
    void put(std::size_t count) { put_ += count; }
    void take(std::size_t count) { taken_ += count; }

  private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t capacity_ = 0;
    std::uint64_t put_ = 0;
    std::uint64_t taken_ = 0;
};

} // namespace lzwcompress::detail
