// The state that the code writer and reader share with the compressor and the decompressor.
#pragma once

#include <cstdint>

#include "lzw/build_config.hpp"

namespace lzw {

struct engine_state_record {
    std::int16_t code_bits = 0;
    lzw_code code_limit = 0;
    lzw_code next_code = 0;
    std::int16_t clear_pending = 0;
    byte_count bytes_written = 0;
    // Never cleared: a group closed early is sent whole, so its unused bytes carry what earlier
    // groups left there.
    // Two spare bytes behind each group buffer let a code be packed or taken with a move of four
    // bytes, without a test; they are never sent and never read as code bits.
    std::uint8_t code_buffer[GROUP_BUFFER_BYTES + 2] = {};
    std::int16_t buffer_bits = 0;
    std::uint8_t read_buffer[GROUP_BUFFER_BYTES + 2] = {};
    std::int16_t read_offset = 0;
    std::int16_t read_limit = 0;
};

extern engine_state_record engine_state;

} // namespace lzw
