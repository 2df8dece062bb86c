// An index of the encoder's strings that is faster to search than the hash table.
//
// Where a string sits in the hash table changes the stream only through a stored key 0 that a
// probe meets after its first slot, which counts as a free slot. Until that can happen in a
// table generation, the stream depends on the set of strings alone, and the encoder finds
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
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "capacities.hpp"

namespace lzwcompress::detail {

// The index's memory holds eight slots for each code the variant has: 2^19 slots (2 MiB) for
// 16-bit codes. A stream uses eight slots for each of its own codes: the slack keeps the searches
// nearly free of collisions, and a stream of narrow codes, whose table generations cover only a
// few kilobytes of input each, keeps fewer slots in the caches. The 2 MiB for 16-bit codes
// outgrow the second-level cache, but the reads along a string overlap, and a search that goes
// past its home slot costs more.
inline constexpr int SLOTS_PER_CODE_BITS = 3;
template <variant v> struct index_capacity {
    static constexpr int BITS = capacities<v>::BITS + SLOTS_PER_CODE_BITS;
    static constexpr std::uint32_t SLOTS = std::uint32_t{1} << BITS;
    static_assert(SLOTS >= 2 * capacities<v>::MAX_CODE_LIMIT, "the index must stay half free");
    static constexpr std::uint32_t BITMAP_WORDS = SLOTS / 64;
};

using string_hash = std::uint64_t;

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

// The hashes of two strings of one prefix differ before the multiplication by some d with
// 0 < |d| < 256, so their products differ by d times the multiplier, and no such multiple lies
// near a multiple of 2^64. Where the home slots are the top `bits` bits of the hash, the homes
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

// The index of a stream: 2^slot_bits slots, a string's home slot the top slot_bits bits of its
// hash. Strings that would lie farther than max_distance from home are not entered, and the
// hash table takes over; a search looks no farther either. So a slot that a search reads and
// that holds the prefix holds a string whose home lies within max_distance of the home searched,
// and by the gap above that string is the one sought: the prefix alone tells, and the string's
// last byte is never read.
struct index_shape {
    std::uint32_t slot_mask; // 2^slot_bits - 1
    int shift;               // 64 - slot_bits
    std::uint32_t max_distance;
};

// Where the gap allows more, a string still lies at most this far from home, which keeps every
// search short; past it the hash table takes over.
inline constexpr std::uint32_t FARTHEST_FROM_HOME = 254;

constexpr index_shape shape_for(int max_bits) {
    const int slot_bits = max_bits + SLOTS_PER_CODE_BITS;
    const std::uint32_t gap = least_home_gap(slot_bits);
    return {(std::uint32_t{1} << slot_bits) - 1, 64 - slot_bits,
            std::min(FARTHEST_FROM_HOME, gap - 1)};
}
static_assert(shape_for(9).max_distance > 0, "every width must let a string lie past its home");

// A slot in use holds the string's code and its prefix's code, read field by field: the prefix
// is compared where it lies, and the code is read only on a hit.
//
// Which slots are in use is kept apart, one bit for each: at most 64 KiB, which stays in the
// first- and second-level caches where the index itself does not. A string that is not there is
// nearly always told by its home slot's bit alone, and a table reset clears only the bits.
//
// The bits lie just before the slots, so that the loops reach both from one pointer to the
// index's memory and keep a register free.
struct index_slot {
    std::uint16_t code;
    std::uint16_t prefix;
};
static_assert(sizeof(index_slot) == 4);

template <variant v> inline constexpr std::size_t BITMAP_BYTES = index_capacity<v>::SLOTS / 8;
template <variant v>
inline constexpr std::size_t INDEX_MEMORY_BYTES = BITMAP_BYTES<v> +
                                                  index_capacity<v>::SLOTS * sizeof(index_slot);

inline bool in_use(const std::uint8_t* index, std::uint32_t slot) {
    std::uint64_t word;
    std::memcpy(&word, index + (slot >> 6) * sizeof word, sizeof word);
    return (word >> (slot & 63)) & 1;
}
inline void set_in_use(std::uint8_t* index, std::uint32_t slot) {
    std::uint8_t* const at = index + (slot >> 6) * sizeof(std::uint64_t);
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    word |= std::uint64_t{1} << (slot & 63);
    std::memcpy(at, &word, sizeof word);
}

template <variant v> const std::uint8_t* slot_at(const std::uint8_t* index, std::uint32_t slot) {
    return index + BITMAP_BYTES<v> + slot * sizeof(index_slot);
}
template <variant v> lzw_code prefix_at(const std::uint8_t* index, std::uint32_t slot) {
    std::uint16_t prefix;
    std::memcpy(&prefix, slot_at<v>(index, slot) + offsetof(index_slot, prefix), sizeof prefix);
    return prefix;
}
template <variant v> lzw_code code_at(const std::uint8_t* index, std::uint32_t slot) {
    std::uint16_t code;
    std::memcpy(&code, slot_at<v>(index, slot) + offsetof(index_slot, code), sizeof code);
    return code;
}
template <variant v>
void put_entry(std::uint8_t* index, std::uint32_t slot, lzw_code prefix, lzw_code code) {
    const index_slot entry{static_cast<std::uint16_t>(code), static_cast<std::uint16_t>(prefix)};
    std::memcpy(index + BITMAP_BYTES<v> + slot * sizeof(index_slot), &entry, sizeof entry);
}

struct index_probe {
    std::uint32_t slot;
    std::uint32_t distance; // from the home slot
};

inline index_probe home_of(string_hash h, const index_shape& shape) {
    return {static_cast<std::uint32_t>(h >> shape.shift), 0};
}

// Searches on from a home slot in use that does not hold the string, up to max_distance slots.
// The index is never more than half full, so a free slot ends nearly every search; one that
// meets neither ends counted one slot farther, as a string that does not fit.
struct index_search {
    index_probe probe;
    bool found;
};
template <variant v>
inline index_search probe_index(const std::uint8_t* index, index_probe p, lzw_code prefix,
                                const index_shape& shape) {
    while (p.distance < shape.max_distance) {
        p.slot = (p.slot + 1) & shape.slot_mask;
        ++p.distance;
        if (!in_use(index, p.slot)) return {p, false};
        if (prefix_at<v>(index, p.slot) == prefix) return {p, true};
    }
    ++p.distance;
    return {p, false};
}

inline bool fits_index(const index_probe& p, const index_shape& shape) {
    return p.distance <= shape.max_distance;
}

// Frees every slot of the shape.
inline void clear_index(std::uint8_t* index, const index_shape& shape) {
    std::memset(index, 0, (shape.slot_mask + 1) / 8);
}

// Calls visit(code, prefix) for every string in the index.
template <variant v, typename visitor>
void for_each_string(const std::uint8_t* index, const index_shape& shape, visitor visit) {
    for (std::uint32_t slot = 0; slot <= shape.slot_mask; ++slot)
        if (in_use(index, slot)) visit(code_at<v>(index, slot), prefix_at<v>(index, slot));
}

} // namespace lzwcompress::detail
