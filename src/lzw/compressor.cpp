#include "lzw/compressor.hpp"

#include <algorithm>
#include <limits>

#include "front_end/abnormal_end.hpp"
#include "front_end/run_settings.hpp"
#include "lzw/code_io.hpp"
#include "lzw/engine_state.hpp"
#include "lzw/stream_format.hpp"
#include "lzw/string_index.hpp"
#include "lzw/tables.hpp"

namespace lzw {

compressor_state_record compressor_state;

namespace {

using front_end::run_settings;

int hash_shift = 0;
// Slots of the table in use that hold a string: the probe loop ends only at a free slot, so
// the table must never fill up.
std::int32_t slots_in_use = 0;
// Whether this table generation's strings are found through the string index; while they are,
// the hash table is neither cleared nor filled.
bool indexed = false;
std::int32_t indexed_count = 0;
// Whether a string of this generation has slot 0 of the hash table as its first slot and so
// holds that slot. The key 0 always starts at slot 0; anywhere else a probe can meet it.
bool slot0_taken = false;

int shift_for(hash_slot size) {
    int k = 0;
    for (std::int32_t f = size; f < 65536; f *= 2)
        ++k;
    return 8 - k;
}

// What the per-byte lookup reads, held in locals: the hot loop's stores could otherwise make
// the compiler read the process-wide records again for every byte.
struct lookup_view {
    hash_entry* entries;
    std::int32_t size;
    int shift;
    int max_bits;
};

lookup_view current_view() {
    return {tables.hash_entries, run_settings.hash_size, hash_shift, run_settings.max_bits};
}

std::int32_t pair_key(const lookup_view& v, lzw_code prefix, int byte) {
    return (byte << v.max_bits) + prefix;
}

// The first slot lies beyond the table only for codes past the size class the hash size was
// chosen for; it is then brought into range by subtracting the hash size until it fits.
std::int32_t first_slot(const lookup_view& v, lzw_code prefix, int byte) {
    std::int32_t s = (byte << v.shift) ^ prefix;
    if (s >= v.size) s %= v.size;
    return s;
}

std::int32_t probe_step(const lookup_view& v, std::int32_t first) {
    return first == 0 ? 1 : v.size - first;
}

std::int32_t next_probe(const lookup_view& v, std::int32_t s, std::int32_t step) {
    s -= step;
    return s + ((s >> 31) & v.size); // back into the table when it went below slot 0
}

// The slot that holds the key, or else the slot where it is to be entered. A key of 0 met
// after the first slot counts as free.
hash_slot find_slot(const lookup_view& v, std::int32_t key, lzw_code prefix, int byte) {
    std::int32_t s = first_slot(v, prefix, byte);
    std::int32_t stored = v.entries[s].key;
    if (stored == key || stored < 0) return static_cast<hash_slot>(s);
    const std::int32_t step = probe_step(v, s);
    for (;;) {
        s = next_probe(v, s, step);
        stored = v.entries[s].key;
        if (stored == key || stored <= 0) return static_cast<hash_slot>(s);
    }
}

lzw_code prefix_of_key(std::int32_t key) {
    return static_cast<lzw_code>(key & (run_settings.max_code_limit - 1));
}

hash_slot slot_of_key(const lookup_view& v, std::int32_t key) {
    return find_slot(v, key, prefix_of_key(key), key >> v.max_bits);
}

void use_hash_size(hash_slot size) {
    run_settings.hash_size = size;
    hash_shift = shift_for(size);
}

void start_hash_table() {
    clear_hash_table(run_settings.hash_size);
    slots_in_use = 0;
}

// At the start of a stream and at every table reset.
void start_generation() {
    indexed = string_index_enabled;
    indexed_count = 0;
    slot0_taken = false;
    if (indexed)
        clear_index();
    else
        start_hash_table();
}

// From here on the slots of the hash table decide. Entered in code order, the strings of the
// index take the slots they would have taken had they been entered there from the start.
void leave_index() {
    const auto first = static_cast<lzw_code>(engine_state.next_code - indexed_count);
    keys_in_code_order(tables.spare_keys, first);
    start_hash_table();
    const lookup_view v = current_view();
    for (std::int32_t i = 0; i < indexed_count; ++i) {
        const std::int32_t key = tables.spare_keys[i];
        tables.hash_entries[slot_of_key(v, key)] = {key, static_cast<std::uint16_t>(first + i)};
    }
    slots_in_use = indexed_count;
    indexed = false;
}

// Whether the string can go into the index with the stream still independent of slot
// positions: it must lie near its home in the index, must not make a small hash table
// overflow, and must not put the key 0 anywhere but slot 0.
bool index_takes(const index_probe& p, std::int32_t key) {
    if (!fits_index(p)) return false;
    if (indexed_count + 1 >= run_settings.hash_size && run_settings.hash_size < HASH_CAPACITY)
        return false;
    const lookup_view v = current_view();
    if (first_slot(v, prefix_of_key(key), key >> v.max_bits) != 0) return true;
    if (key == 0 && slot0_taken) return false;
    slot0_taken = true;
    return true;
}

// The hash size was chosen from an input size that proved too small: the strings move to a
// table of the full capacity, and the stream goes on unchanged.
void move_to_larger_table() {
    std::int32_t count = 0;
    for (hash_slot s = 0; s < run_settings.hash_size; ++s) {
        if (hash_key_at(s) < 0) continue;
        tables.spare_keys[count] = hash_key_at(s);
        tables.spare_codes[count] = static_cast<std::uint16_t>(tables.hash_entries[s].code);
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
    slots_in_use = count;
}

void enter_string(hash_slot s, std::int32_t key) {
    if (hash_key_at(s) < 0) {
        if (slots_in_use + 1 >= run_settings.hash_size && run_settings.hash_size < HASH_CAPACITY) {
            move_to_larger_table();
            s = slot_of_key(current_view(), key);
        }
        ++slots_in_use;
    }
    set_slot_code(s, engine_state.next_code);
    engine_state.next_code = static_cast<lzw_code>(engine_state.next_code + 1);
    set_hash_key(s, key);
}

void write_header() {
    if (run_settings.no_header != 0) return;
    platform::write_byte(platform::standard_output, HEADER_MAGIC[0]);
    platform::write_byte(platform::standard_output, HEADER_MAGIC[1]);
    platform::write_byte(
        platform::standard_output,
        static_cast<std::uint8_t>(run_settings.max_bits | run_settings.block_mode));
    if (platform::standard_output.error) front_end::write_error();
}

void start_stream() {
    auto& e = engine_state;
    e.buffer_bits = 0;
    e.bytes_written = 3;
    e.clear_pending = 0;
    compressor_state = {1, 0, RATIO_CHECK_INTERVAL};
    start_stream_widths();
    e.next_code = run_settings.block_mode != 0 ? FIRST_FREE_CODE : CLEAR_CODE;
}

void report() {
    const auto& c = compressor_state;
    if (run_settings.to_stdout == 0 && run_settings.quiet_mode == 0) {
        platform::print(platform::standard_error, "Compression: ");
        print_ratio(platform::standard_error, c.bytes_in - engine_state.bytes_written, c.bytes_in);
    }
    if (engine_state.bytes_written > c.bytes_in) run_settings.exit_status = 2;
}

} // namespace

namespace {

// A miss once the table is full enters nothing, but may be the time for a ratio check.
void miss_in_full_table() {
    if (compressor_state.bytes_in >= compressor_state.ratio_check_at &&
        run_settings.block_mode != 0)
        check_ratio();
}

// The byte missed the table: the string so far is written out and the byte begins the next.
void end_string(hash_slot s, std::int32_t key, lzw_code prefix) {
    write_code(prefix);
    if (engine_state.next_code < run_settings.max_code_limit)
        enter_string(s, key);
    else
        miss_in_full_table();
}

void enter_in_index(const index_probe& p, std::int32_t key) {
    if (!index_takes(p, key)) {
        leave_index();
        enter_string(slot_of_key(current_view(), key), key);
        return;
    }
    auto& e = engine_state;
    tables.index_slots[p.slot] = index_entry(p, e.next_code);
    ++indexed_count;
    e.next_code = static_cast<lzw_code>(e.next_code + 1);
}

// The same as end_string, for a miss in the index.
void index_miss(const index_probe& p, std::int32_t key, lzw_code prefix) {
    write_code(prefix);
    if (engine_state.next_code < run_settings.max_code_limit)
        enter_in_index(p, key);
    else
        miss_in_full_table();
}

// Extends the string through the bytes in the input buffer, finding strings in the index;
// returns its code at the end of the buffer or where the hash table takes over.
lzw_code index_buffer(lzw_code prefix) {
    auto& input = platform::standard_input;
    const unsigned char* next = input.buffer + input.position;
    const unsigned char* const end = input.buffer + input.limit;
    const byte_count newline_extra = run_settings.text_factor - 1;
    const int max_bits = run_settings.max_bits;
    const std::uint32_t* const slots = tables.index_slots;
    byte_count bytes_in = compressor_state.bytes_in;
    while (next < end) {
        const int c = *next++;
        bytes_in += c == '\n' ? 1 + newline_extra : 1;
        const std::int32_t key = (c << max_bits) + prefix;
        index_probe p = home_of(static_cast<std::uint32_t>(key));
        std::uint32_t entry = slots[p.slot];
        if (!holds(entry, p.mark) && entry != 0) {
            p = probe_index(slots, p);
            entry = slots[p.slot];
        }
        if (holds(entry, p.mark)) {
            prefix = static_cast<lzw_code>(entry & 0xFFFF);
            continue;
        }
        compressor_state.bytes_in = bytes_in;
        index_miss(p, key, prefix);
        prefix = static_cast<lzw_code>(c);
        if (!indexed) break;
    }
    compressor_state.bytes_in = bytes_in;
    input.position = static_cast<std::size_t>(next - input.buffer);
    return prefix;
}

// Extends the string through the bytes in the input buffer, finding strings in the hash
// table; returns its code at the end of the buffer or where a reset brings the index back.
lzw_code compress_buffer(lzw_code prefix) {
    auto& input = platform::standard_input;
    const unsigned char* next = input.buffer + input.position;
    const unsigned char* const end = input.buffer + input.limit;
    const byte_count newline_extra = run_settings.text_factor - 1;
    byte_count bytes_in = compressor_state.bytes_in;
    lookup_view view = current_view();
    while (next < end) {
        const int c = *next++;
        bytes_in += c == '\n' ? 1 + newline_extra : 1;
        const std::int32_t key = pair_key(view, prefix, c);
        const hash_slot s = find_slot(view, key, prefix, c);
        if (view.entries[s].key == key) {
            prefix = static_cast<lzw_code>(view.entries[s].code);
            continue;
        }
        compressor_state.bytes_in = bytes_in;
        end_string(s, key, prefix);
        prefix = static_cast<lzw_code>(c);
        if (indexed) break;
        view = current_view();
    }
    compressor_state.bytes_in = bytes_in;
    input.position = static_cast<std::size_t>(next - input.buffer);
    return prefix;
}

} // namespace

void compress_stream() {
    write_header();
    start_stream();
    auto& input = platform::standard_input;
    auto prefix = static_cast<lzw_code>(platform::read_byte(input));
    use_hash_size(run_settings.hash_size);
    start_generation();
    while (input.position < input.limit || platform::refill(input))
        prefix = indexed ? index_buffer(prefix) : compress_buffer(prefix);
    if (input.read_failed) front_end::read_error();
    write_code(prefix);
    write_code(END_OF_DATA);
    report();
}

void check_ratio() {
    auto& c = compressor_state;
    c.ratio_check_at = c.bytes_in + RATIO_CHECK_INTERVAL;
    byte_count ratio;
    if (c.bytes_in > 8388607) {
        const byte_count shifted = engine_state.bytes_written >> 8;
        ratio = shifted == 0 ? std::numeric_limits<std::int32_t>::max() : c.bytes_in / shifted;
    } else {
        ratio = c.bytes_in * 256 / engine_state.bytes_written;
    }
    if (ratio > c.best_ratio) {
        c.best_ratio = ratio;
        return;
    }
    c.best_ratio = 0;
    start_generation();
    engine_state.next_code = FIRST_FREE_CODE;
    engine_state.clear_pending = 1;
    write_code(CLEAR_CODE);
}

void clear_hash_table(hash_slot count) {
    for (hash_slot s = 0; s < count; ++s)
        tables.hash_entries[s].key = EMPTY_KEY;
}

void print_ratio(platform::stream& s, byte_count num, byte_count den) {
    constexpr byte_count LARGEST_MULTIPLIABLE = 214748;
    byte_count q;
    if ((num > LARGEST_MULTIPLIABLE || num < -LARGEST_MULTIPLIABLE) && den / 10000 != 0)
        q = num / (den / 10000);
    else
        q = num * 10000 / den;
    if (q < 0) {
        platform::print(s, "-");
        q = -q;
    }
    platform::print(s, "%lld.%02lld%%", static_cast<long long>(q / 100),
                    static_cast<long long>(q % 100));
}

} // namespace lzw
