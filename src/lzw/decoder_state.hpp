// Everything a decoder keeps for its streams.
#pragma once

#include <cstdint>
#include <cstring>

#include "capacities.hpp"
#include "code_packing.hpp"
#include "lzwcompress.hpp"
#include "table_memory.hpp"

namespace lzwcompress::detail {

// Where the decoder last restored a code's string, counted in restored bytes modulo 2^32, and
// how long it is; a length of 0 when unknown. Side by side in six bytes, so that one memory
// access finds both.
struct string_place {
    std::uint8_t bytes[6];
};
static_assert(sizeof(string_place) == 6 && alignof(string_place) == 1);

inline std::uint32_t start_of(const string_place& p) {
    std::uint32_t start;
    std::memcpy(&start, p.bytes, sizeof start);
    return start;
}
inline std::int32_t length_of(const string_place& p) {
    std::uint16_t length;
    std::memcpy(&length, p.bytes + 4, sizeof length);
    return length;
}
inline void set_place(string_place& p, std::uint32_t start, std::int32_t length) {
    const auto narrow = static_cast<std::uint16_t>(length);
    std::memcpy(p.bytes, &start, sizeof start);
    std::memcpy(p.bytes + 4, &narrow, sizeof narrow);
}
inline void forget_place(string_place& p) {
    std::memset(p.bytes + 4, 0, 2);
}

struct decoder_tables {
    std::uint16_t* prefixes = nullptr; // each code's prefix code
    unsigned char* suffixes = nullptr; // each code's last byte
    unsigned char* stack = nullptr;    // a string built back to front, with slack behind it
    unsigned char* history = nullptr;  // the restored bytes, with slack behind them
    string_place* places = nullptr;    // where each code's string last came out
};

// A string as it came out, and its first byte. Exact when it is its code's string in the table
// and every code on its chain belongs to the current table generation: then the chain cannot
// change before the code itself is entered anew, and the bytes can stand for the code until
// then.
struct restored_string {
    std::uint32_t start = 0;
    std::int32_t length = 0;
    unsigned char first = 0;
    bool exact = false;
};

enum class decoder_stage : std::uint8_t { header, first_code, codes, ended, failed };

} // namespace lzwcompress::detail

namespace lzwcompress {

struct decoder::state {
    detail::table_block memory;
    variant tables_for = variant::codes_16;
    detail::decoder_tables tables;

    // The stream's settings, from its header or from the caller.
    variant build = variant::codes_16;
    bool header = true;
    int max_bits = 16;
    detail::lzw_code max_code_limit = 1 << 16;
    bool block_mode = true;
    std::uint8_t header_bytes[detail::HEADER_BYTES] = {};
    std::size_t header_have = 0;

    // The code reader: the width schedule and the group in hand, which lies in the caller's
    // input while a call lasts and in read_buffer between calls.
    int code_bits = 9;
    detail::lzw_code code_limit = 0;
    detail::lzw_code next_code = 0;
    bool clear_pending = false;
    detail::group_buffer read_buffer = {};
    const std::uint8_t* group = nullptr;
    std::int32_t read_offset = 0;
    std::int32_t read_limit = 0;
    std::int32_t gathered = 0; // bytes of a group that came in an earlier piece
    // The restoring stopped right after a clear code, whose next code is restored whatever it
    // is.
    bool after_clear = false;
    // Stream offsets: of the input taken in earlier calls, and of the group in hand.
    std::uint64_t taken_before = 0;
    std::uint64_t group_start = 0;

    // The history: bytes [0, fill) are held, of which [0, sent) have been given out, and byte
    // fill is restored byte number `position`, counted modulo 2^32.
    std::int32_t fill = 0;
    std::int32_t sent = 0;
    std::uint32_t position = 0;
    // Which half of the 32-bit count the string starts were last checked in.
    std::uint32_t checked_half = 0;

    // The code restored last and its string.
    detail::lzw_code prev_code = 0;
    detail::restored_string prev;

    detail::decoder_stage stage = detail::decoder_stage::failed;
    status failure = status::invalid_settings;
    std::uint64_t corrupt_at = 0;
};

} // namespace lzwcompress

namespace lzwcompress::detail {

using decoder_state = decoder::state;

} // namespace lzwcompress::detail
