// The build settings (BITS, XENIX_16, MSDOS, TURBOC) turned into types and capacities.
// This is the only place that looks at them; everything else uses the names below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#ifndef BITS
#define BITS 16
#endif

namespace lzw {

inline constexpr int BUILD_BITS = BITS;
static_assert(BUILD_BITS >= 9 && BUILD_BITS <= 16, "BITS must lie in 9..16");

#ifdef XENIX_16
inline constexpr bool HAS_XENIX_16 = true;
#else
inline constexpr bool HAS_XENIX_16 = false;
#endif
#ifdef MSDOS
inline constexpr bool HAS_MSDOS = true;
#else
inline constexpr bool HAS_MSDOS = false;
#endif
#ifdef TURBOC
inline constexpr bool HAS_TURBOC = true;
#else
inline constexpr bool HAS_TURBOC = false;
#endif

// The large-table build obtains its tables from the allocator at start-up; the small one keeps
// them as fixed arrays in the program's data.
inline constexpr bool TABLES_ALLOCATED = HAS_XENIX_16;
static_assert(!HAS_XENIX_16 || BUILD_BITS == 16, "XENIX_16 is the 16-bit table layout");

// A code number, wide enough for 1 << BITS, the one value that is never assigned.
using lzw_code = std::conditional_t<(BUILD_BITS <= 14), std::int16_t, std::int32_t>;
// Hash slot numbers and the hash size share the width of a code.
using hash_slot = lzw_code;
// Byte counts of a stream. 64 bits so that files past 2 GiB are counted, not wrapped.
using byte_count = std::int64_t;

inline constexpr lzw_code MAX_CODE_LIMIT = lzw_code{1} << BUILD_BITS;
static_assert(MAX_CODE_LIMIT > 0, "1 << BITS must fit a code");

// Prime hash sizes, each above the number of strings a table of its class can hold.
constexpr std::int32_t hash_capacity_for(int bits) {
    return bits >= 16 ? 69001 : bits == 15 ? 35023 : bits == 14 ? 18013 : bits == 13 ? 9001 : 5003;
}
inline constexpr hash_slot HASH_CAPACITY = static_cast<hash_slot>(hash_capacity_for(BUILD_BITS));
static_assert(HASH_CAPACITY > MAX_CODE_LIMIT - 257, "the hash table must never fill up");

// The decompressor keeps the prefix of every code in the code table.
inline constexpr std::int32_t CODE_CAPACITY = TABLES_ALLOCATED ? 81920 : HASH_CAPACITY;
static_assert(CODE_CAPACITY >= MAX_CODE_LIMIT && CODE_CAPACITY >= HASH_CAPACITY);

// The hash table's memory seen as bytes: suffixes of codes at 0 .. 2^BITS - 1, then the stack.
inline constexpr std::int32_t HASH_MEMORY_BYTES = HASH_CAPACITY * 4;
inline constexpr std::int32_t STACK_BOTTOM = MAX_CODE_LIMIT;
// The longest string of a well-formed stream is 2^BITS - 255 bytes: the first table entry has
// two bytes and each later one is at most one byte longer than the longest before it.
inline constexpr std::int32_t LONGEST_STRING = MAX_CODE_LIMIT - 255;
// Bytes kept free behind the stack and behind the history's last string: a short string is
// moved in one fixed-size block, which may reach that far past its end.
inline constexpr std::int32_t STACK_SLACK = 16;
inline constexpr std::int32_t STACK_CAPACITY =
    TABLES_ALLOCATED ? LONGEST_STRING : HASH_MEMORY_BYTES - STACK_BOTTOM - STACK_SLACK;
static_assert(STACK_CAPACITY >= LONGEST_STRING, "every well-formed string must fit the stack");
static_assert(STACK_BOTTOM + STACK_CAPACITY + STACK_SLACK <= HASH_MEMORY_BYTES,
              "the stack lies in the table");

// The decompressor gathers what it restores in a history before it goes to standard output, and
// copies a string from where it last came out while that lies within the last HISTORY_WINDOW
// bytes. The history holds two windows and room for the longest string a chain can give.
inline constexpr std::int32_t HISTORY_WINDOW = 128 * 1024;
inline constexpr std::int32_t HISTORY_BYTES = 2 * HISTORY_WINDOW + STACK_CAPACITY + STACK_SLACK;

inline constexpr std::size_t GROUP_BUFFER_BYTES = BUILD_BITS;

} // namespace lzw
