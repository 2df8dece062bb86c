#include "lzw/string_index.hpp"

#include <cstring>

#include "lzw/tables.hpp"

namespace lzw {

index_shape current_index = shape_for(BUILD_BITS);
std::uint64_t slots_in_use[INDEX_SLOTS / 64];

void start_index(const index_shape& shape) {
    std::memset(slots_in_use, 0, (shape.slot_mask + 1) / 8);
    current_index = shape;
}

void keys_in_code_order(std::int32_t* keys, lzw_code first_code, int max_bits) {
    const index_slot* slots = tables.index_slots;
    for (std::uint32_t s = 0; s <= current_index.slot_mask; ++s) {
        if (!in_use(s)) continue;
        const lzw_code code = slots[s].code;
        keys[code - first_code] = (suffix_at(code) << max_bits) + slots[s].prefix;
    }
}

} // namespace lzw
