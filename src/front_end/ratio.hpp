// The compression ratio as the -v report prints it.
#pragma once

#include <cstdint>

#include "platform/stream.hpp"

namespace front_end {

// num / den as a signed percentage with two decimals, such as -12.50%; den at least 1.
void print_ratio(platform::stream& s, std::int64_t num, std::int64_t den);
// "Compression: " and the share of the input that the stream saved, on standard error.
void print_compression_report(std::int64_t counted_in, std::int64_t counted_out);

} // namespace front_end
