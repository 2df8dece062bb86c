// The decoder's loop over the codes of a stream: the code-by-code loop, which defines what every
// code restores and hands whole groups to its fast form (group_decoding_loop.cpp), and the start
// and the slides of the history it restores into. The streaming interface around it is
// decoder.cpp.
#include "decoding_loop.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "code_packing.hpp"
#include "decoding_steps.hpp"
#include "group_decoding_loop.hpp"
#include "stream_format.hpp"

namespace lzwcompress::detail {
namespace {

template <variant v> constexpr std::int32_t STACK_CAPACITY = capacities<v>::STACK_CAPACITY;

// Starts that lie further back than the history are moved far ahead of the count each time it
// enters another quarter of its range, so that none is taken for a recent one after the count
// wraps, nor comes within reach of the count from ahead.
template <variant v> void forget_far_strings(decoder_state& s) {
    decoder_tables<v>& t = tables_of<v>(s);
    for (string_place& place : t.places)
        if (s.position - place.start > static_cast<std::uint32_t>(s.fill))
            place.start = s.position + FAR_AHEAD;
    s.checked_quarter = s.position >> 30;
}

void reset_single_byte_prefixes(std::uint16_t* prefixes) {
    std::fill_n(prefixes, 256, std::uint16_t{0});
}

// The width change or reset due before the next group.
void apply_width_schedule(decoder_state& s) {
    if (s.next_code > s.code_limit) widen_codes(s);
    if (s.clear_pending) {
        start_widths(s);
        s.clear_pending = false;
    }
}

// The next group gathered in the read buffer, from the end of a piece and the start of the
// next: false when it is not all there yet, or when no whole code is left.
bool gather_group(decoder_state& s, input_piece& in, restore_stop& stop) {
    if (s.gathered == 0) s.group_start = s.taken_before + in.position;
    const auto wanted = static_cast<std::size_t>(s.code_bits - s.gathered);
    const std::size_t count = std::min(wanted, in.size - in.position);
    if (count > 0) std::memcpy(s.read_buffer + s.gathered, in.data + in.position, count);
    in.position += count;
    s.gathered += static_cast<std::int32_t>(count);
    s.group = s.read_buffer;
    if (s.gathered < s.code_bits && !in.ends) {
        stop = restore_stop::need_input;
        return false;
    }
    const std::int32_t bytes = s.gathered;
    s.gathered = 0;
    s.read_offset = 0;
    s.read_limit = bytes == 0 ? 0 : read_limit_of(bytes, s.code_bits);
    if (s.read_limit <= 0) {
        s.read_limit = 0;
        stop = restore_stop::end_of_data;
        return false;
    }
    return true;
}

// The code-by-code loop, which defines what every code restores; the loop over whole groups
// takes its place where it can. It keeps the state it changes for every code in locals: each
// store of a restored byte could alias the decoder's fields, which would then be read anew after
// every string. The locals go back to the fields around each call that uses them.
template <variant v> class restoring_loop {
  public:
    restoring_loop(decoder_state& s, input_piece& in) : s_(s), in_(in) { load(); }
    restore_stop run();

  private:
    void store() const {
        s_.fill = fill_;
        s_.position = position_;
        s_.next_code = next_code_;
        s_.group = group_;
        s_.read_offset = offset_;
        s_.read_limit = limit_;
    }
    void load() {
        fill_ = s_.fill;
        position_ = s_.position;
        next_code_ = s_.next_code;
        group_ = s_.group;
        offset_ = s_.read_offset;
        limit_ = s_.read_limit;
        bits_ = s_.code_bits;
        mask_ = code_mask(bits_);
        code_limit_ = s_.code_limit;
    }
    // Each code makes an entry while the table has room, so the codes of this width that may
    // still be read are known in advance: the rest of the group is skipped where next_code
    // passes code_limit.
    void end_at_width_change() {
        if (next_code_ >= max_code_limit_) return;
        const std::int32_t codes = std::max(code_limit_ - next_code_ + 1, 0);
        limit_ = std::min(limit_, offset_ + codes * bits_);
    }
    // The next group, once the group in hand is used up or a width change or reset ends it. A
    // whole group is read where it lies in the piece, as long as the piece holds as many bytes
    // behind it as the group buffer has spare.
    bool next_group() {
        if (s_.clear_pending || next_code_ > code_limit_) {
            store();
            apply_width_schedule(s_);
            load();
        }
        if (s_.gathered == 0 &&
            in_.size - in_.position >= static_cast<std::size_t>(bits_) + GROUP_SPARE_BYTES) {
            group_ = in_.data + in_.position;
            s_.group_start = s_.taken_before + in_.position;
            in_.position += static_cast<std::size_t>(bits_);
            offset_ = 0;
            limit_ = read_limit_of(bits_, bits_);
            end_at_width_change();
            return true;
        }
        store();
        const bool more = gather_group(s_, in_, stop_);
        load();
        if (more) end_at_width_change();
        return more;
    }
    // Whether a code follows, in the group in hand or the next one.
    bool have_code() { return offset_ < limit_ || next_group(); }
    lzw_code take_code() {
        const lzw_code code = code_at_bit(group_, offset_, mask_);
        offset_ += bits_;
        return code;
    }
    // The offset in the stream of the code taken last.
    std::uint64_t offset_of_last_code() const {
        return s_.group_start + static_cast<std::uint64_t>((offset_ - bits_) / 8);
    }
    history_end end() const { return {fill_, position_, next_code_}; }
    void restore_groups(lzw_code& prev_code, restored_string& prev);
    // Restoring a code is inlined, with what it calls on its fast paths, in both places that
    // restore one: a call would take the loop's locals out of registers.
    [[gnu::always_inline]] restored_string restore_known(lzw_code code);
    [[gnu::always_inline]] restored_string restore_new(lzw_code code, lzw_code prev_code,
                                                       const restored_string& prev);
    [[gnu::always_inline]] bool restore(lzw_code code, lzw_code& prev_code, restored_string& prev);
    [[gnu::always_inline]] void enter(lzw_code prev_code, const restored_string& prev,
                                      unsigned char first);
    void place(lzw_code code, const restored_string& s) {
        t_.places[code] = {s.start, static_cast<std::uint16_t>(s.length)};
    }
    void forget(lzw_code code) { t_.places[code].start = position_ + FAR_AHEAD; }
    // A string restored whole is never longer than the stack; one made longer by a byte may be.
    void remember(lzw_code code, const restored_string& s) {
        if (s.length > STACK_CAPACITY<v>) {
            forget(code);
            return;
        }
        place(code, s);
    }
    restored_string take(std::int32_t length, unsigned char first, bool exact) {
        const restored_string s{position_, length, first, exact};
        fill_ += length;
        position_ += static_cast<std::uint32_t>(length);
        return s;
    }
    void start_with(lzw_code code);
    // Restoring a stretch of a stream alone: a code that reaches back is given back to the
    // group in hand, and restored once the decoder goes on. The code after a clear code is
    // then still the one restored whatever it is.
    [[gnu::cold]] bool reaches_back(lzw_code code) const;
    [[gnu::cold]] void pause_before_last_code() {
        offset_ -= bits_;
        s_.after_clear = next_code_ == clear_code_;
        pause(pause_reason::reaches_back);
    }
    void pause(pause_reason why) {
        s_.paused_for = why;
        stop_ = restore_stop::paused;
    }
    // A group read where it lies in the piece is moved into the read buffer before the call
    // returns: the next piece may lie elsewhere.
    void keep_group() {
        if (group_ == s_.read_buffer) return;
        std::memcpy(s_.read_buffer, group_, static_cast<std::size_t>(bits_));
        group_ = s_.read_buffer;
    }
    restore_stop finish() {
        keep_group();
        store();
        note_entries();
        return stop_;
    }
    void note_entries() { s_.entries_end = std::max(s_.entries_end, next_code_); }
    restore_stop finish(lzw_code prev_code, const restored_string& prev) {
        s_.prev_code = prev_code;
        s_.prev = prev;
        return finish();
    }

    decoder_state& s_;
    input_piece& in_;
    decoder_tables<v>& t_ = tables_of<v>(s_);
    const lzw_code max_code_limit_ = s_.max_code_limit;
    const bool widen_ = s_.widen;
    // Without block mode 256 is an ordinary code, and no code read is negative.
    const lzw_code clear_code_ = s_.block_mode ? CLEAR_CODE : -1;
    const bool watch_ = s_.watch_generation;
    restore_stop stop_ = restore_stop::need_input;
    const std::uint8_t* group_;
    lzw_code next_code_;
    std::int32_t fill_;
    std::uint32_t position_;
    std::int32_t offset_;
    std::int32_t limit_;
    std::int32_t bits_;
    std::uint32_t mask_;
    lzw_code code_limit_;
};

// Hands the groups that follow to the loop over whole groups while they qualify. A group it
// stopped in becomes the group in hand, from the first code it did not restore.
template <variant v>
void restoring_loop<v>::restore_groups(lzw_code& prev_code, restored_string& prev) {
    // A width change is due at the next group even where the table is full: a header may give
    // 9 bits, whose table fills while the codes are still that wide.
    if (s_.clear_pending || s_.gathered != 0 || next_code_ > code_limit_ || fill_ > HISTORY_FULL ||
        prev.length > longest_going_on<v>(widen_))
        return;
    const bool filling = next_code_ < max_code_limit_;
    group_run r{in_.data + in_.position,
                in_.data + in_.size,
                fill_,
                position_,
                next_code_,
                std::min<lzw_code>(code_limit_ + 1, max_code_limit_),
                prev_code,
                prev.length,
                CODES_PER_GROUP};
    restore_whole_groups<v>(t_, r, bits_, filling, widen_);
    in_.position = static_cast<std::size_t>(r.input - in_.data);
    fill_ = r.fill;
    position_ = r.position;
    next_code_ = r.next_code;
    prev_code = r.prev_code;
    const unsigned char* const prev_bytes = t_.history + fill_ - r.prev_length;
    prev = {position_ - static_cast<std::uint32_t>(r.prev_length), r.prev_length,
            first_of(prev_bytes, r.prev_length, widen_), true};
    if (r.taken < CODES_PER_GROUP) {
        group_ = r.input - bits_;
        s_.group_start = s_.taken_before + static_cast<std::uint64_t>(group_ - in_.data);
        offset_ = r.taken * bits_;
        limit_ = read_limit_of(bits_, bits_);
        end_at_width_change();
    }
}

template <variant v> inline restored_string restoring_loop<v>::restore_known(lzw_code code) {
    const string_place place = t_.places[code];
    const std::uint32_t back = position_ - place.start;
    if (back > static_cast<std::uint32_t>(fill_)) {
        const restored_string s = walk_chain<v>(t_, end(), code, std::nullopt, widen_);
        if (s.length < 0) return s;
        return take(s.length, s.first, s.exact);
    }
    unsigned char* const to = t_.history + fill_;
    const unsigned char* const from = to - back;
    const std::int32_t length = place.length;
    const unsigned char first = first_of(from, length, widen_);
    copy_string(to, from, length);
    return take(length, first, true);
}

// A code not yet in the table stands for the previous string and its first byte. In a
// well-formed stream it is the code about to be entered, and only then exact. (A header may
// give fewer than 9 bits, whose table is full from the start.) The clear code, restored as a
// string right after another, is never exact: its place stays unknown (decoder_state.hpp).
template <variant v>
inline restored_string restoring_loop<v>::restore_new(lzw_code code, lzw_code prev_code,
                                                      const restored_string& prev) {
    if (watch_ && reaches_back(code)) return PAUSED_STRING;
    const bool entered = code == next_code_ && next_code_ < max_code_limit_ && code != clear_code_;
    if (!prev.exact || prev.length >= STACK_CAPACITY<v>) {
        const restored_string s =
            walk_new_code<v>(t_, end(), prev_code, prev.first, entered, widen_);
        if (s.length < 0) return s;
        return take(s.length, s.first, s.exact);
    }
    unsigned char* const to = t_.history + fill_;
    copy_string(to, to - prev.length, prev.length);
    const std::int32_t last = put_unit(to + prev.length, prev.first, widen_);
    return take(prev.length + last, prev.first, entered);
}

template <variant v>
inline void restoring_loop<v>::enter(lzw_code prev_code, const restored_string& prev,
                                     unsigned char first) {
    t_.prefixes[next_code_] = static_cast<std::uint16_t>(prev_code);
    t_.suffixes[next_code_] = first;
    // The previous string came out just before this one, whose first byte follows it.
    if (prev.exact)
        remember(next_code_,
                 {prev.start, prev.length + unit_length(first, widen_), prev.first, true});
    else
        forget(next_code_);
    ++next_code_;
}

// Restores a code after the previous one; false where the damage of a stream shows.
template <variant v>
inline bool restoring_loop<v>::restore(lzw_code code, lzw_code& prev_code, restored_string& prev) {
    const restored_string now =
        code < next_code_ ? restore_known(code) : restore_new(code, prev_code, prev);
    if (now.length < 0) {
        if (now.length == PAUSED_STRING.length) {
            pause_before_last_code();
            return false;
        }
        s_.corrupt_at = offset_of_last_code();
        stop_ = restore_stop::corrupt;
        return false;
    }
    if (next_code_ < max_code_limit_) enter(prev_code, prev, now.first);
    if (now.exact) remember(code, now);
    prev_code = code;
    prev = now;
    return true;
}

// A code not yet in the table that is not the one about to be entered becomes the prefix of the
// next entry, whose chain then runs through an entry that this generation has not made; and
// right after a clear code, every code above the single bytes stands for the string of the
// code before the clear code.
template <variant v> bool restoring_loop<v>::reaches_back(lzw_code code) const {
    return code != next_code_ || next_code_ >= max_code_limit_ || next_code_ == clear_code_;
}

// The first code of a stream stands for its low byte, whatever it is.
template <variant v> void restoring_loop<v>::start_with(lzw_code code) {
    const auto first = static_cast<unsigned char>(code);
    const std::int32_t length = put_unit(t_.history + fill_, first, widen_);
    s_.prev_code = code;
    s_.prev = take(length, first, code < 256);
}

template <variant v> restore_stop restoring_loop<v>::run() {
    if (s_.stage == decoder_stage::first_code) {
        if (!have_code()) return finish();
        const lzw_code code = take_code();
        // Above the single bytes, it becomes the prefix of the first entry.
        if (watch_ && code >= CLEAR_CODE) {
            pause_before_last_code();
            return finish();
        }
        start_with(code);
        s_.stage = decoder_stage::codes;
    }
    lzw_code prev_code = s_.prev_code;
    restored_string prev = s_.prev;
    // The code after a clear code is restored whatever it is, a second clear code too.
    if (s_.after_clear) {
        if (!have_code()) return finish();
        s_.after_clear = false;
        if (!restore(take_code(), prev_code, prev)) return finish(prev_code, prev);
    }
    for (;;) {
        if (offset_ >= limit_ && prev.exact) restore_groups(prev_code, prev);
        if (fill_ > HISTORY_FULL) {
            stop_ = restore_stop::history_full;
            break;
        }
        if (!have_code()) break;
        lzw_code code = take_code();
        if (code == clear_code_) {
            note_entries();
            s_.generations_reach = std::max(s_.generations_reach, next_code_);
            reset_single_byte_prefixes(t_.prefixes);
            s_.clear_pending = true;
            next_code_ = CLEAR_CODE;
            // The entry made next, at 256, joins a string of the old table to the new one.
            prev.exact = false;
            // The rest of the group is skipped; the reset takes effect as the next one is read.
            limit_ = 0;
            if (s_.group_start >= s_.pause_after_clear_from) [[unlikely]] {
                s_.after_clear = true;
                pause(pause_reason::after_clear_code);
                break;
            }
            if (!have_code()) {
                s_.after_clear = stop_ == restore_stop::need_input;
                break;
            }
            code = take_code();
        }
        if (!restore(code, prev_code, prev)) break;
    }
    return finish(prev_code, prev);
}

// Every stream finds the tables as a new decoder holds them: a damaged stream's codes can reach
// any entry, also one it never made, and must not find there what an earlier stream left. So
// the entries that earlier streams made go back to zero; the places need not, for a code's place
// is read only once the stream has entered the code, which sets it.
template <variant v> void start_tables(decoder_state& s) {
    decoder_tables<v>& t = tables_of<v>(s);
    if (s.entries_end > CLEAR_CODE) {
        const auto count = static_cast<std::size_t>(s.entries_end - CLEAR_CODE);
        std::fill_n(t.prefixes + CLEAR_CODE, count, std::uint16_t{0});
        std::fill_n(t.suffixes + CLEAR_CODE, count, static_cast<unsigned char>(0));
    }
    s.entries_end = 0;
    reset_single_byte_prefixes(t.prefixes);
    for (int c = 0; c < 256; ++c)
        t.suffixes[c] = static_cast<unsigned char>(c);
    // Every code above 256 gets its place when it is entered, before it can be read.
    for (lzw_code c = 0; c <= CLEAR_CODE; ++c)
        t.places[c].start = FAR_AHEAD;
}

} // namespace

template <variant v> void start_restoring(decoder_state& s) {
    start_widths(s);
    s.clear_pending = false;
    s.after_clear = false;
    // No group of an earlier stream is ever read on into this one.
    s.read_offset = s.read_limit = 0;
    s.gathered = 0;
    s.group = s.read_buffer;
    start_tables<v>(s);
    s.next_code = first_table_code(s.block_mode);
    s.fill = s.sent = 0;
    s.position = 0;
    s.checked_quarter = 0;
}

template <variant v> restore_stop restore_codes(decoder_state& s, input_piece& in) {
    return restoring_loop<v>{s, in}.run();
}

template <variant v> void slide_history(decoder_state& s) {
    unsigned char* const bytes = tables_of<v>(s).history;
    std::memmove(bytes, bytes + s.fill - HISTORY_WINDOW, HISTORY_WINDOW);
    s.fill = s.sent = HISTORY_WINDOW;
    if (s.position >> 30 != s.checked_quarter) forget_far_strings<v>(s);
}

template void start_restoring<variant::codes_16>(decoder_state&);
template void start_restoring<variant::codes_12>(decoder_state&);
template restore_stop restore_codes<variant::codes_16>(decoder_state&, input_piece&);
template restore_stop restore_codes<variant::codes_12>(decoder_state&, input_piece&);
template void slide_history<variant::codes_16>(decoder_state&);
template void slide_history<variant::codes_12>(decoder_state&);

} // namespace lzwcompress::detail
