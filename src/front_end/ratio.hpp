// The compression ratio as the -v report prints it.
#pragma once

#include <cstdint>

#include "platform/stream.hpp"

namespace front_end {

// num / den as a signed percentage with two decimals, such as -12.50%; den at least 1.
void print_ratio(platform::stream& s, std::int64_t num, std::int64_t den);

} // namespace front_end
