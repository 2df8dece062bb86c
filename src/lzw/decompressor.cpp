#include "lzw/decompressor.hpp"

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

// Each string is built back to front, from the top of the stack down, so that it lies in
// order for one block write (the slack behind the stack lets it be read in whole moves). A chain longer than the stack can only come from a damaged
// stream, whose prefixes may run through stale entries or in a loop.
class string_stack {
  public:
    void push(unsigned char byte) {
        if (top_ == bottom_) front_end::corrupt_input();
        *--top_ = byte;
    }
    void write_out() {
        platform::write_short_bytes(standard_output, top_, static_cast<std::size_t>(end_ - top_));
        top_ = end_;
    }

  private:
    unsigned char* const bottom_ = expand_stack();
    unsigned char* const end_ = bottom_ + STACK_CAPACITY;
    unsigned char* top_ = end_;
};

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
    engine_state.next_code = run_settings.block_mode != 0 ? FIRST_FREE_CODE : CLEAR_CODE;
}

lzw_code read_code_or_fail() {
    const lzw_code code = read_code();
    if (code == END_OF_DATA && platform::standard_input.read_failed) front_end::read_error();
    return code;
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
    string_stack stack;
    for (;;) {
        lzw_code code = read_code_or_fail();
        if (code == END_OF_DATA) break;
        if (code == CLEAR_CODE && run_settings.block_mode != 0) {
            reset_single_byte_prefixes();
            e.clear_pending = 1;
            e.next_code = CLEAR_CODE;
            code = read_code_or_fail();
            if (code == END_OF_DATA) break;
        }
        const lzw_code this_code = code;
        if (code >= e.next_code) {
            // The code of the entry about to be made: the previous string and its first byte.
            stack.push(first_byte);
            code = prev_code;
        }
        // The tables are read through local pointers: the stores to the stack could alias them.
        const std::uint16_t* const prefixes = tables.code_table;
        const unsigned char* const suffixes = hash_bytes();
        for (; code >= 256; code = static_cast<lzw_code>(prefixes[code]))
            stack.push(suffixes[code]);
        first_byte = suffixes[code];
        stack.push(first_byte);
        stack.write_out();
        if (e.next_code < run_settings.max_code_limit) {
            set_code_at(e.next_code, static_cast<lzw_code>(prev_code & 0xFFFF));
            set_suffix_at(e.next_code, first_byte);
            e.next_code = static_cast<lzw_code>(e.next_code + 1);
        }
        prev_code = this_code;
    }
    if (!platform::flush(standard_output)) front_end::write_error();
}

} // namespace lzw
