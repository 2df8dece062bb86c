// Packing the encoder's codes into groups, and the groups into its output.
#pragma once

#include <cstring>

#include "code_packing.hpp"
#include "encoder_state.hpp"

namespace lzwcompress::detail {

// Begins a stream's codes: an empty group of 9 bits in a buffer of zeros, so that the unused
// bytes of a group closed early hold only what the stream's own earlier groups left there.
void start_writer(encoder_state& s);

// Sends the first `length` bytes of the group buffer.
inline void send_group(encoder_state& s, std::int32_t length) {
    s.bytes_written += length;
    std::memcpy(s.output + s.output_fill, s.code_buffer, MAX_GROUP_BYTES);
    s.output_fill += static_cast<std::size_t>(length);
}
// Sends a group of eight codes.
void send_full_group(encoder_state& s);
// Sends the group in hand whole, its unused bytes included, and applies the width change or
// the reset that closed it.
void close_group_early(encoder_state& s);
// Sends the bytes of the group in hand that hold code bits.
void end_codes(encoder_state& s);

inline void pack(encoder_state& s, lzw_code code) {
    pack_at(s.code_buffer, s.buffer_bits, s.code_bits, code);
    s.buffer_bits += s.code_bits;
}

// Appends a code at the current width.
inline void write_code(encoder_state& s, lzw_code code) {
    pack(s, code);
    if (s.buffer_bits == CODES_PER_GROUP * s.code_bits) send_full_group(s);
    if (s.next_code > s.code_limit || s.clear_pending) close_group_early(s);
}

} // namespace lzwcompress::detail
