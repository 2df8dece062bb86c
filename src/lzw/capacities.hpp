// The capacities of each variant, as the encoder and the decoder lay out their tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lzwcompress.hpp"

namespace lzwcompress::detail {

// A code number: a code, a prefix, the next free code or a code limit.
using lzw_code = std::int32_t;
// Byte counts of a stream. 64 bits so that inputs past 2 GiB are counted, not wrapped.
using byte_count = std::int64_t;

template <variant v> struct capacities {
    static constexpr int BITS = widest_codes(v);
    // 1 << BITS, the one code that is never assigned.
    static constexpr lzw_code MAX_CODE_LIMIT = lzw_code{1} << BITS;
    // The hash table's slots: a prime above the number of strings a table can hold.
    static constexpr std::int32_t HASH_CAPACITY = hash_capacity(v);
    static_assert(HASH_CAPACITY > MAX_CODE_LIMIT - 257, "the hash table must never fill up");
    // The longest string of a well-formed stream is 2^BITS - 255 bytes: the first table entry
    // has two bytes and each later one is at most one byte longer than the longest before it.
    static constexpr std::int32_t LONGEST_STRING = MAX_CODE_LIMIT - 255;
    // Room for a string whose chain of prefixes is walked. The 16-bit variant has room for
    // every well-formed string; the 12-bit one, whose stack shares its hash table's 20012 bytes
    // above the 4096 suffixes, for more. Beyond it a chain can only come from a damaged stream.
    static constexpr std::int32_t STACK_CAPACITY =
        v == variant::codes_16 ? LONGEST_STRING : HASH_CAPACITY * 4 - MAX_CODE_LIMIT - 16;
    static_assert(STACK_CAPACITY >= LONGEST_STRING, "every well-formed string must fit");
    static_assert(STACK_CAPACITY <= 0xFFFF, "a string's length must fit 16 bits");
};

// Bytes kept free behind the stack and behind the history's last string: a short string is
// moved in one fixed-size block, which may reach that far past its end.
inline constexpr std::int32_t STRING_SLACK = 16;

} // namespace lzwcompress::detail
