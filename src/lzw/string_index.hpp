// An index of the compressor's strings that is faster to search than the hash table.
//
// Where a string sits in the hash table changes the stream only through a stored key 0 that a
// probe meets after its first slot, which counts as a free slot. Until that can happen in a
// table generation, the stream depends on the set of strings alone, and the compressor finds
// them here instead: a table at least twice as large as the string table, so at most half
// full, in which nearly every search ends at the first slot it reads. When the hash table's own
// slot positions start to matter, the table is rebuilt from this index in the order the strings
// were entered, which puts every string in the slot it would have had all along.
#pragma once

#include <array>
#include <cstdint>

#include "lzw/build_config.hpp"

namespace lzw {

// The index's memory holds eight slots for each code the build has, up to 2^17 slots (512 KiB),
// which is two for each 16-bit code. A stream uses a part of it, eight slots for each of its own
// codes where the memory allows: the slack keeps the searches nearly free of collisions, and
// a stream of narrow codes, whose table generations cover only a few kilobytes of input each,
// has fewer slots to clear at every reset and to keep in the caches.
inline constexpr int INDEX_BITS = BUILD_BITS + 3 < 17 ? BUILD_BITS + 3 : 17;
inline constexpr std::uint32_t INDEX_SLOTS = std::uint32_t{1} << INDEX_BITS;
static_assert(INDEX_SLOTS >= 2 * MAX_CODE_LIMIT, "the index must stay at most half full");
// Slots hold mixed codes of 16 bits, two slots for each.
inline constexpr int MIXED_BITS = INDEX_BITS - 1;
static_assert(MIXED_BITS <= 16);

// The index of a stream: codes are mixed into mixed_bits bits, two more than the stream's codes
// have where the build allows, and there are two slots for each mixed code.
struct index_shape {
    std::uint32_t mixed_mask; // 2^mixed_bits - 1
    std::uint32_t slot_mask;  // 2^(mixed_bits + 1) - 1
};

constexpr index_shape shape_for(int max_bits) {
    const int mixed_bits = max_bits + 2 < MIXED_BITS ? max_bits + 2 : MIXED_BITS;
    return {(std::uint32_t{1} << mixed_bits) - 1, (std::uint32_t{2} << mixed_bits) - 1};
}

// The index holds codes mixed by a multiplication by an odd number modulo 2^mixed_bits, which
// codes no wider than that get back from: the strings of neighbouring codes spread over the
// whole index, and the search for the next byte's string needs no arithmetic on the code it has
// just found. The mixing is undone where a code goes out.
inline constexpr std::uint32_t MIXED_MASK = (std::uint32_t{1} << MIXED_BITS) - 1;
inline constexpr std::uint32_t CODE_MIX = 0x9E3779B1u & MIXED_MASK;
static_assert(CODE_MIX % 2 == 1, "an odd multiplier is invertible");

constexpr std::uint32_t inverse_of(std::uint32_t odd) {
    std::uint32_t x = odd; // right in the lowest 3 bits; each step doubles the bits that are
    for (int i = 0; i < 5; ++i)
        x *= 2 - odd * x;
    return x;
}
// An inverse modulo 2^MIXED_BITS is one modulo every smaller power of two too.
inline constexpr std::uint32_t CODE_UNMIX = inverse_of(CODE_MIX) & MIXED_MASK;
static_assert(((CODE_MIX * CODE_UNMIX) & MIXED_MASK) == 1);

inline std::uint32_t mixed_code(lzw_code code, const index_shape& shape) {
    return (static_cast<std::uint32_t>(code) * CODE_MIX) & shape.mixed_mask;
}
inline lzw_code unmixed_code(std::uint32_t mixed, const index_shape& shape) {
    return static_cast<lzw_code>((mixed * CODE_UNMIX) & shape.mixed_mask);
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
        offset = (x >> 7) & (INDEX_SLOTS - 1);
    }
    return offsets;
}
inline constexpr std::array<std::uint32_t, 256> BYTE_OFFSETS = byte_offsets();

// The index of the stream in hand, as start_index laid it out: its shape, and BYTE_OFFSETS
// within its slots.
struct index_record {
    index_shape shape = shape_for(BUILD_BITS);
    std::array<std::uint32_t, 256> home_offsets = BYTE_OFFSETS;
};
extern index_record current_index;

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
    return {(mixed_prefix << 1) ^ current_index.home_offsets[static_cast<std::size_t>(byte)],
            DISTANCE_STEP | static_cast<std::uint32_t>(byte)};
}

inline bool holds(std::uint32_t entry, std::uint32_t mark) {
    return entry >> 16 == mark;
}

// Searches on from a home slot whose entry neither holds the string nor is free. The index is
// never more than half full, so a free slot ends every search.
inline index_probe probe_index(const std::uint32_t* slots, index_probe p,
                               const index_shape& shape) {
    for (;;) {
        p.slot = (p.slot + 1) & shape.slot_mask;
        p.mark += DISTANCE_STEP;
        const std::uint32_t entry = slots[p.slot];
        if (holds(entry, p.mark) || entry == 0) return p;
    }
}

inline bool fits_index(const index_probe& p) {
    return p.mark <= 0xFFFF;
}

inline std::uint32_t index_entry(const index_probe& p, lzw_code code, const index_shape& shape) {
    return p.mark << 16 | mixed_code(code, shape);
}

// Empties the slots of the shape and makes it the current index's.
void start_index(const index_shape& shape);
// Writes the hash key of every string in the current index, (last byte << max_bits) + prefix,
// to keys[code - first_code].
void keys_in_code_order(std::int32_t* keys, lzw_code first_code, int max_bits);

} // namespace lzw
