// Fuzz target: arbitrary bytes restored by the decompressor.
//
// The input is cut at "#LZ#" into up to eight segments, each one stream restored in turn in the
// same process, so that later streams meet the table entries that earlier ones left (libFuzzer
// also keeps the process, and so the tables, from one input to the next). A segment is:
//   byte 0, the options:
//     bit 0      1: the stream starts with the 3-byte header, checked as the program does;
//                0: no header, the settings come from the bits below
//     bit 1      no header: block mode; header: the restored bytes are written in text mode
//     bits 2-4   max_bits = 9 + value % (BITS - 8) (no header only)
//     bits 5-7   the code bytes (after the header, if any) are repeated 2^value times, so
//                that short inputs reach wide codes and full tables
//   then the stream.
// A stream must end normally or through corrupt_input; anything else aborts. Each stream is
// also restored by the independent decoder of reference_decoder.cpp: the bytes written, the
// way the stream ended, the state of the code reader and the string table must all agree.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "front_end/header_check.hpp"
#include "front_end/run_settings.hpp"
#include "fuzz_abnormal_end.hpp"
#include "fuzz_support.hpp"
#include "lzw/build_config.hpp"
#include "lzw/decompressor.hpp"
#include "lzw/engine_state.hpp"
#include "lzw/stream_format.hpp"
#include "lzw/tables.hpp"
#include "platform/stream.hpp"
#include "reference_decoder.hpp"

namespace {

constexpr std::size_t MAX_SEGMENTS = 8;
constexpr std::size_t MAX_EXPANDED_BYTES = 256 * 1024;
// Restored output is compared up to this size; beyond it the engine writes to /dev/null and
// only the way the stream ended and the table are compared.
constexpr std::size_t OUTPUT_BUDGET = 1024 * 1024;

std::vector<std::uint8_t> expanded;
std::vector<std::uint8_t> expected;
std::vector<std::uint8_t> restored;

void build_stream(std::span<const std::uint8_t> payload, std::size_t header_bytes,
                  unsigned repeat) {
    expanded.clear();
    header_bytes = std::min(header_bytes, payload.size());
    expanded.insert(expanded.end(), payload.begin(),
                    payload.begin() + static_cast<std::ptrdiff_t>(header_bytes));
    const auto codes = payload.subspan(header_bytes);
    for (unsigned i = 0; i < repeat && expanded.size() + codes.size() <= MAX_EXPANDED_BYTES; ++i)
        expanded.insert(expanded.end(), codes.begin(), codes.end());
}

// Each line feed as carriage return and line feed, as text mode writes it.
std::vector<std::uint8_t> as_text(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> text;
    text.reserve(bytes.size());
    for (const std::uint8_t byte : bytes) {
        if (byte == '\n') text.push_back('\r');
        text.push_back(byte);
    }
    return text;
}

void compare_tables() {
    for (std::int32_t c = 0; c < lzw::MAX_CODE_LIMIT; ++c) {
        const auto prefix = static_cast<std::uint16_t>(lzw::code_at(c));
        const auto suffix = lzw::suffix_at(static_cast<lzw::lzw_code>(c));
        if (prefix != fuzz::reference::prefix_of(c) || suffix != fuzz::reference::suffix_of(c))
            fuzz::fail("table entry %d is (%u, %u), the reference has (%u, %u)",
                       static_cast<int>(c), prefix, suffix, fuzz::reference::prefix_of(c),
                       fuzz::reference::suffix_of(c));
    }
}

void restore_segment(std::span<const std::uint8_t> segment) {
    if (segment.empty()) return;
    const unsigned options = segment[0];
    const bool with_header = (options & 0x01) != 0;
    const bool text_output = with_header && (options & 0x02) != 0;
    const unsigned repeat = 1U << ((options >> 5) & 0x07);
    build_stream(segment.subspan(1), with_header ? 3 : 0, repeat);

    fuzz::reset_run_settings();
    fuzz::clear_messages();
    auto& s = front_end::run_settings;
    s.decompress_mode = 1;
    fuzz::bind_input(expanded);
    std::span<const std::uint8_t> codes = expanded;
    if (with_header) {
        if (!front_end::read_stream_header("fuzz")) return;
        codes = codes.subspan(3);
    } else {
        s.no_header = 1;
        s.block_mode = (options & 0x02) != 0 ? lzw::BLOCK_MODE_FLAG : 0;
        s.max_bits = static_cast<std::int16_t>(9 + ((options >> 2) & 0x07) % (lzw::BUILD_BITS - 8));
        s.max_code_limit = static_cast<lzw::lzw_code>(lzw::lzw_code{1} << s.max_bits);
    }

    expected.clear();
    const fuzz::reference::settings model{s.max_bits, s.max_code_limit, s.block_mode != 0,
                                          lzw::STACK_CAPACITY};
    const auto want = fuzz::reference::decode(codes, model, expected, OUTPUT_BUDGET);

    auto& out = platform::standard_output;
    const auto mode = text_output ? platform::translation::text : platform::translation::binary;
    restored.clear();
    if (want.output_complete) {
        platform::bind_output_to_memory(out, restored, mode);
    } else if (!platform::rebind(out, "/dev/null", text_output ? "wt" : "wb")) {
        fuzz::fail("cannot open /dev/null for the restored bytes");
    }

    bool corrupt = false;
    try {
        lzw::decompress_stream();
    } catch (const fuzz::abnormal_end& end) {
        if (end.kind != fuzz::end_kind::corrupt_input)
            fuzz::fail("decompress_stream ended through %s", fuzz::end_name(end.kind));
        corrupt = true;
    }
    fuzz::check_engine_state("decompress_stream");
    // A stream that ends normally ends at the end of its data.
    if (!corrupt && platform::read_byte(platform::standard_input) >= 0)
        fuzz::fail("decompress_stream returned before the end of its input");

    const auto& e = lzw::engine_state;
    if (corrupt != want.corrupt || e.next_code != want.next_code || e.code_bits != want.code_bits)
        fuzz::fail(
            "the stream ended %s with next_code %d, code_bits %d; the reference ended %s with "
            "next_code %d, code_bits %d",
            corrupt ? "corrupt" : "normally", static_cast<int>(e.next_code), e.code_bits,
            want.corrupt ? "corrupt" : "normally", static_cast<int>(want.next_code),
            want.code_bits);
    if (want.output_complete) {
        // After a corrupt end the last bytes are still in the buffer, untranslated.
        std::vector<std::uint8_t> pending(out.buffer, out.buffer + out.position);
        if (text_output) pending = as_text(pending);
        restored.insert(restored.end(), pending.begin(), pending.end());
        const auto& reference = text_output ? as_text(expected) : expected;
        if (restored != reference) {
            std::size_t at = 0;
            while (at < restored.size() && at < reference.size() && restored[at] == reference[at])
                ++at;
            fuzz::fail("restored %zu bytes, the reference %zu; first difference at %zu",
                       restored.size(), reference.size(), at);
        }
    }
    platform::bind_output_to_memory(out, restored, platform::translation::binary);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start_process();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::start_process();
    std::span<const std::uint8_t> segments[MAX_SEGMENTS];
    const std::size_t count = fuzz::split_segments({data, size}, segments, MAX_SEGMENTS);
    for (std::size_t i = 0; i < count; ++i)
        restore_segment(segments[i]);
    compare_tables();
    return 0;
}
