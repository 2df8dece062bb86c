// What the decoder's two loops share: strings copied within the history, line feeds widened in
// text output, and chains of prefixes walked.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>

#include "decoder_state.hpp"
#include "dos_text.hpp"

namespace lzwcompress::detail {

// The first restored byte of a string that lies in the history: a carriage return followed by
// a line feed in one string is a widened line feed, since a restored carriage return comes out
// alone and a line feed never without one.
inline unsigned char first_of(const unsigned char* from, std::int32_t length, bool widen) {
    const unsigned char first = from[0];
    if (widen && first == CARRIAGE_RETURN && length > 1 && from[1] == LINE_FEED) [[unlikely]]
        return LINE_FEED;
    return first;
}

// The first restored byte of a string in the history, and the bytes it takes there: a line
// feed takes two where it is widened. Told apart from a restored carriage return by the test
// of the carriage return alone, which is rare.
struct unit {
    unsigned char byte;
    std::int32_t length;
};
inline unit first_unit_of(const unsigned char* from, std::int32_t length, bool widen) {
    const unsigned char first = from[0];
    if (widen && first == CARRIAGE_RETURN) [[unlikely]] {
        if (length > 1 && from[1] == LINE_FEED) return {LINE_FEED, WIDENED_LINE_FEED_BYTES};
    }
    return {first, 1};
}

// The source lies wholly before the destination. The string goes in fixed-size blocks: the
// history has slack behind its last string, and the bytes moved past the string's end are
// overwritten by the strings that follow. A block may read bytes that an earlier block of the
// same string has just overwritten, but only ones past the source string's end.
inline void copy_block(unsigned char* to, const unsigned char* from) {
    unsigned char block[STRING_SLACK];
    std::memcpy(block, from, STRING_SLACK);
    std::memcpy(to, block, STRING_SLACK);
}

// The blocks of a string after its first.
void copy_long_string(unsigned char* to, const unsigned char* from, std::int32_t length);

inline void copy_string(unsigned char* to, const unsigned char* from, std::int32_t length) {
    copy_block(to, from);
    if (length > STRING_SLACK) [[unlikely]]
        copy_long_string(to, from, length);
}

// What restoring a code gives when its chain of prefixes is longer than any well-formed string.
inline constexpr restored_string NO_STRING{0, -1, 0, false};
// What restoring a code gives when the decoder pauses before it (see decoder_state::paused_for).
inline constexpr restored_string PAUSED_STRING{0, -2, 0, false};

// Where the history stands for a walk.
struct history_end {
    std::int32_t fill;
    std::uint32_t position;
    lzw_code next_code;
};

// The string of a code, or of the previous code and the previous string's first byte
// (put_last), found by walking the chain of prefixes, put at the end of the history. A chain
// longer than the stack can only come from a damaged stream, whose prefixes may run through
// stale entries or in a loop: NO_STRING then, and nothing put.
template <variant v>
restored_string walk_chain(decoder_tables<v>& t, const history_end& at, lzw_code code,
                           std::optional<unsigned char> put_last, bool widen);

// The string of a code not yet in the table when the previous string cannot be copied: the
// previous string and put_last, the first byte of the previous string as it came out. The entry
// gets the first byte of the chain as it stands now, which differs when the chain ran through
// entries made since.
template <variant v>
restored_string walk_new_code(decoder_tables<v>& t, const history_end& at, lzw_code prev_code,
                              unsigned char put_last, bool entered, bool widen) {
    restored_string s = walk_chain<v>(t, at, prev_code, put_last, widen);
    s.exact = s.exact && entered && s.first == put_last;
    return s;
}

} // namespace lzwcompress::detail
