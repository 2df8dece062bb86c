// Fuzz target: arbitrary bytes restored by the library's decoder.
//
// The input is cut at "#LZ#" into up to eight segments, each one stream restored in turn by one
// decoder, which is kept from one input to the next and started again for each stream, and
// must restore each as a new decoder would. A segment is:
//   byte 0, the options:
//     bit 0      1: the stream starts with the 3-byte header, which brings the settings;
//                0: no header, the settings come from the bits below
//     bit 1      no header: block mode; header: the restored bytes pass through a text_writer
//     bits 2-4   max_bits = 9 + value % (BITS - 8) (no header only)
//     bits 5-7   the code bytes (after the header, if any) are repeated 2^value times, so
//                that short inputs reach wide codes and full tables, but not past the bytes
//                that fill a table of the stream's widest codes, and a quarter more
//   then the stream.
// A stream must end normally, as corrupt input, or (with a header) as not compressed or too
// wide; it must never crash, hang or reach outside the tables. Each stream is also restored by
// the independent decoder of reference_decoder.cpp, which starts every stream from empty
// tables: the bytes restored, the way the stream ended and the offset of a damaged code must
// agree.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_support.hpp"
#include "reference_decoder.hpp"

namespace {

namespace lz = lzwcompress;

constexpr std::size_t MAX_SEGMENTS = 8;
// Restoring stops past this many bytes, in the reference and here, and only these are compared:
// a long output costs much and adds little.
constexpr std::size_t OUTPUT_BUDGET = 1024 * 1024;
// The restored bytes are taken in pieces of this size.
constexpr std::size_t OUTPUT_PIECE = 64 * 1024;
constexpr std::size_t HEADER_BYTES = 3;

lz::decoder kept_decoder;
std::vector<std::uint8_t> expanded;
std::vector<std::uint8_t> expected;
std::vector<std::uint8_t> piece(OUTPUT_PIECE);
std::vector<std::uint8_t> text_piece(2 * OUTPUT_PIECE);

// The code bytes of a table of max_bits codes filled, and a quarter more: the repetitions stop
// there, so that narrow codes do not spend long in a full table.
std::size_t most_code_bytes(int max_bits) {
    const int bits = std::clamp(max_bits, 9, fuzz::BITS);
    return static_cast<std::size_t>(5 * bits) << (bits - 5);
}

void build_stream(std::span<const std::uint8_t> payload, std::size_t header_bytes, unsigned repeat,
                  std::size_t most) {
    expanded.clear();
    header_bytes = std::min(header_bytes, payload.size());
    expanded.insert(expanded.end(), payload.begin(),
                    payload.begin() + static_cast<std::ptrdiff_t>(header_bytes));
    const auto codes = payload.subspan(header_bytes);
    for (unsigned i = 0; i < repeat; ++i) {
        if (i > 0 && expanded.size() + codes.size() > header_bytes + most) break;
        expanded.insert(expanded.end(), codes.begin(), codes.end());
    }
}

// Each line feed as carriage return and line feed, as text_writer writes it.
std::vector<std::uint8_t> as_text(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> text;
    text.reserve(bytes.size());
    for (const std::uint8_t byte : bytes) {
        if (byte == '\n') text.push_back('\r');
        text.push_back(byte);
    }
    return text;
}

// What the reference expects of a stream: its header's verdict, then the restoring.
struct expectation {
    lz::status status = lz::status::ok;
    fuzz::reference::settings model;
    fuzz::reference::outcome outcome;
};

expectation expect(const lz::decoder_settings& s) {
    expectation e;
    expected.clear();
    e.model = {s.max_bits, s.block_mode, s.header ? HEADER_BYTES : 0};
    std::span<const std::uint8_t> codes = expanded;
    if (s.header) {
        const lz::header_info h =
            lz::read_header(fuzz::VARIANT, codes.first(std::min(codes.size(), HEADER_BYTES)), true);
        e.status = h.status;
        if (h.status == lz::status::not_compressed) return e;
        e.model.max_bits = h.max_bits;
        e.model.block_mode = h.block_mode;
        if (h.status != lz::status::ok) return e;
        codes = codes.subspan(HEADER_BYTES);
    }
    e.outcome = fuzz::reference::decode(codes, e.model, expected, OUTPUT_BUDGET);
    if (e.outcome.corrupt) e.status = lz::status::corrupt_input;
    return e;
}

// Restores the stream whole, taking the restored bytes out in pieces, each compared with the
// reference's, until the stream ends or the bytes reach the budget: the status then, and the
// bytes restored.
struct result {
    lz::status status;
    std::size_t restored;
};

result restore(bool text_output) {
    lz::text_writer writer;
    std::size_t restored = 0;
    // An empty stream as callers write one: a span without storage.
    std::span<const std::uint8_t> in;
    if (!expanded.empty()) in = expanded;
    for (;;) {
        const lz::progress p = kept_decoder.decompress(in, piece, true);
        in = in.subspan(p.taken);
        const std::span<const std::uint8_t> out{piece.data(), p.given};
        const std::size_t compared = std::min(out.size(), OUTPUT_BUDGET - restored);
        const auto want = std::span{expected}.subspan(std::min(restored, expected.size()));
        fuzz::expect_same(out.first(compared), want.first(std::min(want.size(), compared)),
                          "restored bytes against the reference's");
        restored += out.size();
        if (text_output) {
            const lz::progress t = writer.translate(out, text_piece);
            if (t.taken != out.size() || writer.pending())
                fuzz::fail("text_writer took %zu of %zu bytes into room for twice as many", t.taken,
                           out.size());
            fuzz::expect_same({text_piece.data(), t.given}, as_text(out),
                              "text_writer against line feeds widened");
        }
        if (p.status == lz::status::need_output && restored < OUTPUT_BUDGET) continue;
        if (p.status == lz::status::ok && !in.empty())
            fuzz::fail("the stream ended with %zu bytes of it left", in.size());
        if (p.status == lz::status::need_input)
            fuzz::fail("the decoder asked for more input after its end");
        return {p.status, restored};
    }
}

void check_end(const expectation& e, const result& r) {
    if (e.outcome.stopped || r.restored >= OUTPUT_BUDGET) {
        // Neither is taken to its end.
        if (!e.outcome.stopped || r.restored < OUTPUT_BUDGET)
            fuzz::fail("%zu bytes restored before the end, the reference %zu", r.restored,
                       expected.size());
        return;
    }
    if (r.restored != expected.size())
        fuzz::fail("%zu bytes restored, the reference %zu", r.restored, expected.size());
    const lz::status status = r.status;
    if (status != e.status)
        fuzz::fail("the stream ended as \"%s\", the reference's as \"%s\"", lz::status_text(status),
                   lz::status_text(e.status));
    if (status == lz::status::corrupt_input &&
        kept_decoder.corrupt_offset() != e.outcome.corrupt_at)
        fuzz::fail("corrupt at offset %llu, the reference at %llu",
                   static_cast<unsigned long long>(kept_decoder.corrupt_offset()),
                   static_cast<unsigned long long>(e.outcome.corrupt_at));
    if (status != lz::status::not_compressed && (kept_decoder.max_bits() != e.model.max_bits ||
                                                 kept_decoder.block_mode() != e.model.block_mode))
        fuzz::fail("the decoder has max_bits %d, block mode %d; the stream %d, %d",
                   kept_decoder.max_bits(), kept_decoder.block_mode() ? 1 : 0, e.model.max_bits,
                   e.model.block_mode ? 1 : 0);
    // An end stays until the decoder is started again.
    const std::uint8_t one = 0;
    const lz::progress again = kept_decoder.decompress({&one, 1}, piece, true);
    if (again.status != status || again.taken != 0 || again.given != 0)
        fuzz::fail("after its end the decoder says \"%s\" and takes %zu, gives %zu",
                   lz::status_text(again.status), again.taken, again.given);
}

void restore_segment(std::span<const std::uint8_t> segment) {
    if (segment.empty()) return;
    const unsigned options = segment[0];
    lz::decoder_settings s = lz::default_decoder_settings(fuzz::VARIANT);
    s.header = (options & 0x01) != 0;
    const bool text_output = s.header && (options & 0x02) != 0;
    if (!s.header) {
        s.block_mode = (options & 0x02) != 0;
        s.max_bits = 9 + static_cast<int>(((options >> 2) & 0x07) % (fuzz::BITS - 8));
    }
    const auto payload = segment.subspan(1);
    // The widths of a header whose verdict is still to come; those of a header too wide never
    // come into play.
    const int widths = s.header && payload.size() >= HEADER_BYTES ? payload[2] & 0x1F : s.max_bits;
    build_stream(payload, s.header ? HEADER_BYTES : 0, 1U << ((options >> 5) & 0x07),
                 most_code_bytes(widths));

    const expectation e = expect(s);
    if (kept_decoder.start(s) != lz::status::ok) fuzz::fail("the decoder did not start");
    check_end(e, restore(text_output));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> segments[MAX_SEGMENTS];
    const std::size_t count = fuzz::split_segments({data, size}, segments, MAX_SEGMENTS);
    for (std::size_t i = 0; i < count; ++i)
        restore_segment(segments[i]);
    return 0;
}
