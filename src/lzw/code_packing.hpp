// Codes packed into groups and taken back out: least significant bit first, back to back.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "stream_format.hpp"

namespace lzwcompress::detail {

// Two spare bytes behind each group buffer let a code be packed or taken with a move of four
// bytes, without a test: a code of 9 bits or more that starts in a group ends in it, and its
// four-byte move reaches at most two bytes past the group's end. They are never sent and never
// read as code bits.
inline constexpr std::size_t GROUP_SPARE_BYTES = 2;
using group_buffer = std::uint8_t[MAX_GROUP_BYTES + GROUP_SPARE_BYTES];

// A code lies within three bytes of a group; four are moved at once, least significant first.
inline std::uint32_t four_bytes_at(const std::uint8_t* at) {
    return at[0] | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

inline void put_four_bytes(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
    at[2] = static_cast<std::uint8_t>(value >> 16);
    at[3] = static_cast<std::uint8_t>(value >> 24);
}

// Puts the code `offset` bits into a group, above the bits already in its first byte; the last
// byte it touches gets zeros above the code, and the bytes after it keep what they hold.
inline void pack_at(std::uint8_t* group, int offset, int bits, lzw_code code) {
    std::uint8_t* const at = group + (offset >> 3);
    const int r = offset & 7;
    const int end = r + bits;
    const std::uint32_t keep = ((1u << r) - 1) | ~0u << ((end + 7) & ~7);
    put_four_bytes(at, (four_bytes_at(at) & keep) | static_cast<std::uint32_t>(code) << r);
}

// Codes held as numbers until their group is whole cost one store each; the group is then
// packed at once, with the shifts of its width as constants. This puts the first `count` held
// codes into a group from its start, as pack_at would one by one.
inline void pack_held(std::uint8_t* group, const std::uint16_t* codes, int count, int bits) {
    for (int i = 0; i < count; ++i)
        pack_at(group, i * bits, bits, static_cast<lzw_code>(codes[i]));
}

template <int bits> void pack_whole_group(std::uint8_t* group, const std::uint16_t* codes) {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    for (int i = 0; i < CODES_PER_GROUP; ++i) {
        const std::uint64_t code = codes[i];
        const int offset = i * bits;
        if (offset < 64) low |= code << offset;
        if (offset + bits > 64)
            high |= offset >= 64 ? code << (offset - 64) : code >> (64 - offset);
    }
    if constexpr (std::endian::native == std::endian::little) {
        // The compiler does not merge the byte stores below into these two moves.
        std::memcpy(group, &low, 8);
        std::memcpy(group + 8, &high, bits - 8);
    } else {
        for (int i = 0; i < bits; ++i)
            group[i] = static_cast<std::uint8_t>(i < 8 ? low >> 8 * i : high >> 8 * (i - 8));
    }
}

using whole_group_packer = void (*)(std::uint8_t*, const std::uint16_t*);

// The packers of eight codes of each width, indexed by the width. Filled in where they are
// kept: a table of addresses in the library's own data would need relocations.
struct whole_group_packers {
    whole_group_packer of[MAX_CODE_BITS + 1] = {};
    whole_group_packers();
};

// The inverse of pack_at: the code under `mask`, the low bits of the width, that starts `offset`
// bits into a group.
inline lzw_code code_at_bit(const std::uint8_t* group, int offset, std::uint32_t mask) {
    return static_cast<lzw_code>((four_bytes_at(group + (offset >> 3)) >> (offset & 7)) & mask);
}

// The bit offset that the codes of a group read in `bytes` bytes start below: a code is taken
// only where it lies wholly within the bytes read.
inline std::int32_t read_limit_of(std::int32_t bytes, std::int32_t bits) {
    return 8 * bytes - (bits - 1);
}

inline std::uint32_t code_mask(int bits) {
    return (1u << bits) - 1;
}

// The width schedule of the writer's state and of the reader's alike: every stream and every
// table generation starts at 9 bits, also where 9 is max_bits; between two codes, once next_code
// has passed code_limit, the codes widen by one bit, and at max_bits code_limit becomes the
// table's size.
template <typename codes_state> void start_widths(codes_state& s) {
    s.code_bits = MIN_CODE_BITS;
    s.code_limit = MIN_CODE_LIMIT;
}
template <typename codes_state> void widen_codes(codes_state& s) {
    ++s.code_bits;
    s.code_limit = s.code_bits == s.max_bits ? s.max_code_limit
                                             : static_cast<lzw_code>((1 << s.code_bits) - 1);
}

} // namespace lzwcompress::detail
