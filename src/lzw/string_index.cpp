#include "lzw/string_index.hpp"

#include <cstring>

#include "lzw/tables.hpp"

namespace lzw {

void clear_index() {
    std::memset(tables.index_slots, 0, INDEX_SLOTS * sizeof(std::uint32_t));
}

void keys_in_code_order(std::int32_t* keys, lzw_code first_code) {
    const std::uint32_t* slots = tables.index_slots;
    for (std::uint32_t s = 0; s < INDEX_SLOTS; ++s) {
        const std::uint32_t entry = slots[s];
        if (entry == 0) continue;
        const std::uint32_t mark = entry >> 16;
        const std::uint32_t distance = (mark & ~OCCUPIED_MARK) >> TAG_BITS;
        const std::uint32_t home = (s - distance) & INDEX_MASK;
        const std::uint32_t mixed = home << TAG_BITS | (mark & TAG_MASK);
        const auto code = static_cast<std::int32_t>(entry & 0xFFFF);
        keys[code - first_code] = static_cast<std::int32_t>((mixed * KEY_UNMIX) & KEY_MASK);
    }
}

} // namespace lzw
