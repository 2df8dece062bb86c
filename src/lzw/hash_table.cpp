#include "hash_table.hpp"

namespace lzwcompress::detail {
namespace {

// The hash size was chosen from an input size that proved too small: the strings move to a
// table of the full capacity, and the stream goes on unchanged.
void move_to_larger_table(encoder_state& s) {
    std::int32_t count = 0;
    for (std::int32_t slot = 0; slot < s.hash_size; ++slot) {
        const hash_entry& e = s.tables.entries[slot];
        if (key_of(e) < 0) continue;
        s.tables.spare_keys[count] = key_of(e);
        s.tables.spare_codes[count] = static_cast<std::uint16_t>(code_of(e));
        ++count;
    }
    use_hash_size(s, s.hash_capacity);
    start_hash_table(s);
    const lookup_view v = current_view(s);
    for (std::int32_t i = 0; i < count; ++i) {
        // Only a free slot takes a moved string, so that a stored key 0 is never overwritten.
        const std::int32_t key = s.tables.spare_keys[i];
        std::int32_t slot = first_slot(v, prefix_of_key(s, key), key >> v.max_bits);
        const std::int32_t step = probe_step(v, slot);
        while (key_of(v.entries[slot]) >= 0)
            slot = next_probe(v, slot, step);
        set_entry(v.entries[slot], key, s.tables.spare_codes[i]);
    }
    s.hash_slots_in_use = count;
}

} // namespace

void use_hash_size(encoder_state& s, std::int32_t size) {
    s.hash_size = size;
    s.hash_shift = shift_for(size);
}

void clear_hash_table(encoder_state& s, std::int32_t count) {
    for (std::int32_t slot = 0; slot < count; ++slot)
        set_key(s.tables.entries[slot], EMPTY_KEY);
}

void start_hash_table(encoder_state& s) {
    clear_hash_table(s, s.hash_size);
    s.hash_slots_in_use = 0;
}

void enter_string(encoder_state& s, std::int32_t slot, std::int32_t key) {
    if (key_of(s.tables.entries[slot]) < 0) {
        if (s.hash_slots_in_use + 1 >= s.hash_size && s.hash_size < s.hash_capacity) {
            move_to_larger_table(s);
            slot = slot_of_key(s, current_view(s), key);
        }
        ++s.hash_slots_in_use;
    }
    set_entry(s.tables.entries[slot], key, s.next_code);
    ++s.next_code;
}

void fill_hash_table(encoder_state& s, const std::int32_t* keys, lzw_code first_code,
                     std::int32_t count) {
    const lookup_view v = current_view(s);
    for (std::int32_t i = 0; i < count; ++i)
        set_entry(v.entries[slot_of_key(s, v, keys[i])], keys[i], first_code + i);
    s.hash_slots_in_use = count;
}

} // namespace lzwcompress::detail
