/*
 * Owns the table_storage through which the engines reach their tables. TABLES_ALLOCATED picks
 * where the memory comes from: either the pointers start null and setup_tables fills them from
 * table_alloc, or they start out pointing at the fixed arrays and setup_tables does nothing. Code
 * that uses the slot operations must therefore run after setup_tables.
 */
#include "lzw/tables.hpp"

#include "platform/far_memory.hpp"
#include "platform/process.hpp"
#include "platform/stream.hpp"

namespace lzw {
namespace {

// The small build keeps its tables in the program's zero-initialised data.
constexpr std::int32_t FIXED_HASH_SLOTS = TABLES_ALLOCATED ? 1 : HASH_CAPACITY;
// An array needs at least one element, so the allocating build shrinks the fixed arrays to one
// slot instead of leaving them out.
constexpr std::int32_t FIXED_CODE_SLOTS = TABLES_ALLOCATED ? 1 : CODE_CAPACITY;
string_slots_of<FIXED_HASH_SLOTS, TABLES_ALLOCATED ? 1 : INDEX_SLOTS> fixed_strings;
std::int32_t fixed_hash_table[FIXED_HASH_SLOTS];
std::uint16_t fixed_code_table[FIXED_CODE_SLOTS];
std::int32_t fixed_spare_keys[FIXED_HASH_SLOTS];
std::uint16_t fixed_spare_codes[FIXED_HASH_SLOTS];
constexpr std::int32_t FIXED_HISTORY_BYTES = TABLES_ALLOCATED ? 1 : HISTORY_BYTES;
constexpr std::int32_t FIXED_CODES = TABLES_ALLOCATED ? 1 : MAX_CODE_LIMIT;
unsigned char fixed_history[FIXED_HISTORY_BYTES];
string_place fixed_string_places[FIXED_CODES];

} // namespace

// The initialisers go by position and must follow the field order of table_storage. hash_table and
// spare_keys have the same type, so swapping them would still compile.
table_storage tables =
    TABLES_ALLOCATED ? table_storage{}
                     : table_storage{fixed_strings.entries, fixed_hash_table,   fixed_code_table,
                                     fixed_spare_keys,      fixed_spare_codes,  fixed_strings.index,
                                     fixed_history,         fixed_string_places};

// Both factors are widened before the multiplication, so the product is not limited to 32 bits.
// The result is never null, because end_process does not return.
void* table_alloc(std::int32_t count, std::int32_t element_size) {
    void* block = platform::far_alloc(static_cast<std::size_t>(count) *
                                      static_cast<std::size_t>(element_size));
    if (block == nullptr) {
        platform::print(platform::standard_error, "Not enough memory\n");
        platform::end_process(254);
    }
    return block;
}

// The blocks arrive zero-filled, and a key of 0 is not EMPTY_KEY (-1), so the hash slots do not
// read as empty yet.
void setup_tables() {
    if constexpr (TABLES_ALLOCATED) {
        tables.hash_table = static_cast<std::int32_t*>(table_alloc(HASH_CAPACITY, 4));
        // One block serves both members of the union: writing hash_entries overwrites index_slots
        // and the other way round.
        auto* strings = static_cast<string_slots*>(table_alloc(1, sizeof(string_slots)));
        tables.hash_entries = strings->entries;
        tables.index_slots = strings->index;
        tables.history = static_cast<unsigned char*>(table_alloc(HISTORY_BYTES, 1));
        tables.string_places = static_cast<string_place*>(
            table_alloc(MAX_CODE_LIMIT, static_cast<std::int32_t>(sizeof(string_place))));
        tables.code_table = static_cast<std::uint16_t*>(table_alloc(CODE_CAPACITY, 2));
        tables.spare_keys = static_cast<std::int32_t*>(table_alloc(HASH_CAPACITY, 4));
        tables.spare_codes = static_cast<std::uint16_t*>(table_alloc(HASH_CAPACITY, 2));
    }
}

} // namespace lzw
