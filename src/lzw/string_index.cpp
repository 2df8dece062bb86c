#include "lzw/string_index.hpp"

#include <cstring>

#include "lzw/tables.hpp"

namespace lzw {

index_record current_index;

void start_index(const index_shape& shape) {
    std::memset(tables.index_slots, 0, (shape.slot_mask + 1) * sizeof(std::uint32_t));
    current_index.shape = shape;
    for (std::size_t byte = 0; byte < 256; ++byte)
        current_index.home_offsets[byte] = BYTE_OFFSETS[byte] & shape.slot_mask;
}

void keys_in_code_order(std::int32_t* keys, lzw_code first_code, int max_bits) {
    const index_shape& shape = current_index.shape;
    const std::uint32_t* slots = tables.index_slots;
    for (std::uint32_t s = 0; s <= shape.slot_mask; ++s) {
        const std::uint32_t entry = slots[s];
        if (entry == 0) continue;
        const std::uint32_t mark = entry >> 16;
        const std::uint32_t byte = mark & 0xFF;
        const std::uint32_t home = (s - (mark / DISTANCE_STEP - 1)) & shape.slot_mask;
        const lzw_code prefix = unmixed_code((home ^ current_index.home_offsets[byte]) >> 1, shape);
        const lzw_code code = unmixed_code(entry & 0xFFFF, shape);
        keys[code - first_code] = static_cast<std::int32_t>(byte << max_bits) + prefix;
    }
}

} // namespace lzw
