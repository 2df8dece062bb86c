/*
 * Empties the index for a given shape, and lists its strings as keys in code order, whatever slots
 * they lie in.
 */
#include "string_index_state.hpp"

#include <cstring>

namespace lzwcompress::detail {

namespace {

template <variant v> void keys_of(const encoder_state& s, std::int32_t* keys, lzw_code first_code) {
    const std::uint8_t* const index = s.tables.index;
    for (std::uint32_t slot = 0; slot <= s.index_shape.slot_mask; ++slot) {
        if (!in_use(index, slot)) continue;
        const lzw_code code = code_at<v>(index, slot);
        // With max_bits 12, suffix 97 and prefix 256 give 97 * 4096 + 256 = 397568; the key of
        // first_code lands in keys[0].
        keys[code - first_code] =
            (s.tables.suffixes[code] << s.max_bits) + prefix_at<v>(index, slot);
    }
}

} // namespace

void start_index(encoder_state& s, const index_shape& shape) {
    // One bit per slot, so 4096 slots take 512 bytes; old entries stay behind their cleared bits.
    std::memset(s.tables.index, 0, (shape.slot_mask + 1) / 8);
    s.index_shape = shape;
}

void keys_in_code_order(const encoder_state& s, std::int32_t* keys, lzw_code first_code) {
    if (s.build == variant::codes_16)
        keys_of<variant::codes_16>(s, keys, first_code);
    else
        keys_of<variant::codes_12>(s, keys, first_code);
}

} // namespace lzwcompress::detail
