// The encoder's loops over its input (encoding_loop.cpp): each byte extends the string in hand,
// found in the string index or in the hash table, until one misses and the string's code goes
// out. The streaming interface around them is encoder.cpp.
#pragma once

#include <cstdint>

#include "encoder_state.hpp"

namespace lzwcompress::detail {

// Input between two positions of a piece, or of the byte staged in the encoder's state. The
// loops may read the byte at `end`.
struct input_region {
    const std::uint8_t* begin;
    const std::uint8_t* next;
    const std::uint8_t* end;
};

// Extends the string in hand through the region, which it takes whole (a region_coder).
template <variant v> lzw_code compress_region(encoder_state& s, input_region& r, lzw_code prefix);

} // namespace lzwcompress::detail
