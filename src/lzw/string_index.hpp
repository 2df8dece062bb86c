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

#include <array>
#include <cstdint>

#include "lzw/build_config.hpp"

namespace lzw {

inline constexpr int INDEX_BITS = BUILD_BITS + 1;
inline constexpr std::uint32_t INDEX_SLOTS = std::uint32_t{1} << INDEX_BITS;
inline constexpr std::uint32_t INDEX_MASK = INDEX_SLOTS - 1;
static_assert(INDEX_SLOTS >= 2 * MAX_CODE_LIMIT, "the index must stay at most half full");

// The index holds codes mixed by a multiplication by an odd number, which is invertible: the
// strings of neighbouring codes spread over the whole index, and the search for the next byte's
// string needs no arithmetic on the code it has just found. The mixing is undone where a code
// goes out.
inline constexpr std::uint32_t CODE_MASK = static_cast<std::uint32_t>(MAX_CODE_LIMIT) - 1;
inline constexpr std::uint32_t CODE_MIX = 0x9E3779B1u & CODE_MASK;
static_assert(CODE_MIX % 2 == 1, "an odd multiplier is invertible");

constexpr std::uint32_t inverse_of(std::uint32_t odd) {
    std::uint32_t x = odd; // right in the lowest 3 bits; each step doubles the bits that are
    for (int i = 0; i < 5; ++i)
        x *= 2 - odd * x;
    return x;
}
inline constexpr std::uint32_t CODE_UNMIX = inverse_of(CODE_MIX) & CODE_MASK;
static_assert(((CODE_MIX * CODE_UNMIX) & CODE_MASK) == 1);

inline std::uint32_t mixed_code(lzw_code code) {
    return (static_cast<std::uint32_t>(code) * CODE_MIX) & CODE_MASK;
}
inline lzw_code unmixed_code(std::uint32_t mixed) {
    return static_cast<lzw_code>((mixed * CODE_UNMIX) & CODE_MASK);
}

// A string's home slot is its prefix's mixed code, doubled, moved by an offset of its last
// byte's own, so that the strings ending in one byte spread over every part of the index.
constexpr std::array<std::uint32_t, 256> byte_offsets() {
    std::array<std::uint32_t, 256> offsets{};
    std::uint32_t x = 0x6A09E667u;
    for (auto& offset : offsets) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        offset = (x >> 7) & INDEX_MASK;
    }
    return offsets;
}
inline constexpr std::array<std::uint32_t, 256> BYTE_OFFSETS = byte_offsets();

// A slot holds 0 when free. Otherwise its low 16 bits are the string's mixed code, and its upper
// 16 bits are its mark: one more than the number of slots it lies past its home, so that no
// mark is 0, and its last byte. The home slot and the last byte give the prefix back.
inline constexpr std::uint32_t DISTANCE_STEP = 0x100;

// The slot a search ended at, and the mark that a string there has or would have. A mark
// beyond 16 bits means the string lies too far from home to be entered.
struct index_probe {
    std::uint32_t slot;
    std::uint32_t mark;
};

inline index_probe home_of(std::uint32_t mixed_prefix, int byte) {
    return {(mixed_prefix << 1) ^ BYTE_OFFSETS[static_cast<std::size_t>(byte)],
            DISTANCE_STEP | static_cast<std::uint32_t>(byte)};
}

inline bool holds(std::uint32_t entry, std::uint32_t mark) {
    return entry >> 16 == mark;
}

// Searches on from a home slot whose entry neither holds the string nor is free. The index is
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
    return p.mark << 16 | mixed_code(code);
}

void clear_index();
// Writes the hash key of every string in the index, (last byte << max_bits) + prefix, to
// keys[code - first_code].
void keys_in_code_order(std::int32_t* keys, lzw_code first_code, int max_bits);

} // namespace lzw
