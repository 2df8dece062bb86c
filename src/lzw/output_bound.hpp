// The most bytes that the codes of an input can take, which sizes both the one-shot output and
// the input that one run of the encoder's loops may take.
//
// Why the bound holds for every input. Codes go out in groups; a group of eight codes of w bits
// takes w bytes, at most 2 for each code, and so does the last group, for each of its codes.
// Each code ends a string of at least one input byte, or is a clear code, one for each table
// generation after the first: so at most input + generations codes. A generation closes at most
// eight groups early (at its widenings from 9 bits up to 16, and at its clear code), each at most
// MAX_GROUP_BYTES whatever it holds; nine are counted. A generation ends only at a ratio check,
// and the checks lie RATIO_CHECK_INTERVAL counted bytes apart, each input byte counting at most
// MOST_COUNTED_PER_BYTE: so at least INPUT_PER_GENERATION bytes of input lie between two clear
// codes, and input / INPUT_PER_GENERATION + 1 generations at most, one more counted for the
// generation in hand. The group in hand may hold codes of earlier input, one group at most.
#pragma once

#include <cstddef>

#include "stream_format.hpp"

namespace lzwcompress::detail {

inline constexpr std::size_t INPUT_PER_GENERATION =
    static_cast<std::size_t>(RATIO_CHECK_INTERVAL / MOST_COUNTED_PER_BYTE);
// Its clear code, and the groups that it closes early.
inline constexpr std::size_t GENERATION_BYTES = 2 + 9 * MAX_GROUP_BYTES;

// All but the two bytes for each input byte.
constexpr std::size_t codes_overhead(std::size_t input) {
    return GENERATION_BYTES * (input / INPUT_PER_GENERATION + 2) + MAX_GROUP_BYTES;
}
constexpr std::size_t codes_bound(std::size_t input) {
    return 2 * input + codes_overhead(input);
}

// The most input whose codes are sure to fit in `room` bytes, of which `spare` are not for
// codes; at least a few hundred bytes of room. Each input byte is given three bytes, the third
// for its share of the generations' bytes.
constexpr std::size_t input_for_room(std::size_t room, std::size_t spare) {
    return (room - spare - codes_bound(0)) / 3;
}
static_assert(GENERATION_BYTES <= INPUT_PER_GENERATION, "a third byte covers the generations");

} // namespace lzwcompress::detail
