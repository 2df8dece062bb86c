// The fixed values of the compressed stream format.
#pragma once

#include <cstddef>
#include <cstdint>

#include "capacities.hpp"
#include "dos_text.hpp"

namespace lzwcompress::detail {

inline constexpr std::uint8_t HEADER_MAGIC[2] = {0x1F, 0x9D};
inline constexpr std::size_t HEADER_BYTES = 3;
inline constexpr std::uint8_t BLOCK_MODE_FLAG = 0x80;
inline constexpr std::uint8_t BITS_FIELD_MASK = 0x1F;
inline constexpr lzw_code CLEAR_CODE = 256;
inline constexpr lzw_code FIRST_FREE_CODE = 257;
inline constexpr int MIN_CODE_BITS = 9;
inline constexpr lzw_code MIN_CODE_LIMIT = (1 << MIN_CODE_BITS) - 1;
// The widest codes of either variant.
inline constexpr int MAX_CODE_BITS = widest_codes(variant::codes_16);
inline constexpr int CODES_PER_GROUP = 8;
// The widest group of either variant.
inline constexpr std::size_t MAX_GROUP_BYTES = MAX_CODE_BITS * CODES_PER_GROUP / 8;

// The first code of a table generation: without block mode, 256 is a table code too.
constexpr lzw_code first_table_code(bool block_mode) {
    return block_mode ? FIRST_FREE_CODE : CLEAR_CODE;
}

// The counts of the compression ratio start with the header, also when it is left out.
inline constexpr byte_count COUNTED_HEADER_BYTES = HEADER_BYTES;
// Once the table is full, the ratio is checked when this many more bytes have been counted
// since the last check; a check that finds it no higher resets the table.
inline constexpr byte_count RATIO_CHECK_INTERVAL = 10000;
// A byte counts at most as the bytes of a line feed of text input.
inline constexpr byte_count MOST_COUNTED_PER_BYTE = WIDENED_LINE_FEED_BYTES;

} // namespace lzwcompress::detail
