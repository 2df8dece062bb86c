// The fixed values of the compressed stream format.
#pragma once

#include <cstddef>
#include <cstdint>

#include "capacities.hpp"

namespace lzwcompress::detail {

inline constexpr std::uint8_t HEADER_MAGIC[2] = {0x1F, 0x9D};
inline constexpr std::size_t HEADER_BYTES = 3;
inline constexpr std::uint8_t BLOCK_MODE_FLAG = 0x80;
inline constexpr std::uint8_t BITS_FIELD_MASK = 0x1F;
inline constexpr lzw_code CLEAR_CODE = 256;
inline constexpr lzw_code FIRST_FREE_CODE = 257;
inline constexpr int MIN_CODE_BITS = 9;
inline constexpr lzw_code MIN_CODE_LIMIT = (1 << MIN_CODE_BITS) - 1;
inline constexpr int CODES_PER_GROUP = 8;
// The widest group of either variant: eight codes of 16 bits.
inline constexpr std::size_t MAX_GROUP_BYTES = 16;

// The counts of the compression ratio start at 3 for the header, also when it is left out.
inline constexpr byte_count COUNTED_HEADER_BYTES = 3;

} // namespace lzwcompress::detail
