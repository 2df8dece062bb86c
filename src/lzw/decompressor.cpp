#include "lzw/decompressor.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "front_end/abnormal_end.hpp"
#include "front_end/run_settings.hpp"
#include "lzw/code_io.hpp"
#include "lzw/engine_state.hpp"
#include "lzw/stream_format.hpp"
#include "lzw/tables.hpp"
#include "platform/stream.hpp"

namespace lzw {
namespace {

using front_end::run_settings;
using platform::standard_output;

// The restored bytes gather in tables.history: bytes [0, fill) are held, of which [0, sent) have
// gone to standard output, and byte fill is restored byte number `position`, counted modulo
// 2^32. A string is copied from where it last came out, which saves walking its chain of
// prefixes one code at a time.
struct history_record {
    std::int32_t fill = 0;
    std::int32_t sent = 0;
    std::uint32_t position = 0;
    // Which half of the 32-bit count the string starts were last checked in (see slide).
    std::uint32_t checked_half = 0;
};
history_record history;

// A string as it came out, and its first byte. Exact when it is its code's string in the table
// and every code on its chain belongs to the current table generation: then the chain cannot
// change before the code itself is entered anew, and the bytes can stand for the code until then.
struct restored_string {
    std::uint32_t start;
    std::int32_t length;
    unsigned char first;
    bool exact;
};

void send_history() {
    platform::write_block(standard_output, tables.history + history.sent,
                          static_cast<std::size_t>(history.fill - history.sent));
    history.sent = history.fill;
}

// What was restored goes out before the process ends, as it would have without the history.
[[noreturn]] void corrupt() {
    send_history();
    front_end::corrupt_input();
}

[[noreturn]] void fail_to_read() {
    send_history();
    front_end::read_error();
}

lzw_code read_code_or_fail() {
    const lzw_code code = read_code();
    if (code == END_OF_DATA && platform::standard_input.read_failed) fail_to_read();
    return code;
}

// Starts that lie further back than the history are forgotten each time the count enters the
// other half of its range, so that none can be taken for a recent one after the count wraps.
void forget_far_strings() {
    for (std::int32_t c = 0; c < MAX_CODE_LIMIT; ++c)
        if (history.position - tables.string_places[c].start >
            static_cast<std::uint32_t>(history.fill))
            tables.string_places[c].length = 0;
    history.checked_half = history.position >> 31;
}

// Sends what is held and keeps the last window of it, which makes room for the longest string.
void slide_history() {
    send_history();
    unsigned char* const bytes = tables.history;
    std::memmove(bytes, bytes + history.fill - HISTORY_WINDOW, HISTORY_WINDOW);
    history.fill = history.sent = HISTORY_WINDOW;
    if (history.position >> 31 != history.checked_half) forget_far_strings();
}

void start_history(unsigned char first_byte) {
    tables.history[0] = first_byte;
    history = {1, 1, 1, 0};
}

// The source lies wholly before the destination. The string goes in fixed-size blocks: the
// history has slack behind its last string, and the bytes moved past the string's end are
// overwritten by the strings that follow. A block may read bytes that an earlier block of the
// same string has just overwritten, but only ones past the source string's end.
inline void copy_string(unsigned char* to, const unsigned char* from, std::int32_t length) {
    std::int32_t done = 0;
    do {
        unsigned char block[STACK_SLACK];
        std::memcpy(block, from + done, STACK_SLACK);
        std::memcpy(to + done, block, STACK_SLACK);
        done += STACK_SLACK;
    } while (done < length);
}

// The string of a code, or of the previous code and the previous string's first byte (put_last),
// found by walking the chain of prefixes. Each string is built back to front from the top of the
// stack down. A chain longer than the stack can only come from a damaged stream, whose prefixes may
// run through stale entries or in a loop.
restored_string walk_chain(lzw_code code, std::optional<unsigned char> put_last) {
    unsigned char* const bottom = expand_stack();
    unsigned char* const end = bottom + STACK_CAPACITY;
    unsigned char* top = end;
    const auto push = [&](unsigned char byte) {
        if (top == bottom) corrupt();
        *--top = byte;
    };
    if (put_last) push(*put_last);
    // The tables are read through local pointers: the stores to the stack could alias them.
    const std::uint16_t* const prefixes = tables.code_table;
    const unsigned char* const suffixes = hash_bytes();
    const lzw_code next_code = engine_state.next_code;
    bool current = true;
    for (; code >= 256; code = static_cast<lzw_code>(prefixes[code])) {
        current = current && code < next_code;
        push(suffixes[code]);
    }
    push(suffixes[code]);
    const auto length = static_cast<std::int32_t>(end - top);
    std::memcpy(tables.history + history.fill, top, static_cast<std::size_t>(length));
    const restored_string s{history.position, length, *top, current};
    history.fill += length;
    history.position += static_cast<std::uint32_t>(length);
    return s;
}

// The string of a code not yet in the table when the previous string cannot be copied: the
// previous string and put_last, the first byte of the previous string as it came out. The entry
// gets the first byte of the chain as it stands now, which differs when the chain ran through
// entries made since.
restored_string walk_new_code(lzw_code prev_code, unsigned char put_last, bool entered) {
    restored_string s = walk_chain(prev_code, put_last);
    s.exact = s.exact && entered && s.first == put_last;
    return s;
}

void reset_single_byte_prefixes() {
    for (lzw_code c = 255; c >= 0; --c)
        set_code_at(c, 0);
}

void start_stream() {
    start_stream_widths();
    // No group of an earlier stream is ever read on into this one.
    engine_state.read_offset = engine_state.read_limit = 0;
    reset_single_byte_prefixes();
    for (lzw_code c = 255; c >= 0; --c)
        set_suffix_at(c, static_cast<unsigned char>(c));
    std::memset(tables.string_places, 0, MAX_CODE_LIMIT * sizeof(string_place));
    engine_state.next_code = run_settings.block_mode != 0 ? FIRST_FREE_CODE : CLEAR_CODE;
}

// The restoring loop keeps the state it changes for every code in locals: each store of a
// restored byte could alias the global records, which would then be read anew after every
// string. The locals go back to the records around each call that uses them.
class restoring_loop {
  public:
    restoring_loop() { load(); }
    void run(lzw_code prev_code, restored_string prev);

  private:
    void store() const {
        history.fill = fill_;
        history.position = position_;
        engine_state.next_code = next_code_;
        engine_state.read_offset = static_cast<std::int16_t>(offset_);
        engine_state.read_limit = static_cast<std::int16_t>(limit_);
    }
    void load() {
        fill_ = history.fill;
        position_ = history.position;
        offset_ = engine_state.read_offset;
        limit_ = engine_state.read_limit;
        bits_ = engine_state.code_bits;
        mask_ = code_mask(bits_);
        code_limit_ = engine_state.code_limit;
        end_at_width_change();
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
    // whole group of the same width is read where it lies in the input buffer, as long as the
    // buffer holds as many bytes behind it as the group buffer has spare.
    bool next_group() {
        auto& input = platform::standard_input;
        if (engine_state.clear_pending == 0 && next_code_ <= code_limit_ &&
            input.limit - input.position >= static_cast<std::size_t>(bits_) + GROUP_SPARE_BYTES) {
            group_ = input.buffer + input.position;
            input.position += static_cast<std::size_t>(bits_);
            offset_ = 0;
            limit_ = read_limit_of(bits_, bits_);
            end_at_width_change();
            return true;
        }
        return read_next_group();
    }
    [[gnu::noinline]] bool read_next_group();
    // Whether a code follows, in the group in hand or the next one.
    bool have_code() { return offset_ < limit_ || next_group(); }
    lzw_code take_code() {
        const lzw_code code = code_at_bit(group_, offset_, mask_);
        offset_ += bits_;
        return code;
    }
    restored_string restore_known(lzw_code code);
    restored_string restore_new(lzw_code code, lzw_code prev_code, const restored_string& prev);
    void enter(lzw_code prev_code, const restored_string& prev, unsigned char first);
    // A string restored whole is never longer than the stack; one made longer by a byte may be.
    void place(lzw_code code, const restored_string& s) {
        places_[code] = {s.start, static_cast<std::uint16_t>(s.length)};
    }
    void remember(lzw_code code, const restored_string& s) {
        if (s.length > STACK_CAPACITY) {
            places_[code].length = 0;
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

    unsigned char* const bytes_ = tables.history;
    std::uint16_t* const prefixes_ = tables.code_table;
    unsigned char* const suffixes_ = hash_bytes();
    string_place* const places_ = tables.string_places;
    // The group in hand: in the read buffer, or where it lies in the input buffer.
    const std::uint8_t* group_ = engine_state.read_buffer;
    const lzw_code max_code_limit_ = run_settings.max_code_limit;
    // Without block mode 256 is an ordinary code, and no code read is negative.
    const lzw_code clear_code_ = run_settings.block_mode != 0 ? CLEAR_CODE : END_OF_DATA;
    lzw_code next_code_ = engine_state.next_code;
    std::int32_t fill_;
    std::uint32_t position_;
    std::int32_t offset_;
    std::int32_t limit_;
    std::int32_t bits_;
    std::uint32_t mask_;
    lzw_code code_limit_;
};

// The next group copied out of the input by read_group, which applies a width change or reset
// and refills the input buffer.
bool restoring_loop::read_next_group() {
    group_ = engine_state.read_buffer;
    store();
    const bool more = read_group();
    if (!more && platform::standard_input.read_failed) fail_to_read();
    load();
    return more;
}

restored_string restoring_loop::restore_known(lzw_code code) {
    const string_place place = places_[code];
    const std::int32_t length = place.length;
    const std::uint32_t back = position_ - place.start;
    if (length == 0 || back > static_cast<std::uint32_t>(fill_)) {
        store();
        const restored_string s = walk_chain(code, std::nullopt);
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
restored_string restoring_loop::restore_new(lzw_code code, lzw_code prev_code,
                                            const restored_string& prev) {
    const bool entered = code == next_code_ && next_code_ < max_code_limit_;
    if (!prev.exact || prev.length >= STACK_CAPACITY) {
        store();
        const restored_string s = walk_new_code(prev_code, prev.first, entered);
        load();
        return s;
    }
    unsigned char* const to = bytes_ + fill_;
    copy_string(to, to - prev.length, prev.length);
    to[prev.length] = prev.first;
    return take(prev.length + 1, prev.first, entered);
}

void restoring_loop::enter(lzw_code prev_code, const restored_string& prev, unsigned char first) {
    prefixes_[next_code_] = static_cast<std::uint16_t>(prev_code);
    suffixes_[next_code_] = first;
    // The previous string came out just before this one, whose first byte follows it.
    if (prev.exact)
        remember(next_code_, {prev.start, prev.length + 1, prev.first, true});
    else
        places_[next_code_].length = 0;
    next_code_ = static_cast<lzw_code>(next_code_ + 1);
}

void restoring_loop::run(lzw_code prev_code, restored_string prev) {
    while (have_code()) {
        lzw_code code = take_code();
        // The code after a clear code is restored whatever it is, a second clear code too.
        if (code == clear_code_) {
            reset_single_byte_prefixes();
            engine_state.clear_pending = 1;
            next_code_ = CLEAR_CODE;
            // The entry made next, at 256, joins a string of the old table to the new one.
            prev.exact = false;
            // The rest of the group is skipped; the reset takes effect as the next one is read.
            limit_ = 0;
            if (!have_code()) break;
            code = take_code();
        }
        if (fill_ > 2 * HISTORY_WINDOW) {
            store();
            slide_history();
            load();
        }
        const restored_string now =
            code < next_code_ ? restore_known(code) : restore_new(code, prev_code, prev);
        if (next_code_ < max_code_limit_) enter(prev_code, prev, now.first);
        if (now.exact) place(code, now);
        prev_code = code;
        prev = now;
    }
    store();
}

} // namespace

void decompress_stream() {
    start_stream();
    const lzw_code first_code = read_code_or_fail();
    if (first_code == END_OF_DATA) return;
    const auto first_byte = static_cast<unsigned char>(first_code);
    platform::write_byte(standard_output, first_byte);
    if (standard_output.error) front_end::write_error();
    start_history(first_byte);
    restoring_loop{}.run(first_code, {0, 1, first_byte, first_code < 256});
    send_history();
    if (!platform::flush(standard_output)) front_end::write_error();
}

} // namespace lzw
