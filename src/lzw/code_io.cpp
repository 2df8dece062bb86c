/*
 * Moves groups of codes between the buffers of the one shared engine_state and the standard
 * streams. The header's write_code and read_code call in here when a group is used up, when
 * next_code passes code_limit or when a clear is pending. Widths change only between groups, and
 * start_stream_widths has to set them before the first code.
 */
#include "lzw/code_io.hpp"

#include <array>
#include <utility>

#include "front_end/abnormal_end.hpp"
#include "front_end/run_settings.hpp"
#include "platform/stream.hpp"

namespace lzw {

engine_state_record engine_state;

namespace {

using front_end::run_settings;
using platform::standard_input;
using platform::standard_output;

// After a reset the codes are 9 bits wide again, even when 9 is max_bits.
void carry_out_reset() {
    engine_state.code_bits = MIN_CODE_BITS;
    engine_state.code_limit = MIN_CODE_LIMIT;
    engine_state.clear_pending = 0;
}

template <int... widths>
constexpr std::array<whole_group_packer, sizeof...(widths)>
packers_of(std::integer_sequence<int, widths...>) {
    return {pack_whole_group<MIN_CODE_BITS + widths>...};
}
constexpr auto whole_group_packers =
    packers_of(std::make_integer_sequence<int, BUILD_BITS - MIN_CODE_BITS + 1>{});

} // namespace

whole_group_packer whole_group_packer_for(int bits) {
    // There is no range check: bits must lie from MIN_CODE_BITS to BUILD_BITS, and MIN_CODE_BITS
    // picks entry 0.
    return whole_group_packers[static_cast<std::size_t>(bits - MIN_CODE_BITS)];
}

void start_stream_widths() {
    engine_state.code_bits = MIN_CODE_BITS;
    engine_state.code_limit = MIN_CODE_LIMIT;
}

void widen_codes() {
    auto& e = engine_state;
    e.code_bits = static_cast<std::int16_t>(e.code_bits + 1);
    // Widening from 9 to 10 bits gives the limit 1023, unless 10 is max_bits.
    e.code_limit = e.code_bits == run_settings.max_bits
                       ? run_settings.max_code_limit
                       : static_cast<lzw_code>((1 << e.code_bits) - 1);
}

void send_full_group() {
    send_group(engine_state.code_bits);
    engine_state.buffer_bits = 0;
}

void close_group_early() {
    auto& e = engine_state;
    // Zero when a full group has just been sent; then only the width changes.
    if (e.buffer_bits > 0) {
        auto length = static_cast<std::size_t>(e.code_bits);
        if (platform::write_block(standard_output, e.code_buffer, length) < length)
            front_end::write_error();
        e.bytes_written += e.code_bits;
    }
    e.buffer_bits = 0;
    if (e.clear_pending != 0)
        carry_out_reset();
    else
        widen_codes();
}

void end_stream() {
    auto& e = engine_state;
    // Rounded up to whole bytes: two 9-bit codes, 18 bits, take 3.
    auto length = static_cast<std::size_t>((e.buffer_bits + 7) / 8);
    if (e.buffer_bits > 0) platform::write_block(standard_output, e.code_buffer, length);
    e.bytes_written += static_cast<byte_count>(length);
    e.buffer_bits = 0;
    if (!platform::flush(standard_output)) front_end::write_error();
}

bool read_group() {
    auto& e = engine_state;
    // Widening comes first so that a pending reset overrides it.
    if (e.next_code > e.code_limit) widen_codes();
    if (e.clear_pending > 0) carry_out_reset();
    auto length = static_cast<std::size_t>(e.code_bits);
    auto got = static_cast<int>(platform::read_bytes(standard_input, e.read_buffer, length));
    if (got <= 0) {
        e.read_limit = 0;
        return false;
    }
    e.read_offset = 0;
    // Nine bytes of 9-bit codes give 72 - 8 = 64, so the last code starts at bit 63. One byte
    // gives 0, which counts as the end of data.
    e.read_limit = static_cast<std::int16_t>(read_limit_of(got, e.code_bits));
    return e.read_limit > 0;
}

} // namespace lzw
