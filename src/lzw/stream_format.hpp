// The fixed values of the compressed stream format.
#pragma once

#include <cstdint>

#include "lzw/build_config.hpp"

namespace lzw {

inline constexpr std::uint8_t HEADER_MAGIC[2] = {0x1F, 0x9D};
inline constexpr std::uint8_t BLOCK_MODE_FLAG = 0x80;
inline constexpr std::uint8_t BITS_FIELD_MASK = 0x1F;
inline constexpr lzw_code CLEAR_CODE = 256;
inline constexpr lzw_code FIRST_FREE_CODE = 257;
inline constexpr std::int16_t MIN_CODE_BITS = 9;
inline constexpr lzw_code MIN_CODE_LIMIT = (1 << MIN_CODE_BITS) - 1;
inline constexpr int CODES_PER_GROUP = 8;
inline constexpr lzw_code END_OF_DATA = -1;

} // namespace lzw
