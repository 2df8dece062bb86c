#include "lzw/string_index.hpp"

#include <cstring>

#include "lzw/tables.hpp"

namespace lzw {

void clear_index() {
    std::memset(tables.index_slots, 0, INDEX_SLOTS * sizeof(std::uint32_t));
}

void keys_in_code_order(std::int32_t* keys, lzw_code first_code, int max_bits) {
    const std::uint32_t* slots = tables.index_slots;
    for (std::uint32_t s = 0; s < INDEX_SLOTS; ++s) {
        const std::uint32_t entry = slots[s];
        if (entry == 0) continue;
        const std::uint32_t mark = entry >> 16;
        const std::uint32_t byte = mark & 0xFF;
        const std::uint32_t home = (s - (mark / DISTANCE_STEP - 1)) & INDEX_MASK;
        const lzw_code prefix = unmixed_code((home ^ BYTE_OFFSETS[byte]) >> 1);
        const lzw_code code = unmixed_code(entry & 0xFFFF);
        keys[code - first_code] = static_cast<std::int32_t>(byte << max_bits) + prefix;
    }
}

} // namespace lzw
