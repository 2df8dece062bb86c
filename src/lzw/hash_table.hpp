// The encoder's hash table: hash_size slots of keys and codes, searched by double hashing.
// Slot positions can change the stream here: a stored key 0 met after a search's first slot
// counts as a free slot.
#pragma once

#include <cstdint>

#include "encoder_state.hpp"

namespace lzwcompress::detail {

// What a lookup reads, held in locals: the hot loop's stores could otherwise make the compiler
// read the object's fields again for every byte.
struct lookup_view {
    hash_entry* entries;
    std::int32_t size;
    int shift;
    int max_bits;
};

template <variant v> lookup_view current_view(const encoder_state& s) {
    return {tables_of<v>(s).entries(), s.hash_size, s.hash_shift, s.max_bits};
}

constexpr int shift_for(std::int32_t size) {
    int k = 0;
    for (std::int32_t f = size; f < 65536; f *= 2)
        ++k;
    return 8 - k;
}

// A string's key: its last byte above the code of its prefix.
constexpr std::int32_t pair_key(int max_bits, lzw_code prefix, int byte) {
    return (byte << max_bits) + prefix;
}
inline std::int32_t pair_key(const lookup_view& v, lzw_code prefix, int byte) {
    return pair_key(v.max_bits, prefix, byte);
}
inline lzw_code prefix_of_key(const lookup_view& v, std::int32_t key) {
    return static_cast<lzw_code>(key & ((1 << v.max_bits) - 1));
}
inline int byte_of_key(const lookup_view& v, std::int32_t key) {
    return key >> v.max_bits;
}

// The first slot before it is brought into range.
inline std::int32_t unreduced_first_slot(const lookup_view& v, lzw_code prefix, int byte) {
    return (byte << v.shift) ^ prefix;
}

// The first slot lies beyond the table only for codes past the size class the hash size was
// chosen for; it is then brought into range by subtracting the hash size until it fits.
inline std::int32_t first_slot(const lookup_view& v, lzw_code prefix, int byte) {
    std::int32_t s = unreduced_first_slot(v, prefix, byte);
    if (s >= v.size) s %= v.size;
    return s;
}

// Whether an unreduced first slot s is slot 0 once brought into range, that is,
// whether s is a multiple of the hash size, without a division. Every hash size is odd, so it
// has an inverse modulo 2^32, and the multiples of the size are the numbers that the inverse
// takes to at most (2^32 - 1) / size.
struct slot0_test {
    std::uint32_t inverse;
    std::uint32_t most;
};
constexpr slot0_test slot0_test_for(std::int32_t size) {
    const auto n = static_cast<std::uint32_t>(size);
    std::uint32_t inverse = n; // right in the low three bits for every odd n
    for (int i = 0; i < 4; ++i)
        inverse *= 2 - n * inverse; // each step doubles the bits that are right
    return {inverse, ~std::uint32_t{0} / n};
}
constexpr bool is_slot0(const slot0_test& t, std::int32_t s) {
    return static_cast<std::uint32_t>(s) * t.inverse <= t.most;
}

inline std::int32_t probe_step(const lookup_view& v, std::int32_t first) {
    return first == 0 ? 1 : v.size - first;
}

inline std::int32_t next_probe(const lookup_view& v, std::int32_t s, std::int32_t step) {
    s -= step;
    return s + ((s >> 31) & v.size); // back into the table when it went below slot 0
}

// The slot that holds the key, or else the slot where it is to be entered. A key of 0 met
// after the first slot counts as free.
inline std::int32_t find_slot(const lookup_view& v, std::int32_t key, lzw_code prefix, int byte) {
    std::int32_t s = first_slot(v, prefix, byte);
    std::int32_t stored = key_of(v.entries[s]);
    if (stored == key || stored < 0) return s;
    const std::int32_t step = probe_step(v, s);
    for (;;) {
        s = next_probe(v, s, step);
        stored = key_of(v.entries[s]);
        if (stored == key || stored <= 0) return s;
    }
}

inline std::int32_t slot_of_key(const lookup_view& v, std::int32_t key) {
    return find_slot(v, key, prefix_of_key(v, key), byte_of_key(v, key));
}

void use_hash_size(encoder_state& s, std::int32_t size);
// Sets the first count slots free.
template <variant v> void clear_hash_table(encoder_state& s, std::int32_t count);
// Empties the slots of the hash size in use.
template <variant v> void start_hash_table(encoder_state& s);
// Enters the key at its slot from find_slot, under next_code. A small table that would fill
// up moves to one of the full capacity first.
template <variant v> void enter_string(encoder_state& s, std::int32_t slot, std::int32_t key);
// Enters keys[i] under first_code + i into the empty table, in code order.
template <variant v>
void fill_hash_table(encoder_state& s, const std::int32_t* keys, lzw_code first_code,
                     std::int32_t count);

} // namespace lzwcompress::detail
