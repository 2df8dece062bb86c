// An index of the compressor's strings that is faster to search than the hash table.
//
// Where a string sits in the hash table changes the stream only through a stored key 0 that a
// probe meets after its first slot, which counts as a free slot. Until that can happen in a
// table generation, the stream depends on the set of strings alone, and the compressor finds
// them here instead: a table twice as large as the string table, kept at most half full, in
// which nearly every search ends at the first slot it reads. When the hash table's own slot
// positions start to matter, the table is rebuilt from this index in the order the strings
// were entered, which puts every string in the slot it would have had all along.
#pragma once

#include <cstdint>

#include "lzw/build_config.hpp"

namespace lzw {

// A pair key has 8 + BITS bits. Its bits are mixed by a multiplication, which is invertible, so
// a slot number and the rest of the mixed key together give the key back.
inline constexpr int KEY_BITS = BUILD_BITS + 8;
inline constexpr int INDEX_BITS = BUILD_BITS + 1;
inline constexpr std::uint32_t INDEX_SLOTS = std::uint32_t{1} << INDEX_BITS;
inline constexpr std::uint32_t INDEX_MASK = INDEX_SLOTS - 1;
inline constexpr int TAG_BITS = KEY_BITS - INDEX_BITS;
static_assert(INDEX_SLOTS >= 2 * MAX_CODE_LIMIT, "the index must stay at most half full");

inline constexpr std::uint32_t KEY_MASK = (std::uint32_t{1} << KEY_BITS) - 1;
inline constexpr std::uint32_t KEY_MIX = 0x9E3779B1u & KEY_MASK;
static_assert(KEY_MIX % 2 == 1, "an odd multiplier is invertible");

constexpr std::uint32_t inverse_of(std::uint32_t odd) {
    std::uint32_t x = odd; // right in the lowest 3 bits; each step doubles the bits that are
    for (int i = 0; i < 5; ++i)
        x *= 2 - odd * x;
    return x;
}
inline constexpr std::uint32_t KEY_UNMIX = inverse_of(KEY_MIX) & KEY_MASK;
static_assert(((KEY_MIX * KEY_UNMIX) & KEY_MASK) == 1);

// A slot holds 0 when free. Otherwise its low 16 bits are the string's code, and its upper 16
// bits are this mark: the occupied bit, how many slots past its home slot the string lies,
// and the mixed key's bits that the home slot does not give.
inline constexpr int DISTANCE_BITS = 15 - TAG_BITS;
inline constexpr std::uint32_t OCCUPIED_MARK = 0x8000;
inline constexpr std::uint32_t TAG_MASK = (std::uint32_t{1} << TAG_BITS) - 1;
inline constexpr std::uint32_t DISTANCE_STEP = std::uint32_t{1} << TAG_BITS;
static_assert(TAG_BITS + DISTANCE_BITS == 15);

// The slot a search ended at, and the mark that a string there has or would have. A mark
// beyond 16 bits means the string lies too far from home to be entered.
struct index_probe {
    std::uint32_t slot;
    std::uint32_t mark;
};

inline std::uint32_t mixed_key(std::uint32_t key) {
    return (key * KEY_MIX) & KEY_MASK;
}

inline index_probe home_of(std::uint32_t key) {
    const std::uint32_t m = mixed_key(key);
    return {m >> TAG_BITS, OCCUPIED_MARK | (m & TAG_MASK)};
}

inline bool holds(std::uint32_t entry, std::uint32_t mark) {
    return entry >> 16 == mark;
}

// Searches on from a home slot whose entry neither holds the key nor is free. The index is
// never more than half full, so a free slot ends every search.
inline index_probe probe_index(const std::uint32_t* slots, index_probe p) {
    for (;;) {
        p.slot = (p.slot + 1) & INDEX_MASK;
        p.mark += DISTANCE_STEP;
        const std::uint32_t entry = slots[p.slot];
        if (holds(entry, p.mark) || entry == 0) return p;
    }
}

inline bool fits_index(const index_probe& p) {
    return p.mark <= 0xFFFF;
}

inline std::uint32_t index_entry(const index_probe& p, lzw_code code) {
    return p.mark << 16 | static_cast<std::uint32_t>(code);
}

void clear_index();
// Writes the key of every string in the index to keys[code - first_code].
void keys_in_code_order(std::int32_t* keys, lzw_code first_code);

} // namespace lzw
