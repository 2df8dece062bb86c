// The process-wide option flags, limits and status.
#pragma once

#include <cstdint>

#include "lzw/build_config.hpp"

namespace front_end {

struct run_settings_record {
    std::int16_t max_bits = lzw::BUILD_BITS;
    lzw::lzw_code max_code_limit = lzw::MAX_CODE_LIMIT;
    lzw::hash_slot hash_size = lzw::HASH_CAPACITY;
    std::uint16_t block_mode = 0x80;
    std::uint16_t text_factor = 2;
    std::uint16_t exit_status = 0;
    std::uint16_t decompress_mode = 0;
    std::uint16_t to_stdout = 0;
    std::uint16_t no_header = 0;
    std::uint16_t quiet_mode = 1;
    std::uint16_t force_replace = 0;
    std::uint16_t overwrite_allowed = 0;
};

extern run_settings_record run_settings;

} // namespace front_end
