// The process-wide option flags, limits and status.
#pragma once

#include <cstdint>

#include "front_end/build_settings.hpp"

namespace front_end {

struct run_settings_record {
    std::int16_t max_bits = BUILD_BITS;
    std::int32_t hash_size = lzwcompress::hash_capacity(BUILD_VARIANT);
    // Holds 0x80 or 0 rather than 1 or 0; -C clears it, and a checked header sets it anew.
    std::uint16_t block_mode = 0x80;
    std::uint16_t text_factor = 2;
    std::uint16_t exit_status = 0;
    std::uint16_t decompress_mode = 0;
    std::uint16_t to_stdout = 0;
    std::uint16_t no_header = 0;
    std::uint16_t quiet_mode = 1;
    std::uint16_t force_replace = 0;
    // Skips the overwrite prompt; -f sets it together with force_replace, which keeps an output
    // that did not gain.
    std::uint16_t overwrite_allowed = 0;
};

extern run_settings_record run_settings;

} // namespace front_end
