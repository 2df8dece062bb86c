// The encoder's loops over its input: the string index's loop, which runs while the strings of
// a table generation are found there, and the hash table's loop, which takes over when slot
// positions start to decide the stream (string_index.hpp), until the next reset.
#include "encoding_loop.hpp"

#include <algorithm>
#include <limits>

#include "code_writer.hpp"
#include "hash_table.hpp"
#include "stream_format.hpp"
#include "table_generations.hpp"

namespace lzwcompress::detail {
namespace {

// A miss once the table is full enters nothing, but may be the time for a ratio check.
template <variant v> void miss_in_full_table(encoder_state& s) {
    if (s.bytes_in >= s.ratio_check_at && s.block_mode) check_ratio<v>(s);
}

// The byte missed the table: the string so far is written out and the byte begins the next.
template <variant v>
void end_string(encoder_state& s, std::int32_t slot, std::int32_t key, lzw_code prefix) {
    write_code(s, prefix);
    if (s.next_code < s.max_code_limit)
        enter_string<v>(s, slot, key);
    else
        miss_in_full_table<v>(s);
}

// A plain loop, which the compiler turns into vector instructions.
byte_count line_feeds(const std::uint8_t* from, const std::uint8_t* to) {
    std::size_t count = 0;
    const auto n = static_cast<std::size_t>(to - from);
    for (std::size_t i = 0; i < n; ++i)
        count += from[i] == LINE_FEED ? 1 : 0;
    return static_cast<byte_count>(count);
}

// The loop holds the codes of several groups before it packs them, so that the test for a whole
// group, which no predictor can know, is taken once in many codes.
inline constexpr int HELD_GROUPS = 8;
using held_codes = std::uint16_t[HELD_GROUPS * CODES_PER_GROUP];

// The string index's loop over a region of the input. It keeps what changes for every byte and
// every code in locals, for the stores into the group could otherwise make the compiler read
// the encoder's fields again each time; the locals go back to the fields around each call that
// uses them. The bytes taken are counted where the count is needed, from where the loop has got
// to in the region and, where line feeds count double, how many it has passed.
template <variant v> class indexing_loop {
  public:
    // The held codes live outside the loop object, whose locals could otherwise not stay in
    // registers once the array's address is passed to a packer.
    indexing_loop(encoder_state& s, input_region& r, held_codes& held)
        : s_(s), region_(r), begin_(r.begin), next_(r.next), end_(r.end), counted_(r.next),
          bytes_in_(s.bytes_in - (s.newline_extra != 0 ? 0 : r.next - r.begin)), held_(held) {
        load();
    }
    // Extends the string through the region; returns its code at the end of the region or
    // where the hash table takes over.
    lzw_code run(lzw_code prefix);

  private:
    byte_count bytes_in() {
        if (newline_extra_ != 0) {
            bytes_in_ += (next_ - counted_) + newline_extra_ * line_feeds(counted_, next_);
            counted_ = next_;
            return bytes_in_;
        }
        return bytes_in_ + (next_ - begin_);
    }
    void store() {
        s_.bytes_in = bytes_in();
        s_.next_code = next_code_;
        const int whole = held_count_ / CODES_PER_GROUP;
        send_whole_groups(whole);
        const int rest = held_count_ % CODES_PER_GROUP;
        pack_held(group_, held_ + whole * CODES_PER_GROUP, rest, bits_);
        s_.buffer_bits = rest * bits_;
        s_.indexed_count = next_code_ - index_base_;
    }
    void load() {
        next_code_ = s_.next_code;
        bits_ = s_.code_bits;
        pack_whole_ = s_.packers.of[bits_];
        held_count_ = s_.buffer_bits / bits_;
        for (int i = 0; i < held_count_; ++i)
            held_[i] = static_cast<std::uint16_t>(code_at_bit(group_, i * bits_, code_mask(bits_)));
        code_limit_ = s_.code_limit;
        index_base_ = next_code_ - s_.indexed_count;
        ratio_check_at_ = s_.ratio_check_at;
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
    // Whether the string would have slot 0 of the hash table as its first slot.
    bool first_slot_is_0(lzw_code prefix, int byte) const {
        return is_slot0(slot0_, unreduced_first_slot(view_, prefix, byte));
    }
    void enter_at(std::uint32_t slot, lzw_code prefix, int byte) {
        put_entry<v>(t_.index, slot, prefix, next_code_);
        set_in_use(t_.index, slot);
        // Searches never read it; a hash table that takes over is filled from it.
        t_.suffixes[next_code_] = static_cast<unsigned char>(byte);
        ++next_code_;
    }
    bool after_code(const index_probe& p, lzw_code prefix, int byte);
    // Each group goes through the group buffer, which a group closed early sends whole.
    void send_whole_groups(int count) {
        for (int g = 0; g < count; ++g) {
            pack_whole_(group_, held_ + g * CODES_PER_GROUP);
            send_group(s_, bits_);
        }
    }
    bool enter(const index_probe& p, lzw_code prefix, int byte);
    lzw_code finish(lzw_code prefix, string_hash hash) {
        store();
        region_.next = next_;
        s_.carried_hash = hash;
        return prefix;
    }
    void call(void (*routine)(encoder_state&)) {
        store();
        routine(s_);
        load();
    }

    encoder_state& s_;
    input_region& region_;
    // Every table from one pointer.
    encoder_tables<v>& t_ = tables_of<v>(s_);
    const index_shape shape_ = s_.index_shape;
    std::uint8_t* const group_ = s_.code_buffer;
    const std::uint8_t* const begin_;
    const std::uint8_t* next_;
    const std::uint8_t* const end_;
    const std::uint8_t* counted_;
    const byte_count newline_extra_ = s_.newline_extra;
    byte_count bytes_in_;
    const lzw_code max_code_limit_ = s_.max_code_limit;
    const lookup_view view_ = current_view<v>(s_);
    // As many strings as a small hash table can take before it would move to a larger one.
    const std::int32_t room_ = view_.size < capacities<v>::HASH_CAPACITY
                                   ? view_.size - 1
                                   : std::numeric_limits<std::int32_t>::max();
    const bool block_mode_ = s_.block_mode;
    const slot0_test slot0_ = slot0_test_for(view_.size);
    lzw_code next_code_;
    // The codes not yet sent, the whole groups among them first: they are packed and sent when
    // HELD_GROUPS groups are whole or the fields are brought up to date. Packing the part of a
    // group at the end stores only the bytes that hold its codes, so the bytes past the last code
    // keep what they hold.
    held_codes& held_;
    std::int32_t held_count_;
    std::int32_t bits_;
    // Found once for each width rather than at each group: taken at each group, it costs the
    // loop its registers.
    whole_group_packer pack_whole_;
    lzw_code code_limit_;
    // The first code of the table generation in hand.
    lzw_code index_base_;
    // Below this code, a string is entered where its search ended if that was its home slot:
    // no width change is due, the table has room, and the hash table need not take over.
    lzw_code plain_until_;
    byte_count ratio_check_at_;
    const std::uint8_t* check_from_;
};

// As write_code does, up to the width change that after_code applies. No reset is pending here:
// a reset is written and carried out within check_ratio.
template <variant v> void indexing_loop<v>::put_code(lzw_code code) {
    held_[held_count_] = static_cast<std::uint16_t>(code);
    if (++held_count_ == HELD_GROUPS * CODES_PER_GROUP) {
        send_whole_groups(HELD_GROUPS);
        held_count_ = 0;
    }
}

// The steps after a code that the plain case leaves out; false where the hash table takes over.
template <variant v>
bool indexing_loop<v>::after_code(const index_probe& p, lzw_code prefix, int byte) {
    if (next_code_ > code_limit_) call(close_group_early);
    if (next_code_ < max_code_limit_) return enter(p, prefix, byte);
    if (next_ >= check_from_ && block_mode_) {
        if (bytes_in() >= ratio_check_at_)
            call(check_ratio<v>);
        else
            plan_check();
    }
    return true;
}

// Enters the string in the index; false where the hash table takes over instead.
template <variant v> bool indexing_loop<v>::enter(const index_probe& p, lzw_code prefix, int byte) {
    const std::int32_t key = pair_key(view_, prefix, byte);
    const bool takes = fits_index(p, shape_) && next_code_ - index_base_ < room_ &&
                       (!first_slot_is_0(prefix, byte) || claim_slot0(s_, key));
    if (!takes) {
        store();
        leave_index<v>(s_);
        enter_string<v>(s_, slot_of_key(current_view<v>(s_), key), key);
        load();
        return false;
    }
    enter_at(p.slot, prefix, byte);
    return true;
}

// A string of more than one byte is found by the hash of its bytes, carried along with its code.
template <variant v> lzw_code indexing_loop<v>::run(lzw_code prefix) {
    string_hash hash = prefix < 256 ? root_hash(prefix) : s_.carried_hash;
    // The loop takes each byte one round before it uses it, so that after a string's end the
    // next string's first byte is in hand. At the end of the region the byte taken lies past
    // it, and it is never used.
    int c = *next_;
    while (next_ < end_) {
        const int following = *++next_;
        const string_hash extended = extended_hash(hash, c);
        index_probe p = home_of(extended, shape_);
        if (in_use(t_.index, p.slot)) [[likely]] {
            if (prefix_at<v>(t_.index, p.slot) == prefix) [[likely]] {
                prefix = code_at<v>(t_.index, p.slot);
                hash = extended;
                c = following;
                continue;
            }
            const index_search search = probe_index<v>(t_.index, p, prefix, shape_);
            p = search.probe;
            if (search.found) {
                prefix = code_at<v>(t_.index, p.slot);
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
        if (!after_code(p, ended, byte)) return finish(prefix, hash);
    }
    // The loop has taken the region whole. Said so, the compiler need not keep the pointer
    // from the loop for this exit, which would cost it a store for every byte.
    next_ = end_;
    return finish(prefix, hash);
}

// In a routine of its own, small enough for run to be inlined there: a loop object whose address
// is taken has to keep its locals in memory, for a byte stored into the group could be one of
// them.
template <variant v>
[[gnu::noinline]] lzw_code index_region(encoder_state& s, input_region& r, lzw_code prefix) {
    held_codes held;
    return indexing_loop<v>{s, r, held}.run(prefix);
}

// Extends the string through the region, finding strings in the hash table; returns its code at
// the end of the region or where a reset brings the index back.
template <variant v> lzw_code hash_region(encoder_state& s, input_region& r, lzw_code prefix) {
    const std::uint8_t* next = r.next;
    const std::uint8_t* const end = r.end;
    const byte_count newline_extra = s.newline_extra;
    byte_count bytes_in = s.bytes_in;
    lookup_view view = current_view<v>(s);
    while (next < end) {
        const int c = *next++;
        bytes_in += c == LINE_FEED ? 1 + newline_extra : 1;
        const std::int32_t key = pair_key(view, prefix, c);
        const std::int32_t slot = find_slot(view, key, prefix, c);
        if (key_of(view.entries[slot]) == key) {
            prefix = code_of(view.entries[slot]);
            continue;
        }
        s.bytes_in = bytes_in;
        end_string<v>(s, slot, key, prefix);
        prefix = static_cast<lzw_code>(c);
        if (s.indexed) break;
        view = current_view<v>(s);
    }
    s.bytes_in = bytes_in;
    r.next = next;
    return prefix;
}

} // namespace

template <variant v> lzw_code compress_region(encoder_state& s, input_region& r, lzw_code prefix) {
    while (r.next < r.end)
        prefix = s.indexed ? index_region<v>(s, r, prefix) : hash_region<v>(s, r, prefix);
    return prefix;
}

template lzw_code compress_region<variant::codes_16>(encoder_state&, input_region&, lzw_code);
template lzw_code compress_region<variant::codes_12>(encoder_state&, input_region&, lzw_code);

} // namespace lzwcompress::detail
