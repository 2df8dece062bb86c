// The code tables and the slot operations through which the engines reach them.
//
// The compressor keeps its strings in hash_entries or in the string index that shares their
// memory. The decompressor keeps each code's prefix in code_table and reads hash_table's memory
// as bytes: the suffix of code c at byte c, and its decoding stack from byte 2^BITS on. The
// compressor's string index keeps the suffixes of its codes there too.
#pragma once

#include <cstdint>

#include "lzw/build_config.hpp"
#include "lzw/string_index.hpp"

namespace lzw {

inline constexpr std::int32_t EMPTY_KEY = -1;

// One compressor slot: a key and the code assigned to it, side by side so that one memory
// access finds both, and packed so that the whole table stays in the processor's cache.
struct [[gnu::packed]] hash_entry {
    std::int32_t key;
    std::uint16_t code;
};
static_assert(sizeof(hash_entry) == 6);

// The compressor's strings are held in one of two forms, the hash table or the string index;
// a table generation uses one at a time, so the two share their memory.
template <std::int32_t hash_slots, std::uint32_t index_slots> union string_slots_of {
    hash_entry entries[hash_slots];
    index_slot index[index_slots];
};
using string_slots = string_slots_of<HASH_CAPACITY, INDEX_SLOTS>;

// Where the decompressor last restored a code's string, counted in restored bytes modulo 2^32,
// and how long it is; a length of 0 when unknown. Side by side, so that one memory access finds
// both.
struct [[gnu::packed]] string_place {
    std::uint32_t start;
    std::uint16_t length;
};
static_assert(sizeof(string_place) == 6);

struct table_storage {
    hash_entry* hash_entries = nullptr;  // HASH_CAPACITY slots in string_slots
    std::int32_t* hash_table = nullptr;  // HASH_CAPACITY keys
    std::uint16_t* code_table = nullptr; // CODE_CAPACITY codes
    // Room to move the strings of a hash table that would fill up into a larger one.
    std::int32_t* spare_keys = nullptr;
    std::uint16_t* spare_codes = nullptr;
    index_slot* index_slots = nullptr; // INDEX_SLOTS entries in the same string_slots
    // The decompressor's restored bytes, and for each code where its string last came out.
    unsigned char* history = nullptr;      // HISTORY_BYTES
    string_place* string_places = nullptr; // MAX_CODE_LIMIT
};

extern table_storage tables;

// Obtains the storage once, before anything else runs; ends the process with status 254 when
// memory is short. The small build's tables are fixed arrays and need nothing here.
void setup_tables();
void* table_alloc(std::int32_t count, std::int32_t element_size);

inline std::int32_t hash_key_at(hash_slot s) {
    return tables.hash_entries[s].key;
}
inline void set_hash_key(hash_slot s, std::int32_t key) {
    tables.hash_entries[s].key = key;
}
inline lzw_code slot_code_at(hash_slot s) {
    return static_cast<lzw_code>(tables.hash_entries[s].code);
}
inline void set_slot_code(hash_slot s, lzw_code code) {
    tables.hash_entries[s].code = static_cast<std::uint16_t>(code);
}
inline lzw_code code_at(std::int32_t s) {
    return static_cast<lzw_code>(tables.code_table[s]);
}
inline void set_code_at(std::int32_t s, lzw_code code) {
    tables.code_table[s] = static_cast<std::uint16_t>(code);
}

inline unsigned char* hash_bytes() {
    return reinterpret_cast<unsigned char*>(tables.hash_table);
}
inline unsigned char suffix_at(lzw_code c) {
    return hash_bytes()[c];
}
inline void set_suffix_at(lzw_code c, unsigned char byte) {
    hash_bytes()[c] = byte;
}
inline unsigned char* expand_stack() {
    return hash_bytes() + STACK_BOTTOM;
}

} // namespace lzw
