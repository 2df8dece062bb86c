#include "lzw/decompressor.hpp"

#include <cstring>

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

// A string as it came out. Exact when it is its code's string in the table and every code on
// its chain belongs to the current table generation: then the chain cannot change before the
// code itself is entered anew, and the bytes can stand for the code until then.
struct restored_string {
    std::uint32_t start;
    std::int32_t length;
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

lzw_code read_code_or_fail() {
    const lzw_code code = read_code();
    if (code == END_OF_DATA && platform::standard_input.read_failed) {
        send_history();
        front_end::read_error();
    }
    return code;
}

void forget_string(lzw_code code) {
    tables.string_lengths[code] = 0;
}

void remember_string(lzw_code code, std::uint32_t start, std::int32_t length) {
    if (length > STACK_CAPACITY) return forget_string(code);
    tables.string_starts[code] = start;
    tables.string_lengths[code] = static_cast<std::uint16_t>(length);
}

// Starts that lie further back than the history are forgotten each time the count enters the
// other half of its range, so that none can be taken for a recent one after the count wraps.
void forget_far_strings() {
    for (std::int32_t c = 0; c < MAX_CODE_LIMIT; ++c)
        if (history.position - tables.string_starts[c] > static_cast<std::uint32_t>(history.fill))
            forget_string(static_cast<lzw_code>(c));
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

restored_string take_string(std::int32_t length) {
    const restored_string s{history.position, length, true};
    history.fill += length;
    history.position += static_cast<std::uint32_t>(length);
    return s;
}

// The source lies wholly before the destination. A short string goes in one fixed-size move:
// the history has slack behind its last string, and the bytes moved past the string's end are
// overwritten by the strings that follow.
void copy_string(unsigned char* to, const unsigned char* from, std::int32_t length) {
    if (length <= STACK_SLACK) {
        unsigned char block[STACK_SLACK];
        std::memcpy(block, from, STACK_SLACK);
        std::memcpy(to, block, STACK_SLACK);
        return;
    }
    std::memcpy(to, from, static_cast<std::size_t>(length));
}

// The string of a code, or of the previous code and its first byte, found by walking the chain
// of prefixes. Each string is built back to front from the top of the stack down. A chain longer
// than the stack can only come from a damaged stream, whose prefixes may run through stale
// entries or in a loop.
restored_string walk_chain(lzw_code code, bool previous_and_first, unsigned char& first_byte) {
    unsigned char* const bottom = expand_stack();
    unsigned char* const end = bottom + STACK_CAPACITY;
    unsigned char* top = end;
    const auto push = [&](unsigned char byte) {
        if (top == bottom) corrupt();
        *--top = byte;
    };
    if (previous_and_first) push(first_byte);
    // The tables are read through local pointers: the stores to the stack could alias them.
    const std::uint16_t* const prefixes = tables.code_table;
    const unsigned char* const suffixes = hash_bytes();
    const lzw_code next_code = engine_state.next_code;
    bool current = true;
    for (; code >= 256; code = static_cast<lzw_code>(prefixes[code])) {
        current = current && code < next_code;
        push(suffixes[code]);
    }
    first_byte = suffixes[code];
    push(first_byte);
    const auto length = static_cast<std::int32_t>(end - top);
    std::memcpy(tables.history + history.fill, top, static_cast<std::size_t>(length));
    restored_string s = take_string(length);
    s.exact = current;
    return s;
}

restored_string restore_code(lzw_code code, unsigned char& first_byte) {
    const std::int32_t length = tables.string_lengths[code];
    const std::uint32_t back = history.position - tables.string_starts[code];
    if (length == 0 || back > static_cast<std::uint32_t>(history.fill))
        return walk_chain(code, false, first_byte);
    unsigned char* const to = tables.history + history.fill;
    const unsigned char* const from = to - back;
    first_byte = from[0];
    copy_string(to, from, length);
    return take_string(length);
}

// A code not yet in the table stands for the previous string and its first byte. In a
// well-formed stream it is the code about to be entered, and only then exact. (A header may
// give fewer than 9 bits, whose table is full from the start.)
restored_string restore_new_code(lzw_code code, lzw_code prev_code, const restored_string& prev,
                                 unsigned char& first_byte) {
    const lzw_code next_code = engine_state.next_code;
    const bool entered = code == next_code && next_code < run_settings.max_code_limit;
    if (!prev.exact || prev.length >= STACK_CAPACITY) {
        // The byte put last is the first byte of the previous string as it came out; the
        // entry gets the first byte of the chain as it stands now, which differs when the
        // chain ran through entries made since.
        const unsigned char put_last = first_byte;
        restored_string s = walk_chain(prev_code, true, first_byte);
        s.exact = s.exact && entered && first_byte == put_last;
        return s;
    }
    unsigned char* const to = tables.history + history.fill;
    copy_string(to, to - prev.length, prev.length);
    to[prev.length] = first_byte;
    restored_string s = take_string(prev.length + 1);
    s.exact = entered;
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
    for (lzw_code c = 255; c >= 0; --c) {
        set_code_at(c, 0);
        set_suffix_at(c, static_cast<unsigned char>(c));
    }
    std::memset(tables.string_lengths, 0, MAX_CODE_LIMIT * sizeof(std::uint16_t));
    engine_state.next_code = run_settings.block_mode != 0 ? FIRST_FREE_CODE : CLEAR_CODE;
}

void enter_string(lzw_code prev_code, const restored_string& prev, unsigned char first_byte) {
    auto& e = engine_state;
    set_code_at(e.next_code, static_cast<lzw_code>(prev_code & 0xFFFF));
    set_suffix_at(e.next_code, first_byte);
    // The previous string came out just before this one, whose first byte follows it.
    if (prev.exact)
        remember_string(e.next_code, prev.start, prev.length + 1);
    else
        forget_string(e.next_code);
    e.next_code = static_cast<lzw_code>(e.next_code + 1);
}

} // namespace

void decompress_stream() {
    auto& e = engine_state;
    start_stream();
    lzw_code prev_code = read_code_or_fail();
    if (prev_code == END_OF_DATA) return;
    auto first_byte = static_cast<unsigned char>(prev_code);
    platform::write_byte(standard_output, first_byte);
    if (standard_output.error) front_end::write_error();
    start_history(first_byte);
    restored_string prev{0, 1, prev_code < 256};
    for (;;) {
        lzw_code code = read_code_or_fail();
        if (code == END_OF_DATA) break;
        if (code == CLEAR_CODE && run_settings.block_mode != 0) {
            reset_single_byte_prefixes();
            e.clear_pending = 1;
            e.next_code = CLEAR_CODE;
            // The entry made next, at 256, joins a string of the old table to the new one.
            prev.exact = false;
            code = read_code_or_fail();
            if (code == END_OF_DATA) break;
        }
        if (history.fill > 2 * HISTORY_WINDOW) slide_history();
        const restored_string now = code < e.next_code
                                        ? restore_code(code, first_byte)
                                        : restore_new_code(code, prev_code, prev, first_byte);
        if (e.next_code < run_settings.max_code_limit) enter_string(prev_code, prev, first_byte);
        if (now.exact) remember_string(code, now.start, now.length);
        prev_code = code;
        prev = now;
    }
    send_history();
    if (!platform::flush(standard_output)) front_end::write_error();
}

} // namespace lzw
