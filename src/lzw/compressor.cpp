#include "lzw/compressor.hpp"

#include <algorithm>
#include <limits>

#include "front_end/abnormal_end.hpp"
#include "front_end/run_settings.hpp"
#include "lzw/code_io.hpp"
#include "lzw/engine_state.hpp"
#include "lzw/hash_table.hpp"
#include "lzw/stream_format.hpp"
#include "lzw/string_index.hpp"
#include "lzw/tables.hpp"

namespace lzw {

compressor_state_record compressor_state;

namespace {

using front_end::run_settings;

// Whether this table generation's strings are found through the string index; while they are,
// the hash table is neither cleared nor filled.
bool indexed = false;
std::int32_t indexed_count = 0;
// Whether a string of this generation has slot 0 of the hash table as its first slot and so
// holds that slot. The key 0 always starts at slot 0; anywhere else a probe can meet it.
bool slot0_taken = false;
// The hash of the string in hand where the string index's loop left it at the end of a buffer.
string_hash carried_hash = 0;

// At the start of a stream and at every table reset.
void start_generation() {
    indexed = string_index_enabled;
    indexed_count = 0;
    slot0_taken = false;
    if (indexed)
        start_index(shape_for(run_settings.max_bits));
    else
        start_hash_table();
}

// From here on the slots of the hash table decide. Entered in code order, the strings of the
// index take the slots they would have taken had they been entered there from the start.
void leave_index() {
    const auto first = static_cast<lzw_code>(engine_state.next_code - indexed_count);
    keys_in_code_order(tables.spare_keys, first, run_settings.max_bits);
    start_hash_table();
    fill_hash_table(tables.spare_keys, first, indexed_count);
    indexed = false;
}

// A string whose first hash slot is slot 0 holds that slot. Then the key 0, which always starts
// there, can be met later in a probe, where it counts as free: from then on slot positions
// change the stream.
bool claim_slot0(std::int32_t key) {
    if (key == 0 && slot0_taken) return false;
    slot0_taken = true;
    return true;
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

// A plain loop, which the compiler turns into vector instructions.
byte_count line_feeds(const unsigned char* from, const unsigned char* to) {
    std::size_t count = 0;
    const auto n = static_cast<std::size_t>(to - from);
    for (std::size_t i = 0; i < n; ++i)
        count += from[i] == '\n' ? 1 : 0;
    return static_cast<byte_count>(count);
}

// The loop holds the codes of several groups before it packs them, so that the test for a whole
// group, which no predictor can know, is taken once in many codes.
inline constexpr int HELD_GROUPS = 8;
using held_codes = std::uint16_t[HELD_GROUPS * CODES_PER_GROUP];

// The string index's loop over the bytes in the input buffer. It keeps what changes for every
// byte and every code in locals, for the stores into the group could otherwise make the compiler
// read the process-wide records again each time; the locals go back to the records around each
// call that uses them. The bytes taken are counted where the count is needed, from where the
// loop has got to in the buffer and, where line feeds count double, how many it has passed.
template <bool counts_newlines, bool full> class indexing_loop {
  public:
    // The held codes live outside the loop object, whose locals could otherwise not stay in
    // registers once the array's address is passed to a packer.
    explicit indexing_loop(held_codes& held) : held_(held) { load(); }
    // Extends the string through the buffer; returns its code at the end of the buffer or
    // where the hash table takes over.
    lzw_code run(lzw_code prefix);

  private:
    byte_count bytes_in() {
        if constexpr (counts_newlines) {
            bytes_in_ += (next_ - counted_) + newline_extra_ * line_feeds(counted_, next_);
            counted_ = next_;
            return bytes_in_;
        }
        return bytes_in_ + (next_ - begin_);
    }
    void store() {
        auto& e = engine_state;
        compressor_state.bytes_in = bytes_in();
        e.next_code = next_code_;
        const int whole = held_count_ / CODES_PER_GROUP;
        send_whole_groups(whole);
        const int rest = held_count_ % CODES_PER_GROUP;
        pack_held(group_, held_ + whole * CODES_PER_GROUP, rest, bits_);
        e.buffer_bits = static_cast<std::int16_t>(rest * bits_);
        indexed_count = next_code_ - index_base_;
    }
    void load() {
        const auto& e = engine_state;
        next_code_ = e.next_code;
        bits_ = e.code_bits;
        pack_whole_ = whole_group_packer_for(bits_);
        held_count_ = e.buffer_bits / bits_;
        for (int i = 0; i < held_count_; ++i)
            held_[i] = static_cast<std::uint16_t>(code_at_bit(group_, i * bits_, code_mask(bits_)));
        code_limit_ = e.code_limit;
        index_base_ = static_cast<lzw_code>(next_code_ - indexed_count);
        ratio_check_at_ = compressor_state.ratio_check_at;
        plain_until_ = static_cast<lzw_code>(std::min<std::int64_t>(
            {code_limit_ + std::int64_t{1}, max_code_limit_, index_base_ + std::int64_t{room_}}));
        plan_check();
    }
    // No byte counts for more than 1 + newline_extra, so the bytes taken cannot reach the next
    // ratio check before check_from_, and the loop need not count them until then.
    void plan_check() {
        const byte_count due = ratio_check_at_ - bytes_in();
        check_from_ = next_ + std::clamp<byte_count>(due / (1 + newline_extra_), 0, end_ - next_);
    }
    void put_code(lzw_code code);
    // Whether the string would have slot 0 of the hash table as its first slot. At full capacity
    // the first slot is never brought into range, so only a first slot of 0 is slot 0.
    bool first_slot_is_0(lzw_code prefix, int byte) const {
        if constexpr (full) return prefix == byte << CAPACITY_SHIFT;
        return is_slot0(slot0_, unreduced_first_slot(view_, prefix, byte));
    }
    void enter_at(std::uint32_t slot, lzw_code prefix, int byte) {
        slots_[slot] = index_entry(prefix, next_code_);
        set_in_use(slot);
        // Searches never read it; a hash table that takes over is filled from it.
        suffixes_[next_code_] = static_cast<unsigned char>(byte);
        next_code_ = static_cast<lzw_code>(next_code_ + 1);
    }
    bool after_code(const index_probe& p, lzw_code prefix, int byte);
    // Each group goes through the group buffer, which a group closed early sends whole.
    void send_whole_groups(int count) {
        for (int g = 0; g < count; ++g) {
            pack_whole_(group_, held_ + g * CODES_PER_GROUP);
            send_group(bits_);
        }
    }
    bool enter(const index_probe& p, lzw_code prefix, int byte);
    void call(void (*routine)()) {
        store();
        routine();
        load();
    }

    index_slot* const slots_ = tables.index_slots;
    unsigned char* const suffixes_ = hash_bytes();
    const index_shape shape_ = current_index;
    std::uint8_t* const group_ = engine_state.code_buffer;
    const unsigned char* const begin_ = platform::standard_input.buffer;
    const unsigned char* next_ = begin_ + platform::standard_input.position;
    const unsigned char* const end_ = begin_ + platform::standard_input.limit;
    const unsigned char* counted_ = next_;
    const byte_count newline_extra_ = run_settings.text_factor - 1;
    byte_count bytes_in_ = compressor_state.bytes_in - (counts_newlines ? 0 : next_ - begin_);
    const lzw_code max_code_limit_ = run_settings.max_code_limit;
    const lookup_view view_ = current_view();
    // As many strings as a small hash table can take before it would move to a larger one.
    const std::int32_t room_ =
        view_.size < HASH_CAPACITY ? view_.size - 1 : std::numeric_limits<std::int32_t>::max();
    const bool block_mode_ = run_settings.block_mode != 0;
    const slot0_test slot0_ = slot0_test_for(view_.size);
    lzw_code next_code_;
    // The codes not yet sent, the whole groups among them first: they are packed and sent when
    // HELD_GROUPS groups are whole or the records are brought up to date. Packing the part of a
    // group at the end stores only the bytes that hold its codes, so the bytes past the last code
    // keep what they hold.
    held_codes& held_;
    std::int32_t held_count_;
    std::int32_t bits_;
    // Found once for each width rather than at each group: taken at each group, it costs the
    // loop about 1%, as the registers then fall out otherwise.
    whole_group_packer pack_whole_;
    lzw_code code_limit_;
    // The first code of the table generation in hand.
    lzw_code index_base_;
    // Below this code, a string is entered where its search ended if that was its home slot:
    // no width change is due, the table has room, and the hash table need not take over.
    lzw_code plain_until_;
    byte_count ratio_check_at_;
    const unsigned char* check_from_;
};

// As write_code does, up to the width change that after_code applies. No reset is pending here:
// a reset is written and carried out within check_ratio.
template <bool counts_newlines, bool full>
void indexing_loop<counts_newlines, full>::put_code(lzw_code code) {
    held_[held_count_] = static_cast<std::uint16_t>(code);
    if (++held_count_ == HELD_GROUPS * CODES_PER_GROUP) {
        send_whole_groups(HELD_GROUPS);
        held_count_ = 0;
    }
}

// The steps after a code that the plain case leaves out; false where the hash table takes over.
template <bool counts_newlines, bool full>
bool indexing_loop<counts_newlines, full>::after_code(const index_probe& p, lzw_code prefix,
                                                      int byte) {
    if (next_code_ > code_limit_) call(close_group_early);
    if (next_code_ < max_code_limit_) return enter(p, prefix, byte);
    if (next_ >= check_from_ && block_mode_) {
        if (bytes_in() >= ratio_check_at_)
            call(check_ratio);
        else
            plan_check();
    }
    return true;
}

// Enters the string in the index; false where the hash table takes over instead.
template <bool counts_newlines, bool full>
bool indexing_loop<counts_newlines, full>::enter(const index_probe& p, lzw_code prefix, int byte) {
    const std::int32_t key = pair_key(view_, prefix, byte);
    const bool takes = fits_index(p, shape_) && next_code_ - index_base_ < room_ &&
                       (!first_slot_is_0(prefix, byte) || claim_slot0(key));
    if (!takes) {
        store();
        leave_index();
        enter_string(slot_of_key(current_view(), key), key);
        load();
        return false;
    }
    enter_at(p.slot, prefix, byte);
    return true;
}

// A string of more than one byte is found by the hash of its bytes, carried along with its code.
template <bool counts_newlines, bool full>
lzw_code indexing_loop<counts_newlines, full>::run(lzw_code prefix) {
    string_hash hash = prefix < 256 ? root_hash(prefix) : carried_hash;
    // The loop takes each byte one round before it uses it, so that after a string's end the
    // next string's first byte is in hand. At the end of the buffer the byte taken lies in the
    // buffer's slack, and it is never used.
    int c = *next_;
    while (next_ < end_) {
        const int following = *++next_;
        const string_hash extended = extended_hash(hash, c);
        index_probe p = home_of<full>(extended, shape_);
        if (in_use(p.slot)) [[likely]] {
            const index_slot& entry = slots_[p.slot];
            if (entry.prefix == prefix) [[likely]] {
                prefix = entry.code;
                hash = extended;
                c = following;
                continue;
            }
            const index_search search = probe_index<full>(slots_, p, prefix, shape_);
            p = search.probe;
            if (search.found) {
                prefix = slots_[p.slot].code;
                hash = extended;
                c = following;
                continue;
            }
        }
        // The byte missed: the string so far goes out and the byte begins the next.
        const lzw_code ended = prefix;
        const int byte = c;
        put_code(ended);
        prefix = static_cast<lzw_code>(byte);
        hash = root_hash(byte);
        c = following;
        if (next_code_ < plain_until_ && p.distance == 0 && !first_slot_is_0(ended, byte))
            [[likely]] {
            enter_at(p.slot, ended, byte);
            continue;
        }
        if (!after_code(p, ended, byte)) break;
    }
    store();
    platform::standard_input.position = static_cast<std::size_t>(next_ - begin_);
    carried_hash = hash;
    return prefix;
}

// Each form of the loop in a routine of its own, small enough for run to be inlined there: a loop
// object whose address is taken has to keep its locals in memory, for a byte stored into the
// group could be one of them.
template <bool counts_newlines, bool full> [[gnu::noinline]] lzw_code index_with(lzw_code prefix) {
    held_codes held;
    return indexing_loop<counts_newlines, full>{held}.run(prefix);
}

// The full forms, for the full index beside a hash table of the full capacity, take the shape of
// the index and the first slots of the hash table as constants.
lzw_code index_buffer(lzw_code prefix) {
    const bool full = is_full(current_index) && run_settings.hash_size == HASH_CAPACITY;
    if (run_settings.text_factor != 1)
        return full ? index_with<true, true>(prefix) : index_with<true, false>(prefix);
    return full ? index_with<false, true>(prefix) : index_with<false, false>(prefix);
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
