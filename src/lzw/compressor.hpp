// The encoder's work on one stream: the string table, its resets, and the loops over the input.
#pragma once

#include <cstdint>

#include "encoder_state.hpp"

namespace lzwcompress::detail {

inline constexpr byte_count RATIO_CHECK_INTERVAL = 10000;

// Input between two positions of a piece, or of the byte staged in the encoder's state. The
// loops may read the byte at `end`.
struct input_region {
    const std::uint8_t* begin;
    const std::uint8_t* next;
    const std::uint8_t* end;
};

// The start values of a stream, its first table generation included; the settings and the
// hash size are in place.
void start_codes(encoder_state& s);
// Extends the string in hand through the region, which it takes whole.
lzw_code compress_region(encoder_state& s, input_region& r, lzw_code prefix);
// Watches the ratio once the table is full, and resets the table when it has stopped rising.
void check_ratio(encoder_state& s);

} // namespace lzwcompress::detail
