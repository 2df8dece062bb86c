// Packing codes into groups on standard output and taking them back from standard input.
// The per-code steps are inline; a group's start and end are not.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "lzw/build_config.hpp"
#include "lzw/engine_state.hpp"
#include "lzw/stream_format.hpp"
#include "platform/stream.hpp"

namespace lzw {

// The width schedule: every stream starts at 9 bits; between two codes, once next_code has
// passed code_limit, the codes widen by one bit.
void start_stream_widths();
void widen_codes();

// Sends the first `length` bytes of the group buffer. Written without a test: a failure leaves
// the error flag set for the end of the stream.
inline void send_group(std::int32_t length) {
    engine_state.bytes_written += length;
    platform::write_short<GROUP_BUFFER_BYTES>(platform::standard_output, engine_state.code_buffer,
                                              static_cast<std::size_t>(length));
}
// Sends a group of eight codes.
void send_full_group();
// Sends the group in hand whole, its unused bytes included, and applies the width change or
// the reset that closed it.
void close_group_early();
// Sends the bytes of the group in hand that hold code bits, and flushes standard output.
void end_stream();
// Reads the next group, after a width change or reset is applied. False at the end of data.
bool read_group();

// A code lies within three bytes of a group; the spare bytes behind each group buffer let four
// be moved at once, least significant first.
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

// The packer of eight codes of each width up to the build's.
whole_group_packer whole_group_packer_for(int bits);

inline void pack(lzw_code code) {
    auto& e = engine_state;
    pack_at(e.code_buffer, e.buffer_bits, e.code_bits, code);
    e.buffer_bits = static_cast<std::int16_t>(e.buffer_bits + e.code_bits);
}

// The inverse of pack: the code under `mask`, the low code_bits bits, that starts `offset` bits
// into a group.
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

inline lzw_code unpack() {
    auto& e = engine_state;
    const lzw_code code = code_at_bit(e.read_buffer, e.read_offset, code_mask(e.code_bits));
    e.read_offset = static_cast<std::int16_t>(e.read_offset + e.code_bits);
    return code;
}

// A code of 0 or more is appended at the current width; a negative code ends the stream.
inline void write_code(lzw_code code) {
    auto& e = engine_state;
    if (code < 0) {
        end_stream();
        return;
    }
    pack(code);
    if (e.buffer_bits == CODES_PER_GROUP * e.code_bits) send_full_group();
    if (e.next_code > e.code_limit || e.clear_pending > 0) close_group_early();
}

// The next code, or END_OF_DATA when the data is exhausted.
inline lzw_code read_code() {
    auto& e = engine_state;
    if (e.clear_pending > 0 || e.read_offset >= e.read_limit || e.next_code > e.code_limit) {
        if (!read_group()) return END_OF_DATA;
    }
    return unpack();
}

} // namespace lzw
