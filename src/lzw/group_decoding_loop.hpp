// The decoder's loop over whole groups: eight codes of one width that lie in the caller's input,
// none of them at a width change, each restored from the place of its string, or as the special
// case of the code about to be entered.
//
// It is the fast form of the code-by-code loop (decoding_loop.cpp), which defines the results:
// any other code, a string whose place is unknown, or a full history stops it, and the
// code-by-code loop goes on from the first code it did not restore. The previous string is exact
// throughout. A clear code stops it as a string whose place is unknown: in block mode that of
// code 256 always is.
#pragma once

#include <cstdint>

#include "decoder_state.hpp"
#include "dos_text.hpp"

namespace lzwcompress::detail {

struct group_run {
    const std::uint8_t* input; // the next group
    const std::uint8_t* input_end;
    std::int32_t fill;
    std::uint32_t position;
    lzw_code next_code;
    // While filling, next_code + CODES_PER_GROUP may not pass this before a group.
    lzw_code entry_bound;
    // The previous string ends where the history does; it is exact.
    lzw_code prev_code;
    std::int32_t prev_length;
    // The codes of the group it stopped in that it restored, or CODES_PER_GROUP.
    int taken;
};

// The longest string after which the loop goes on: the entry made from it at the next code is
// then no longer than the stack without a test. With text output that entry may be two bytes
// longer, a widened line feed.
template <variant v> constexpr std::int32_t longest_going_on(bool widen) {
    return capacities<v>::STACK_CAPACITY - unit_length(LINE_FEED, widen);
}

// Restores whole groups of `bits` bits from r.input on while they qualify; the table fills
// (next_code below max_code_limit) or is full.
template <variant v>
void restore_whole_groups(decoder_tables<v>& t, group_run& r, int bits, bool filling, bool widen);

} // namespace lzwcompress::detail
