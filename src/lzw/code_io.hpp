// Packing codes into groups on standard output and taking them back from standard input.
#pragma once

#include <cstdint>

#include "lzw/build_config.hpp"

namespace lzw {

inline constexpr std::uint8_t UPPER_MASK[9] = {0xFF, 0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80, 0x00};
inline constexpr std::uint8_t LOWER_MASK[9] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF};

// A code of 0 or more is appended at the current width; a negative code ends the stream.
void write_code(lzw_code code);
// The next code, or END_OF_DATA when the data is exhausted.
lzw_code read_code();

// The width schedule: every stream starts at 9 bits; between two codes, once next_code has
// passed code_limit, the codes widen by one bit.
void start_stream_widths();
void widen_codes();

} // namespace lzw
