// An index of the compressor's strings that is faster to search than the hash table.
//
// Where a string sits in the hash table changes the stream only through a stored key 0 that a
// probe meets after its first slot, which counts as a free slot. Until that can happen in a
// table generation, the stream depends on the set of strings alone, and the compressor finds
// them here instead: a table at least twice as large as the string table, so at most half
// full, in which nearly every search ends at the first slot it reads. When the hash table's own
// slot positions start to matter, the table is rebuilt from this index in the order the strings
// were entered, which puts every string in the slot it would have had all along.
//
// A string's home slot follows from a hash of its bytes, not from its prefix's code: the slot
// of the next byte's string is known before the search for this one has ended, so the reads
// along a string overlap in the processor instead of each waiting for the one before.
#pragma once

#include <algorithm>
#include <cstdint>

#include "lzw/build_config.hpp"

namespace lzw {

// The index's memory holds eight slots for each code the build has, up to 2^18 slots (1 MiB),
// which is four for each 16-bit code. A stream uses a part of it, eight slots for each of its
// own codes where the memory allows: the slack keeps the searches nearly free of collisions, and
// a stream of narrow codes, whose table generations cover only a few kilobytes of input each,
// keeps fewer slots in the caches. The 1 MiB for 16-bit codes outgrows the second-level cache,
// but the reads along a string overlap, and a search that goes past its home slot costs more.
inline constexpr int INDEX_BITS = BUILD_BITS + 3 < 18 ? BUILD_BITS + 3 : 18;
inline constexpr std::uint32_t INDEX_SLOTS = std::uint32_t{1} << INDEX_BITS;
static_assert(INDEX_SLOTS >= 2 * MAX_CODE_LIMIT, "the index must stay at most half full");

using string_hash = std::uint64_t;

// The index of a stream: 2^slot_bits slots. A string's home slot is the top INDEX_BITS bits of
// its hash, cut to the low slot_bits of them: a shift by a constant, which is quicker than one
// by a variable.
struct index_shape {
    std::uint32_t slot_mask; // 2^slot_bits - 1
};

constexpr index_shape shape_for(int max_bits) {
    const int slot_bits = max_bits + 3 < INDEX_BITS ? max_bits + 3 : INDEX_BITS;
    return {(std::uint32_t{1} << slot_bits) - 1};
}

// A one-byte string's hash keeps the low 8 bits clear for the next byte, so that every
// two-byte string has a product of its own.
constexpr string_hash root_hash(int byte) {
    return (static_cast<string_hash>(byte) + 1) << 8;
}
// A step of a multiplicative hash: the top bits of the product depend on every byte so far.
inline constexpr string_hash HASH_MULTIPLIER = 0x9E3779B97F4A7C15u;
constexpr string_hash extended_hash(string_hash h, int byte) {
    return (h ^ static_cast<string_hash>(byte)) * HASH_MULTIPLIER;
}

// A slot in use holds the string's code and its prefix's code. A slot that holds the prefix holds
// the string itself when the code's last byte, kept for each code in the suffix table, is the byte;
// in the full index (below) the prefix alone tells.
//
// Which slots are in use is kept apart, one bit for each: at most 32 KiB, which stays in the
// first- and second-level caches where the index itself does not. A string that is not there is
// nearly always told by its home slot's bit alone, and a table reset clears only the bits.
struct index_probe {
    std::uint32_t slot;
    std::uint32_t distance; // from the home slot
};

// The hashes of two strings of one prefix differ before the multiplication by some d with
// 0 < |d| < 256, so their products differ by d times the multiplier, and no such multiple lies
// near a multiple of 2^64. Where the home slots take all `bits` top bits of the hash, the homes
// of two strings of one prefix are therefore at least this many slots apart, either way round
// (one less than the gap in the products, for the carry from the bits below).
constexpr std::uint32_t least_home_gap(int bits) {
    std::uint64_t least = ~std::uint64_t{0};
    for (std::uint64_t d = 1; d < 256; ++d) {
        const std::uint64_t product = d * HASH_MULTIPLIER;
        least = std::min(least, std::min(product, 0 - product));
    }
    return static_cast<std::uint32_t>(least >> (64 - bits)) - 1;
}

// Strings that would lie farther from home are not entered: the hash table takes over. A
// search along the full index looks no farther either, so a slot it reads that holds the
// prefix holds a string whose home is within MAX_DISTANCE of the home searched: by the gap
// above, the string sought. Its suffix need not be read.
inline constexpr std::uint32_t MAX_DISTANCE = std::min(254u, least_home_gap(INDEX_BITS) - 1);
static_assert(MAX_DISTANCE > 0 && MAX_DISTANCE < least_home_gap(INDEX_BITS));

extern std::uint64_t slots_in_use[INDEX_SLOTS / 64];

inline bool in_use(std::uint32_t slot) {
    return (slots_in_use[slot >> 6] >> (slot & 63)) & 1;
}
inline void set_in_use(std::uint32_t slot) {
    slots_in_use[slot >> 6] |= std::uint64_t{1} << (slot & 63);
}

// Read field by field: the prefix is compared where it lies, and the code is read only on a hit.
struct index_slot {
    std::uint16_t code;
    std::uint16_t prefix;
};
static_assert(sizeof(index_slot) == 4);

inline index_slot index_entry(lzw_code prefix, lzw_code code) {
    return {static_cast<std::uint16_t>(code), static_cast<std::uint16_t>(prefix)};
}

// The full index uses every slot the memory has: its homes take all INDEX_BITS top bits of the
// hash, so the gap above holds in it.
inline bool is_full(const index_shape& shape) {
    return shape.slot_mask == INDEX_SLOTS - 1;
}

// In the full index the mask keeps every bit, and a search of it that knows so needs none.
template <bool full = false> inline index_probe home_of(string_hash h, const index_shape& shape) {
    const auto top = static_cast<std::uint32_t>(h >> (64 - INDEX_BITS));
    return {full ? top : top & shape.slot_mask, 0};
}

// Whether the entry of a slot in use that a search reads holds the string of the prefix and
// the byte. The prefix is known once the slot is read, and nearly always tells: tested first and
// on its own, a string's end is found without waiting for the read of the suffix.
template <bool full>
inline bool holds(const index_slot& entry, lzw_code prefix, int byte,
                  const unsigned char* suffixes) {
    if (entry.prefix != prefix) return false;
    return full || suffixes[entry.code] == byte;
}

// Searches on from a home slot in use that does not hold the string, up to MAX_DISTANCE slots.
// The index is never more than half full, so a free slot ends nearly every search; one that
// meets neither ends counted one slot farther, as a string that does not fit.
struct index_search {
    index_probe probe;
    bool found;
};
template <bool full>
inline index_search probe_index(const index_slot* slots, const unsigned char* suffixes,
                                index_probe p, lzw_code prefix, int byte,
                                const index_shape& shape) {
    while (p.distance < MAX_DISTANCE) {
        p.slot = (p.slot + 1) & (full ? INDEX_SLOTS - 1 : shape.slot_mask);
        ++p.distance;
        if (!in_use(p.slot)) return {p, false};
        if (holds<full>(slots[p.slot], prefix, byte, suffixes)) return {p, true};
    }
    ++p.distance;
    return {p, false};
}

inline bool fits_index(const index_probe& p) {
    return p.distance <= MAX_DISTANCE;
}

// The index of the stream in hand, as start_index laid it out.
extern index_shape current_index;

// Frees the slots of the shape and makes it the current index's.
void start_index(const index_shape& shape);
// Writes the hash key of every string in the current index, (last byte << max_bits) + prefix,
// to keys[code - first_code].
void keys_in_code_order(std::int32_t* keys, lzw_code first_code, int max_bits);

} // namespace lzw
