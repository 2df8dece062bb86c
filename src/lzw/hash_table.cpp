#include "lzw/hash_table.hpp"

#include "lzw/engine_state.hpp"

namespace lzw {

hash_table_record hash_state;

namespace {

using front_end::run_settings;

// The hash size was chosen from an input size that proved too small: the strings move to a
// table of the full capacity, and the stream goes on unchanged.
void move_to_larger_table() {
    std::int32_t count = 0;
    for (hash_slot s = 0; s < run_settings.hash_size; ++s) {
        if (hash_key_at(s) < 0) continue;
        tables.spare_keys[count] = hash_key_at(s);
        tables.spare_codes[count] = static_cast<std::uint16_t>(slot_code_at(s));
        ++count;
    }
    use_hash_size(HASH_CAPACITY);
    start_hash_table();
    const lookup_view v = current_view();
    for (std::int32_t i = 0; i < count; ++i) {
        // Only a free slot takes a moved string, so that a stored key 0 is never overwritten.
        const std::int32_t key = tables.spare_keys[i];
        std::int32_t s = first_slot(v, prefix_of_key(key), key >> v.max_bits);
        const std::int32_t step = probe_step(v, s);
        while (v.entries[s].key >= 0)
            s = next_probe(v, s, step);
        v.entries[s] = {key, tables.spare_codes[i]};
    }
    hash_state.slots_in_use = count;
}

} // namespace

void use_hash_size(hash_slot size) {
    run_settings.hash_size = size;
    hash_state.shift = shift_for(size);
}

void clear_hash_table(hash_slot count) {
    for (hash_slot s = 0; s < count; ++s)
        tables.hash_entries[s].key = EMPTY_KEY;
}

void start_hash_table() {
    clear_hash_table(run_settings.hash_size);
    hash_state.slots_in_use = 0;
}

void enter_string(hash_slot s, std::int32_t key) {
    auto& h = hash_state;
    if (hash_key_at(s) < 0) {
        if (h.slots_in_use + 1 >= run_settings.hash_size &&
            run_settings.hash_size < HASH_CAPACITY) {
            move_to_larger_table();
            s = slot_of_key(current_view(), key);
        }
        ++h.slots_in_use;
    }
    set_slot_code(s, engine_state.next_code);
    engine_state.next_code = static_cast<lzw_code>(engine_state.next_code + 1);
    set_hash_key(s, key);
}

void fill_hash_table(const std::int32_t* keys, lzw_code first_code, std::int32_t count) {
    const lookup_view v = current_view();
    for (std::int32_t i = 0; i < count; ++i)
        tables.hash_entries[slot_of_key(v, keys[i])] = {keys[i],
                                                        static_cast<std::uint16_t>(first_code + i)};
    hash_state.slots_in_use = count;
}

} // namespace lzw
