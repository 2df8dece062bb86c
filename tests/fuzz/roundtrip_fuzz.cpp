// Fuzz target: arbitrary bytes compressed, then restored; the result must equal the input.
//
// Input: the two option bytes of fuzz::read_choice, then the body of the data, repeated as
// fuzz::repeat_body says up to fuzz::deep_size of the width. Bit 7 of byte 0: the stream is
// also made by an encoder that finds every string through its hash table alone, and must come
// out the same.
//
// The encoders and the decoder are kept from one input to the next, as one program run keeps
// its objects from file to file, and must write and restore each stream as new objects do.
// Every input goes through the encoder with the string index, and only those with bit 7
// through the one without it: the two have seen different streams before, and agree only if
// neither stream depends on them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_support.hpp"
#include "internal_access.hpp"

namespace {

namespace lz = lzwcompress;

lz::encoder kept_encoder;
lz::encoder hashed_encoder;
lz::decoder kept_decoder;
std::vector<std::uint8_t> plain;
std::vector<std::uint8_t> compressed;
std::vector<std::uint8_t> compressed_by_hash;
std::vector<std::uint8_t> restored;

// Without the string index, the encoder finds every string through the hash table alone.
void compress_into(lz::encoder& e, const lz::encoder_settings& s, bool index,
                   std::vector<std::uint8_t>& out) {
    const lz::status started =
        index ? e.start(s) : lz::detail::internal_access::start_hash_table_only(e, s);
    if (started != lz::status::ok) fuzz::fail("the encoder did not start");
    out.resize(lz::compress_bound(plain.size()));
    const lz::progress p = e.compress(plain, out, true);
    if (p.status != lz::status::ok || p.taken != plain.size())
        fuzz::fail("compressing %zu bytes into their bound of %zu: \"%s\", %zu taken", plain.size(),
                   out.size(), lz::status_text(p.status), p.taken);
    out.resize(p.given);
}

// The first byte counts one, and with text_input every later line feed two.
std::uint64_t counted_bytes(const lz::encoder_settings& s) {
    if (plain.empty()) return 1;
    const auto line_feeds = s.text_input ? std::count(plain.begin() + 1, plain.end(), '\n') : 0;
    return plain.size() + static_cast<std::uint64_t>(line_feeds);
}

// The counts of the ratio report, exact; so the front end's verdict that a stream grew
// (counted_out above counted_in, exit status 2) is right as well.
void check_counts(const lz::encoder& e, const lz::encoder_settings& s) {
    const std::uint64_t header = s.header ? 0 : 3;
    if (e.counted_out() != compressed.size() + header)
        fuzz::fail("counted_out %llu for a stream of %zu bytes",
                   static_cast<unsigned long long>(e.counted_out()), compressed.size());
    const std::uint64_t in = counted_bytes(s);
    if (e.counted_in() != in)
        fuzz::fail("counted_in %llu, expected %llu",
                   static_cast<unsigned long long>(e.counted_in()),
                   static_cast<unsigned long long>(in));
}

void compress(const lz::encoder_settings& s, bool by_hash_too) {
    compress_into(kept_encoder, s, true, compressed);
    check_counts(kept_encoder, s);
    if (by_hash_too) {
        compress_into(hashed_encoder, s, false, compressed_by_hash);
        fuzz::expect_same(compressed, compressed_by_hash,
                          "the stream of the string index against the hash table's");
        check_counts(hashed_encoder, s);
    }
    if (s.header) {
        const auto flags = static_cast<std::uint8_t>(s.max_bits | (s.block_mode ? 0x80 : 0));
        if (compressed.size() < 3 || compressed[0] != 0x1F || compressed[1] != 0x9D ||
            compressed[2] != flags)
            fuzz::fail("wrong header for max_bits %d, block mode %d", s.max_bits,
                       s.block_mode ? 1 : 0);
    }
}

void restore(const lz::encoder_settings& s) {
    lz::decoder_settings given = fuzz::decoding(s);
    if (s.header) {
        // The header alone must bring the settings back.
        given.max_bits = s.max_bits == 9 ? fuzz::BITS : 9;
        given.block_mode = !s.block_mode;
    }
    if (kept_decoder.start(given) != lz::status::ok) fuzz::fail("the decoder did not start");
    restored.resize(plain.size() + 1);
    const lz::progress p = kept_decoder.decompress(compressed, restored, true);
    if (p.status != lz::status::ok || p.taken != compressed.size())
        fuzz::fail("restoring a stream of %zu bytes: \"%s\", %zu taken", compressed.size(),
                   lz::status_text(p.status), p.taken);
    restored.resize(p.given);
    if (kept_decoder.max_bits() != s.max_bits || kept_decoder.block_mode() != s.block_mode)
        fuzz::fail("the decoder has max_bits %d, block mode %d; the stream %d, %d",
                   kept_decoder.max_bits(), kept_decoder.block_mode() ? 1 : 0, s.max_bits,
                   s.block_mode ? 1 : 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input{data, size};
    fuzz::choice c = fuzz::read_choice(input);
    const auto body = input.subspan(std::min<std::size_t>(2, size));
    fuzz::repeat_body(body, c.size_code, c.vary, fuzz::deep_size(c.settings.max_bits), plain);
    fuzz::choose_hash(c.settings, c.hash_code, plain.size());
    compress(c.settings, c.target_bit);
    restore(c.settings);
    fuzz::expect_same(restored, plain, "restored bytes against the data");
    return 0;
}
