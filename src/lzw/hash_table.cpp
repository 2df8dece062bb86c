/*
 * Keeps the encoder's table from string keys to codes: it is emptied, filled one string at a time
 * or in bulk, and moved to full capacity when a small one runs out of room. A negative key marks a
 * free slot. The hash size must be set before the table is started, since starting clears just
 * that many slots.
 */
#include "hash_table.hpp"

namespace lzwcompress::detail {
namespace {

// The hash size was chosen from an input size that proved too small: the strings move to a
// table of the full capacity, and the stream goes on unchanged.
template <variant v> void move_to_larger_table(encoder_state& s) {
    encoder_tables<v>& t = tables_of<v>(s);
    const hash_entry* const entries = t.entries();
    std::int32_t count = 0;
    for (std::int32_t slot = 0; slot < s.hash_size; ++slot) {
        const hash_entry& e = entries[slot];
        if (key_of(e) < 0) continue;
        // Set aside before the restart below, which wipes the keys.
        t.spare_keys[count] = key_of(e);
        t.spare_codes[count] = static_cast<std::uint16_t>(code_of(e));
        ++count;
    }
    use_hash_size(s, capacities<v>::HASH_CAPACITY);
    start_hash_table<v>(s);
    // Taken only after the restart, because a view copies the size and shift.
    const lookup_view view = current_view<v>(s);
    for (std::int32_t i = 0; i < count; ++i) {
        // Only a free slot takes a moved string, so that a stored key 0 is never overwritten.
        const std::int32_t key = t.spare_keys[i];
        std::int32_t slot = first_slot(view, prefix_of_key(view, key), byte_of_key(view, key));
        // In a table of 5003 slots, first slot 10 gives step 4993, so the search goes on to 20,
        // then 30.
        const std::int32_t step = probe_step(view, slot);
        while (key_of(view.entries[slot]) >= 0)
            slot = next_probe(view, slot, step);
        set_entry(view.entries[slot], key, t.spare_codes[i]);
    }
    s.hash_slots_in_use = count;
}

} // namespace

void use_hash_size(encoder_state& s, std::int32_t size) {
    s.hash_size = size;
    // The shift depends on the size and must change with it: 5003 gives 4.
    s.hash_shift = shift_for(size);
}

template <variant v> void clear_hash_table(encoder_state& s, std::int32_t count) {
    hash_entry* const entries = tables_of<v>(s).entries();
    for (std::int32_t slot = 0; slot < count; ++slot)
        set_key(entries[slot], EMPTY_KEY);
}

template <variant v> void start_hash_table(encoder_state& s) {
    clear_hash_table<v>(s, s.hash_size);
    s.hash_slots_in_use = 0;
}

template <variant v> void enter_string(encoder_state& s, std::int32_t slot, std::int32_t key) {
    hash_entry* const entries = tables_of<v>(s).entries();
    // An occupied slot from a failed search holds a key 0 that counted as free; it is overwritten
    // and the count stays.
    if (key_of(entries[slot]) < 0) {
        // One slot stays free to end searches: a table of 5003 moves when a string arrives with
        // 5002 in use.
        if (s.hash_slots_in_use + 1 >= s.hash_size && s.hash_size < capacities<v>::HASH_CAPACITY) {
            move_to_larger_table<v>(s);
            // The caller's slot was worked out for the old size.
            slot = slot_of_key(current_view<v>(s), key);
        }
        ++s.hash_slots_in_use;
    }
    set_entry(entries[slot], key, s.next_code);
    ++s.next_code;
}

template <variant v>
void fill_hash_table(encoder_state& s, const std::int32_t* keys, lzw_code first_code,
                     std::int32_t count) {
    const lookup_view view = current_view<v>(s);
    for (std::int32_t i = 0; i < count; ++i)
        set_entry(view.entries[slot_of_key(view, keys[i])], keys[i], first_code + i);
    // Nothing moves to a larger table here, so the hash size must exceed count.
    s.hash_slots_in_use = count;
}

template void clear_hash_table<variant::codes_16>(encoder_state&, std::int32_t);
template void clear_hash_table<variant::codes_12>(encoder_state&, std::int32_t);
template void start_hash_table<variant::codes_16>(encoder_state&);
template void start_hash_table<variant::codes_12>(encoder_state&);
template void enter_string<variant::codes_16>(encoder_state&, std::int32_t, std::int32_t);
template void enter_string<variant::codes_12>(encoder_state&, std::int32_t, std::int32_t);
template void fill_hash_table<variant::codes_16>(encoder_state&, const std::int32_t*, lzw_code,
                                                 std::int32_t);
template void fill_hash_table<variant::codes_12>(encoder_state&, const std::int32_t*, lzw_code,
                                                 std::int32_t);

} // namespace lzwcompress::detail
