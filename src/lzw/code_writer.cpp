/*
 * Sends packed groups to the output, whole while codes keep coming and cut to the bytes in use at
 * the end, and changes the code width only between groups.
 */
#include "code_writer.hpp"

#include <utility>

namespace lzwcompress::detail {
namespace {

template <int... widths>
void fill_packers(whole_group_packer* of, std::integer_sequence<int, widths...>) {
    ((of[MIN_CODE_BITS + widths] = pack_whole_group<MIN_CODE_BITS + widths>), ...);
}

} // namespace

whole_group_packers::whole_group_packers() {
    fill_packers(of, std::make_integer_sequence<int, MAX_CODE_BITS - MIN_CODE_BITS + 1>{});
}

void start_writer(encoder_state& s) {
    s.buffer_bits = 0;
    s.clear_pending = false;
    std::memset(s.code_buffer, 0, sizeof s.code_buffer);
    start_widths(s);
}

void send_full_group(encoder_state& s) {
    // Eight codes of n bits fill n bytes, so the width is also the group's length.
    send_group(s, s.code_bits);
    s.buffer_bits = 0;
}

void close_group_early(encoder_state& s) {
    // Must go out before the width changes below; after a full group no bits are left and nothing
    // is sent.
    if (s.buffer_bits > 0) send_group(s, s.code_bits);
    s.buffer_bits = 0;
    if (s.clear_pending) {
        start_widths(s);
        s.clear_pending = false;
        return;
    }
    widen_codes(s);
}

void end_codes(encoder_state& s) {
    // Three codes of 9 bits make 27 bits, which round up to 4 bytes.
    const int length = (s.buffer_bits + 7) / 8;
    if (length > 0) {
        std::memcpy(s.output + s.output_fill, s.code_buffer, static_cast<std::size_t>(length));
        s.output_fill += static_cast<std::size_t>(length);
    }
    s.bytes_written += length;
    s.buffer_bits = 0;
}

} // namespace lzwcompress::detail
