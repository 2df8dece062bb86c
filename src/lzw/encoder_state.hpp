// Everything an encoder keeps for its streams.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "capacities.hpp"
#include "code_packing.hpp"
#include "lzwcompress.hpp"
#include "stream_format.hpp"
#include "string_index.hpp"
#include "table_memory.hpp"

namespace lzwcompress::detail {

inline constexpr std::int32_t EMPTY_KEY = -1;

// One hash slot: a key and the code assigned to it, side by side so that one memory access
// finds both, in six bytes so that the whole table stays in the processor's cache.
struct hash_entry {
    std::uint8_t bytes[6];
};
static_assert(sizeof(hash_entry) == 6 && alignof(hash_entry) == 1);

inline std::int32_t key_of(const hash_entry& e) {
    std::int32_t key;
    std::memcpy(&key, e.bytes, sizeof key);
    return key;
}
inline lzw_code code_of(const hash_entry& e) {
    std::uint16_t code;
    std::memcpy(&code, e.bytes + 4, sizeof code);
    return code;
}
inline void set_key(hash_entry& e, std::int32_t key) {
    std::memcpy(e.bytes, &key, sizeof key);
}
inline void set_entry(hash_entry& e, std::int32_t key, lzw_code code) {
    const auto narrow = static_cast<std::uint16_t>(code);
    set_key(e, key);
    std::memcpy(e.bytes + 4, &narrow, sizeof narrow);
}

// Compressed bytes wait here for the caller, unless the caller's own output has room enough for
// the loops to write there. Each run of the loops starts with the output it writes into empty
// and takes no more input than that can take the codes of, so no write needs a test.
inline constexpr std::size_t OUTPUT_BYTES = 32 * 1024;

// The tables of a variant (table_memory.hpp). The strings of a table generation are held in the
// hash table or in the string index, one at a time, so the two share their memory: the hash
// table's slots lie behind the bits of the index's slots in use.
template <variant v> struct encoder_tables {
    using caps = capacities<v>;
    static constexpr std::size_t INDEX_BYTES =
        std::max(INDEX_MEMORY_BYTES<v>, BITMAP_BYTES<v> + caps::HASH_CAPACITY * sizeof(hash_entry));

    // The bits of the index's slots in use, then its slots; or the bits, then the hash table.
    alignas(CACHE_LINE) std::uint8_t index[INDEX_BYTES];
    // The last byte of each code's string, for the index.
    alignas(CACHE_LINE) unsigned char suffixes[caps::MAX_CODE_LIMIT];
    // Room to move the strings of a hash table that would fill up into a larger one.
    alignas(CACHE_LINE) std::int32_t spare_keys[caps::HASH_CAPACITY];
    alignas(CACHE_LINE) std::uint16_t spare_codes[caps::HASH_CAPACITY];
    // OUTPUT_BYTES and the spare bytes of a group's move.
    alignas(CACHE_LINE) std::uint8_t output[OUTPUT_BYTES + MAX_GROUP_BYTES];

    hash_entry* entries() { return reinterpret_cast<hash_entry*>(index + BITMAP_BYTES<v>); }
};

struct encoder_state;
struct input_region;
// Extends the string in hand through a region of the input; its code at the region's end.
using region_coder = lzw_code (*)(encoder_state&, input_region&, lzw_code);

enum class encoder_stage : std::uint8_t { header, first_byte, codes, ended, failed };

struct encoder_state {
    // The tables of the variant they were last obtained for (encoder_tables), and the loops of
    // the stream's variant, which its start chooses: below it the variant is a constant.
    table_block memory;
    variant tables_for = variant::codes_16;
    region_coder code_region = nullptr;
    whole_group_packers packers;

    // The stream's settings.
    int max_bits = MAX_CODE_BITS;
    lzw_code max_code_limit = lzw_code{1} << MAX_CODE_BITS;
    std::int32_t hash_size = 0; // moves to the capacity when a small table would fill up
    bool block_mode = true;
    bool header = true;
    byte_count newline_extra = 0; // what a line feed counts beyond one byte
    bool use_index = true;

    // The code writer: the width schedule and the group in hand. The group buffer is cleared
    // at the start of each stream only: a group closed early is sent whole, so its unused
    // bytes carry what the stream's earlier groups left there.
    int code_bits = MIN_CODE_BITS;
    lzw_code code_limit = 0;
    lzw_code next_code = 0;
    bool clear_pending = false;
    byte_count bytes_written = 0;
    group_buffer code_buffer = {};
    int buffer_bits = 0;

    // The counts of the compression ratio and its checks.
    byte_count bytes_in = 0;
    byte_count best_ratio = 0; // fixed point, 8 fraction bits
    byte_count ratio_check_at = 0;

    // The hash table: its first slots' shift, and the slots that hold a string. A search ends
    // only at a free slot, so the table must never fill up.
    int hash_shift = 0;
    std::int32_t hash_slots_in_use = 0;

    // The string index: whether this table generation's strings are found there (then the hash
    // table is neither cleared nor filled), how many it holds, and the shape of this stream's.
    detail::index_shape index_shape = {};
    bool indexed = false;
    std::int32_t indexed_count = 0;
    // Whether a string of this generation has slot 0 of the hash table as its first slot and so
    // holds that slot. The key 0 always starts there; anywhere else a probe can meet it.
    bool slot0_taken = false;
    // The hash of the string in hand where the index's loop left it.
    string_hash carried_hash = 0;

    // Where the stream is: the code of the string in hand, and the output not yet given, in
    // the output buffer of the tables or, while the loops run, in the caller's.
    encoder_stage stage = encoder_stage::failed;
    status failure = status::ok;
    lzw_code prefix = 0;
    std::uint8_t* output_buffer = nullptr;
    std::uint8_t* output = nullptr;
    std::size_t output_fill = 0;
    std::size_t output_sent = 0;
    // The last byte of a piece of input, moved here so that the loop may look one byte past it.
    std::uint8_t staged[2] = {};
};

template <variant v> encoder_tables<v>& tables_of(const encoder_state& s) {
    return s.memory.as<encoder_tables<v>>();
}

} // namespace lzwcompress::detail
