// The zero-filled block in which an object keeps its tables.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace lzwcompress::detail {

struct free_block {
    void operator()(void* block) const noexcept { std::free(block); }
};
using table_block = std::unique_ptr<void, free_block>;

// Lays out arrays one after another in a block, each on a boundary of a cache line. The pages
// of a large block stay untouched, and so out of the resident memory, until a stream uses them.
class table_layout {
  public:
    template <typename T> std::size_t add(std::size_t count) {
        const std::size_t at = (size_ + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;
        size_ = at + count * sizeof(T);
        return at;
    }
    std::size_t size() const { return size_; }

  private:
    static constexpr std::size_t ALIGNMENT = 64;
    std::size_t size_ = 0;
};

inline table_block obtain_zeroed(std::size_t bytes) noexcept {
    return table_block{std::calloc(1, bytes)};
}

template <typename T> T* at_offset(const table_block& block, std::size_t offset) {
    return reinterpret_cast<T*>(static_cast<unsigned char*>(block.get()) + offset);
}

} // namespace lzwcompress::detail
