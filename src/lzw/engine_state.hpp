// The state that the code writer and reader share with the compressor and the decompressor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lzw/build_config.hpp"

namespace lzw {

// Two spare bytes behind each group buffer let a code be packed or taken with a move of four
// bytes, without a test: a code of 9 bits or more that starts in a group ends in it, and its
// four-byte move reaches at most two bytes past the group's end. They are never sent and never
// read as code bits.
inline constexpr std::size_t GROUP_SPARE_BYTES = 2;

struct engine_state_record {
    std::int16_t code_bits = 0;
    lzw_code code_limit = 0;
    lzw_code next_code = 0;
    std::int16_t clear_pending = 0;
    byte_count bytes_written = 0;
    // Never cleared: a group closed early is sent whole, so its unused bytes carry what earlier
    // groups left there.
    std::uint8_t code_buffer[GROUP_BUFFER_BYTES + GROUP_SPARE_BYTES] = {};
    std::int16_t buffer_bits = 0;
    std::uint8_t read_buffer[GROUP_BUFFER_BYTES + GROUP_SPARE_BYTES] = {};
    std::int16_t read_offset = 0;
    std::int16_t read_limit = 0;
};

extern engine_state_record engine_state;

} // namespace lzw
