// Fuzz target: arbitrary bytes restored by the threaded decoder's pipeline and by a new
// one-thread decoder, which must give the same bytes, status and offset of a damaged code. The
// pipeline runs with small sizes, so that streams of a few KiB are shared out among its threads
// in jobs whose rings fill and wrap; it is kept from one input to the next and started again for
// each, as a program keeps it from file to file.
//
//   byte 0   bit 0      the stream starts with the 3-byte header, which brings the settings
//            bit 1      no header: block mode
//            bit 2      text output
//            bits 3-5   no header: max_bits = 9 + value % (BITS - 8)
//            bits 6-7   the code bytes (after the header, if any) are given 1, 2, 4 or 8 times
//   byte 1   bits 0-2   threads: 1, 2, 3, 4, 5, 8, 16 or 0 (as many as the process may use)
//            bits 3-4   one of four sets of the pipeline's sizes
//            bit 5      the output is lent instead of copied
//            bits 6-7   the input is given whole, or in pieces of 1, 7 or 1000 bytes
//   then the stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "fuzz_support.hpp"
#include "restoring_pipeline.hpp"

namespace {

namespace lz = lzwcompress;
using lz::detail::pipeline_sizes;

// Restoring stops past this many bytes, on both sides, and only these are compared.
constexpr std::size_t OUTPUT_BUDGET = 1024 * 1024;
constexpr std::size_t OUTPUT_PIECE = 64 * 1024;
constexpr std::size_t HEADER_BYTES = 3;

constexpr unsigned THREADS[8] = {1, 2, 3, 4, 5, 8, 16, 0};
constexpr std::size_t PIECES[4] = {~std::size_t{0}, 1, 7, 1000};
// From every generation's end on shared out in jobs of one generation and rings of a few
// bytes, to sizes nearer those of a program.
const pipeline_sizes SIZES[4] = {
    {.sequential_bytes = 0,
     .sequential_bytes_unknown_length = 0,
     .shared_from = 0,
     .job_bytes = 1,
     .input_ring = 1,
     .output_ring = 64,
     .output_step = 64},
    {.sequential_bytes = 64,
     .sequential_bytes_unknown_length = 64,
     .shared_from = 0,
     .job_bytes = 64,
     .input_ring = 32,
     .output_ring = 256,
     .output_step = 100},
    {.sequential_bytes = 600,
     .sequential_bytes_unknown_length = 600,
     .shared_from = 0,
     .job_bytes = 300,
     .input_ring = 256,
     .output_ring = 1500,
     .output_step = 700},
    {.sequential_bytes = 4096,
     .sequential_bytes_unknown_length = 4096,
     .shared_from = 0,
     .job_bytes = 4096,
     .input_ring = 8192,
     .output_ring = 65536,
     .output_step = 16384},
};

std::vector<std::uint8_t> stream;
std::vector<std::uint8_t> piece(OUTPUT_PIECE);

struct outcome {
    lz::status status = lz::status::ok;
    std::vector<std::uint8_t> out;
    std::uint64_t corrupt_at = 0;
    bool over_budget = false;
};

// The stream given in pieces of `in_piece` bytes, the output taken by copies or lent, until the
// stream ends or the output passes the budget.
template <typename coder> outcome restore(coder& d, std::size_t in_piece, bool lend) {
    outcome o;
    std::span<const std::uint8_t> rest;
    if (!stream.empty()) rest = stream;
    std::size_t given_piece = std::min(rest.size(), in_piece);
    for (std::size_t calls = 0;; ++calls) {
        if (calls > 64 * (stream.size() + OUTPUT_BUDGET) + 1000) fuzz::fail("no end to the calls");
        const bool ends = given_piece == rest.size();
        const auto in = rest.first(given_piece);
        lz::status status;
        std::size_t taken;
        if (lend) {
            const lz::lent_progress p = d.decompress_lent(in, ends);
            o.out.insert(o.out.end(), p.lent.begin(), p.lent.end());
            status = p.status;
            taken = p.taken;
        } else {
            const lz::progress p = d.decompress(in, piece, ends);
            if (p.status == lz::status::need_output && p.given < piece.size())
                fuzz::fail("need_output with %zu bytes of room left", piece.size() - p.given);
            o.out.insert(o.out.end(), piece.begin(), piece.begin() + static_cast<long>(p.given));
            status = p.status;
            taken = p.taken;
        }
        if (taken > in.size()) fuzz::fail("took %zu of %zu bytes", taken, in.size());
        rest = rest.subspan(taken);
        given_piece -= taken;
        if (o.out.size() >= OUTPUT_BUDGET) {
            o.over_budget = true;
            o.out.resize(OUTPUT_BUDGET);
            return o;
        }
        if (status == lz::status::need_input) {
            if (ends || given_piece != 0)
                fuzz::fail("need_input with input left, or after its end");
            given_piece = std::min(rest.size(), in_piece);
            continue;
        }
        if (status == lz::status::need_output) continue;
        o.status = status;
        if (status == lz::status::corrupt_input) o.corrupt_at = d.corrupt_offset();
        return o;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const unsigned options = data[0];
    const unsigned shape = data[1];
    lz::decoder_settings s = lz::default_decoder_settings(fuzz::VARIANT);
    s.header = (options & 0x01) != 0;
    s.text_output = (options & 0x04) != 0;
    if (!s.header) {
        s.block_mode = (options & 0x02) != 0;
        s.max_bits = 9 + static_cast<int>(((options >> 3) & 0x07) % (fuzz::BITS - 8));
    }
    const std::span<const std::uint8_t> payload{data + 2, size - 2};
    const std::size_t header = s.header ? std::min(payload.size(), HEADER_BYTES) : 0;
    stream.assign(payload.begin(), payload.begin() + static_cast<long>(header));
    for (unsigned i = 0; i < 1u << (options >> 6); ++i)
        stream.insert(stream.end(), payload.begin() + static_cast<long>(header), payload.end());

    lz::decoder one;
    if (one.start(s) != lz::status::ok) fuzz::fail("the decoder did not start");
    const outcome want = restore(one, ~std::size_t{0}, false);

    static std::unique_ptr<lz::detail::restoring_pipeline> kept[4];
    auto& pipeline = kept[(shape >> 3) & 0x03];
    if (!pipeline)
        pipeline = std::make_unique<lz::detail::restoring_pipeline>(SIZES[(shape >> 3) & 0x03]);
    if (pipeline->start(s, THREADS[shape & 0x07]) != lz::status::ok)
        fuzz::fail("the threaded decoder did not start");
    const outcome got = restore(*pipeline, PIECES[shape >> 6], (shape & 0x20) != 0);

    fuzz::expect_same(got.out, want.out, "threaded restored bytes against one thread's");
    if (got.over_budget != want.over_budget)
        fuzz::fail("%zu bytes restored, one thread %zu", got.out.size(), want.out.size());
    if (got.over_budget) return 0;
    if (got.status != want.status)
        fuzz::fail("the stream ended as \"%s\", with one thread as \"%s\"",
                   lz::status_text(got.status), lz::status_text(want.status));
    if (got.corrupt_at != want.corrupt_at)
        fuzz::fail("corrupt at offset %llu, with one thread at %llu",
                   static_cast<unsigned long long>(got.corrupt_at),
                   static_cast<unsigned long long>(want.corrupt_at));
    if (pipeline->max_bits() != one.max_bits() || pipeline->block_mode() != one.block_mode())
        fuzz::fail("the widths told differ from one thread's");
    return 0;
}
