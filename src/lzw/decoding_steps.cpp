/*
 * Holds the slower parts of restoring a string: the later blocks of a long copy, and the
 * rebuilding of a string from the prefix and suffix tables. The walk writes at the given fill but
 * does not advance it; that is left to the caller.
 */
#include "decoding_steps.hpp"

namespace lzwcompress::detail {

// Starts at the second block because copy_string has already moved the first.
void copy_long_string(unsigned char* to, const unsigned char* from, std::int32_t length) {
    for (std::int32_t done = STRING_SLACK; done < length; done += STRING_SLACK)
        copy_block(to + done, from + done);
}

template <variant v>
restored_string walk_chain(decoder_tables<v>& t, const history_end& at, lzw_code code,
                           std::optional<unsigned char> put_last, bool widen) {
    // Each string is built back to front from the top of the stack down.
    unsigned char* const bottom = t.stack;
    unsigned char* const end = bottom + capacities<v>::STACK_CAPACITY;
    unsigned char* top = end;
    if (put_last) *--top = *put_last;
    bool current = true;
    for (; code >= 256; code = t.prefixes[code]) {
        // A code at or past next_code is a stale entry: with next_code 300, a chain through 305 is
        // still restored, but comes back with exact false.
        current = current && code < at.next_code;
        // Tested before each push, so a looping chain ends once the stack is full.
        if (top == bottom) return NO_STRING;
        *--top = t.suffixes[code];
    }
    if (top == bottom) return NO_STRING;
    *--top = t.suffixes[code];
    unsigned char* const to = t.history + at.fill;
    std::int32_t length = 0;
    if (widen) {
        // Length counts widened bytes: an A and a line feed take three.
        for (const unsigned char* byte = top; byte != end; ++byte)
            length += put_unit(to + length, *byte, true);
    } else {
        length = static_cast<std::int32_t>(end - top);
        std::memcpy(to, top, static_cast<std::size_t>(length));
    }
    // The first byte is the restored one, so a widened line feed gives the line feed, not its
    // carriage return.
    return {at.position, length, *top, current};
}

// The template's body is visible only here, so each variant needs its instantiation to link.
template restored_string walk_chain<variant::codes_16>(decoder_tables<variant::codes_16>&,
                                                       const history_end&, lzw_code,
                                                       std::optional<unsigned char>, bool);
template restored_string walk_chain<variant::codes_12>(decoder_tables<variant::codes_12>&,
                                                       const history_end&, lzw_code,
                                                       std::optional<unsigned char>, bool);

} // namespace lzwcompress::detail
