// The block in which an encoder or a decoder keeps the tables of its variant.
//
// Both lay their tables out the same way: one struct of arrays for each variant, its sizes
// constants of the variant, in one zero-filled block that the object owns, so that a loop reaches
// every table from one pointer at fixed offsets. The block is obtained from calloc, whose large
// blocks are fresh pages of the system: a page stays untouched, and so out of the resident
// memory, until a stream uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

namespace lzwcompress::detail {

// Each array of the tables begins on a cache line of its own.
inline constexpr std::size_t CACHE_LINE = 64;

class table_block {
  public:
    // Replaces what the block holds by a zero-filled T; false, holding nothing, when memory is
    // short.
    template <typename T> bool obtain() noexcept {
        // Nothing may be written at the start, or every page would be touched.
        static_assert(std::is_trivially_default_constructible_v<T> &&
                      std::is_trivially_destructible_v<T>);
        static_assert(alignof(T) <= CACHE_LINE);
        release();
        memory_.reset(std::calloc(1, sizeof(T) + CACHE_LINE));
        if (!memory_) return false;
        const auto start = reinterpret_cast<std::uintptr_t>(memory_.get());
        void* const at = reinterpret_cast<void*>((start + CACHE_LINE - 1) & ~(CACHE_LINE - 1));
        tables_ = ::new (at) T;
        return true;
    }
    void release() noexcept {
        memory_.reset();
        tables_ = nullptr;
    }
    explicit operator bool() const noexcept { return tables_ != nullptr; }
    // The tables, of the type last obtained.
    template <typename T> T& as() const noexcept { return *static_cast<T*>(tables_); }

  private:
    struct free_memory {
        void operator()(void* memory) const noexcept { std::free(memory); }
    };
    std::unique_ptr<void, free_memory> memory_;
    void* tables_ = nullptr;
};

} // namespace lzwcompress::detail
