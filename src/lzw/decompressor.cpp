#include "decompressor.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "code_packing.hpp"
#include "stream_format.hpp"

namespace lzwcompress::detail {
namespace {

template <variant v> constexpr std::int32_t STACK_CAPACITY = capacities<v>::STACK_CAPACITY;

// Starts that lie further back than the history are forgotten each time the count enters the
// other half of its range, so that none can be taken for a recent one after the count wraps.
void forget_far_strings(decoder_state& s) {
    const lzw_code codes = lzw_code{1} << widest_codes(s.build);
    for (lzw_code c = 0; c < codes; ++c)
        if (s.position - start_of(s.tables.places[c]) > static_cast<std::uint32_t>(s.fill))
            forget_place(s.tables.places[c]);
    s.checked_half = s.position >> 31;
}

// The source lies wholly before the destination. The string goes in fixed-size blocks: the
// history has slack behind its last string, and the bytes moved past the string's end are
// overwritten by the strings that follow. A block may read bytes that an earlier block of the
// same string has just overwritten, but only ones past the source string's end.
inline void copy_string(unsigned char* to, const unsigned char* from, std::int32_t length) {
    std::int32_t done = 0;
    do {
        unsigned char block[STRING_SLACK];
        std::memcpy(block, from + done, STRING_SLACK);
        std::memcpy(to + done, block, STRING_SLACK);
        done += STRING_SLACK;
    } while (done < length);
}

// What the restoring of a code gives when its chain of prefixes is longer than any well-formed
// string.
constexpr restored_string NO_STRING{0, -1, 0, false};

// The string of a code, or of the previous code and the previous string's first byte (put_last),
// found by walking the chain of prefixes. Each string is built back to front from the top of the
// stack down. A chain longer than the stack can only come from a damaged stream, whose prefixes
// may run through stale entries or in a loop: NO_STRING then.
template <variant v>
restored_string walk_chain(decoder_state& s, lzw_code code, std::optional<unsigned char> put_last) {
    unsigned char* const bottom = s.tables.stack;
    unsigned char* const end = bottom + STACK_CAPACITY<v>;
    unsigned char* top = end;
    if (put_last) *--top = *put_last;
    // The tables are read through local pointers: the stores to the stack could alias them.
    const std::uint16_t* const prefixes = s.tables.prefixes;
    const unsigned char* const suffixes = s.tables.suffixes;
    const lzw_code next_code = s.next_code;
    bool current = true;
    for (; code >= 256; code = static_cast<lzw_code>(prefixes[code])) {
        current = current && code < next_code;
        if (top == bottom) return NO_STRING;
        *--top = suffixes[code];
    }
    if (top == bottom) return NO_STRING;
    *--top = suffixes[code];
    const auto length = static_cast<std::int32_t>(end - top);
    std::memcpy(s.tables.history + s.fill, top, static_cast<std::size_t>(length));
    const restored_string out{s.position, length, *top, current};
    s.fill += length;
    s.position += static_cast<std::uint32_t>(length);
    return out;
}

// The string of a code not yet in the table when the previous string cannot be copied: the
// previous string and put_last, the first byte of the previous string as it came out. The entry
// gets the first byte of the chain as it stands now, which differs when the chain ran through
// entries made since.
template <variant v>
restored_string walk_new_code(decoder_state& s, lzw_code prev_code, unsigned char put_last,
                              bool entered) {
    restored_string out = walk_chain<v>(s, prev_code, put_last);
    out.exact = out.exact && entered && out.first == put_last;
    return out;
}

void reset_single_byte_prefixes(std::uint16_t* prefixes) {
    std::fill_n(prefixes, 256, std::uint16_t{0});
}

// The width change or reset due before the next group.
void apply_width_schedule(decoder_state& s) {
    if (s.next_code > s.code_limit) {
        ++s.code_bits;
        s.code_limit = code_limit_after_widening(s.code_bits, s.max_bits, s.max_code_limit);
    }
    if (s.clear_pending) {
        s.code_bits = MIN_CODE_BITS;
        s.code_limit = MIN_CODE_LIMIT;
        s.clear_pending = false;
    }
}

// The next group gathered in the read buffer, from the end of a piece and the start of the
// next: false when it is not all there yet, or when no whole code is left.
bool gather_group(decoder_state& s, input_piece& in, restore_stop& stop) {
    if (s.gathered == 0) s.group_start = s.taken_before + in.position;
    const auto wanted = static_cast<std::size_t>(s.code_bits - s.gathered);
    const std::size_t count = std::min(wanted, in.size - in.position);
    // An empty piece may have no memory behind it, which memcpy must not be given.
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

// The restoring loop keeps the state it changes for every code in locals: each store of a
// restored byte could alias the decoder's fields, which would then be read anew after every
// string. The locals go back to the fields around each call that uses them.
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
    // Restoring a code is inlined, with what it calls on its fast paths, in both places that
    // restore one: a call would take the loop's locals out of registers.
    [[gnu::always_inline]] restored_string restore_known(lzw_code code);
    [[gnu::always_inline]] restored_string restore_new(lzw_code code, lzw_code prev_code,
                                                       const restored_string& prev);
    [[gnu::always_inline]] bool restore(lzw_code code, lzw_code& prev_code, restored_string& prev);
    [[gnu::always_inline]] void enter(lzw_code prev_code, const restored_string& prev,
                                      unsigned char first);
    // A string restored whole is never longer than the stack; one made longer by a byte may be.
    void place(lzw_code code, const restored_string& s) {
        set_place(places_[code], s.start, s.length);
    }
    void remember(lzw_code code, const restored_string& s) {
        if (s.length > STACK_CAPACITY<v>) {
            forget_place(places_[code]);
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
    restore_stop finish() {
        keep_group();
        store();
        return stop_;
    }
    restore_stop finish(lzw_code prev_code, const restored_string& prev) {
        s_.prev_code = prev_code;
        s_.prev = prev;
        return finish();
    }
    // A group read where it lies in the piece is moved into the read buffer before the call
    // returns: the next piece may lie elsewhere.
    void keep_group() {
        if (group_ == s_.read_buffer) return;
        std::memcpy(s_.read_buffer, group_, static_cast<std::size_t>(bits_));
        group_ = s_.read_buffer;
    }

    decoder_state& s_;
    input_piece& in_;
    unsigned char* const bytes_ = s_.tables.history;
    std::uint16_t* const prefixes_ = s_.tables.prefixes;
    unsigned char* const suffixes_ = s_.tables.suffixes;
    string_place* const places_ = s_.tables.places;
    const lzw_code max_code_limit_ = s_.max_code_limit;
    // Without block mode 256 is an ordinary code, and no code read is negative.
    const lzw_code clear_code_ = s_.block_mode ? CLEAR_CODE : -1;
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

template <variant v> inline restored_string restoring_loop<v>::restore_known(lzw_code code) {
    const string_place& p = places_[code];
    const std::int32_t length = length_of(p);
    const std::uint32_t back = position_ - start_of(p);
    if (length == 0 || back > static_cast<std::uint32_t>(fill_)) {
        store();
        const restored_string s = walk_chain<v>(s_, code, std::nullopt);
        load();
        return s;
    }
    unsigned char* const to = bytes_ + fill_;
    const unsigned char* const from = to - back;
    const unsigned char first = from[0];
    copy_string(to, from, length);
    return take(length, first, true);
}

// A code not yet in the table stands for the previous string and its first byte. In a
// well-formed stream it is the code about to be entered, and only then exact. (A header may
// give fewer than 9 bits, whose table is full from the start.)
template <variant v>
inline restored_string restoring_loop<v>::restore_new(lzw_code code, lzw_code prev_code,
                                                      const restored_string& prev) {
    const bool entered = code == next_code_ && next_code_ < max_code_limit_;
    if (!prev.exact || prev.length >= STACK_CAPACITY<v>) {
        store();
        const restored_string s = walk_new_code<v>(s_, prev_code, prev.first, entered);
        load();
        return s;
    }
    unsigned char* const to = bytes_ + fill_;
    copy_string(to, to - prev.length, prev.length);
    to[prev.length] = prev.first;
    return take(prev.length + 1, prev.first, entered);
}

// Restores a code after the previous one; false where the damage of a stream shows.
template <variant v>
inline bool restoring_loop<v>::restore(lzw_code code, lzw_code& prev_code, restored_string& prev) {
    const restored_string now =
        code < next_code_ ? restore_known(code) : restore_new(code, prev_code, prev);
    if (now.length < 0) {
        s_.corrupt_at = offset_of_last_code();
        stop_ = restore_stop::corrupt;
        return false;
    }
    if (next_code_ < max_code_limit_) enter(prev_code, prev, now.first);
    if (now.exact) place(code, now);
    prev_code = code;
    prev = now;
    return true;
}

template <variant v>
inline void restoring_loop<v>::enter(lzw_code prev_code, const restored_string& prev,
                                     unsigned char first) {
    prefixes_[next_code_] = static_cast<std::uint16_t>(prev_code);
    suffixes_[next_code_] = first;
    // The previous string came out just before this one, whose first byte follows it.
    if (prev.exact)
        remember(next_code_, {prev.start, prev.length + 1, prev.first, true});
    else
        forget_place(places_[next_code_]);
    ++next_code_;
}

// The first code of a stream stands for its low byte, whatever it is.
template <variant v> void restoring_loop<v>::start_with(lzw_code code) {
    const auto first = static_cast<unsigned char>(code);
    bytes_[fill_] = first;
    s_.prev_code = code;
    s_.prev = take(1, first, code < 256);
}

template <variant v> restore_stop restoring_loop<v>::run() {
    if (s_.stage == decoder_stage::first_code) {
        if (!have_code()) return finish();
        start_with(take_code());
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
        if (fill_ > 2 * HISTORY_WINDOW) {
            stop_ = restore_stop::history_full;
            break;
        }
        if (!have_code()) break;
        lzw_code code = take_code();
        if (code == clear_code_) {
            reset_single_byte_prefixes(prefixes_);
            s_.clear_pending = true;
            next_code_ = CLEAR_CODE;
            // The entry made next, at 256, joins a string of the old table to the new one.
            prev.exact = false;
            // The rest of the group is skipped; the reset takes effect as the next one is read.
            limit_ = 0;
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

} // namespace

void start_restoring(decoder_state& s) {
    s.code_bits = MIN_CODE_BITS;
    s.code_limit = MIN_CODE_LIMIT;
    s.clear_pending = false;
    s.after_clear = false;
    // No group of an earlier stream is ever read on into this one.
    s.read_offset = s.read_limit = 0;
    s.gathered = 0;
    s.group = s.read_buffer;
    reset_single_byte_prefixes(s.tables.prefixes);
    for (int c = 0; c < 256; ++c)
        s.tables.suffixes[c] = static_cast<unsigned char>(c);
    // Every code above 256 gets its place when it is entered, before it can be read.
    for (lzw_code c = 0; c <= CLEAR_CODE; ++c)
        forget_place(s.tables.places[c]);
    s.next_code = s.block_mode ? FIRST_FREE_CODE : CLEAR_CODE;
    s.fill = s.sent = 0;
    s.position = 0;
    s.checked_half = 0;
}

restore_stop restore_codes(decoder_state& s, input_piece& in) {
    if (s.build == variant::codes_16) return restoring_loop<variant::codes_16>{s, in}.run();
    return restoring_loop<variant::codes_12>{s, in}.run();
}

bool history_is_full(const decoder_state& s) {
    return s.fill > 2 * HISTORY_WINDOW;
}

void slide_history(decoder_state& s) {
    unsigned char* const bytes = s.tables.history;
    std::memmove(bytes, bytes + s.fill - HISTORY_WINDOW, HISTORY_WINDOW);
    s.fill = s.sent = HISTORY_WINDOW;
    if (s.position >> 31 != s.checked_half) forget_far_strings(s);
}

} // namespace lzwcompress::detail
