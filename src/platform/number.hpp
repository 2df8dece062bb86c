// Decimal text to number, as the run-time library's conversion does it.
#pragma once

#include <cstdint>

namespace platform {

// Leading white space, one optional sign, digits up to the first other character; 0 without
// digits. Arithmetic wraps at 32 bits.
std::int32_t text_to_int32(const char* text);

} // namespace platform
