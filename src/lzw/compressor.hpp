// Compression of standard input into one stream on standard output.
#pragma once

#include <cstdint>

#include "lzw/build_config.hpp"
#include "platform/stream.hpp"

namespace lzw {

struct compressor_state_record {
    byte_count bytes_in = 0;
    byte_count best_ratio = 0; // fixed point, 8 fraction bits
    byte_count ratio_check_at = 0;
};

extern compressor_state_record compressor_state;

inline constexpr byte_count RATIO_CHECK_INTERVAL = 10000;

// Off, every string is found through the hash table alone. The streams are the same either
// way; the tests hold the string index to that.
inline bool string_index_enabled = true;

void compress_stream();
void check_ratio();
void print_ratio(platform::stream& s, byte_count num, byte_count den);

} // namespace lzw
