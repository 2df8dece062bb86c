// The one-shot calls on whole buffers, and compress_bound: no stream is longer than the bound,
// also for the inputs that compress worst (random bytes, every pair of bytes once so that every
// byte ends a string, at every width, and at 9 bits with a table reset every few thousand
// bytes), and a bound that does not fit in a size_t is 0.
#include <gtest/gtest.h>

#include <limits>

#include "lzw/codec_harness.hpp"

namespace codec_test {
namespace {

using lzwcompress::status;

class OneShot : public testing::TestWithParam<variant> {};

TEST_P(OneShot, RoundTripsAndMatchesTheStreamingCalls) {
    const variant v = GetParam();
    for (const bytes& input :
         {bytes{}, bytes{'A'}, test_support::crlf_text(100000, 91),
          concat({test_support::random_bytes(80000, 92), test_support::zero_pairs(50000, 93)})}) {
        for (const bool header : {true, false}) {
            SCOPED_TRACE(testing::Message() << input.size() << " bytes, header " << header);
            stream_settings s = default_settings(v);
            s.header = header;
            bytes stream = {0xEE}; // replaced
            ASSERT_EQ(lzwcompress::compress(s, input, stream), status::ok);
            EXPECT_TRUE(stream == encode(s, input).stream);
            bytes restored = {0xEE};
            ASSERT_EQ(lzwcompress::decompress(s, stream, restored), status::ok);
            EXPECT_TRUE(restored == input);
        }
    }
}

// A stream restores to many times its size: the output grows as it must.
TEST_P(OneShot, RestoresFarMoreThanItsInput) {
    const stream_settings s = default_settings(GetParam());
    const bytes input(8 << 20, 0);
    bytes stream;
    ASSERT_EQ(lzwcompress::compress(s, input, stream), status::ok);
    EXPECT_LT(stream.size() * 1000, input.size());
    bytes restored;
    ASSERT_EQ(lzwcompress::decompress(s, stream, restored), status::ok);
    EXPECT_TRUE(restored == input);
}

// An error ends the call with the bytes restored ahead of it.
TEST_P(OneShot, ReturnsTheErrors) {
    const stream_settings s = default_settings(GetParam());
    bytes out;
    EXPECT_EQ(lzwcompress::decompress(s, test_support::from_string("plain text"), out),
              status::not_compressed);
    EXPECT_EQ(lzwcompress::decompress(s, bytes{0x1F, 0x9D, 0x91}, out), status::too_wide);
    const int b = widest(GetParam());
    const bytes looping = concat({header_for(b, true), pack({0x41, 258, 257, 258}, b, true)});
    EXPECT_EQ(lzwcompress::decompress(s, looping, out), status::corrupt_input);
    EXPECT_EQ(test_support::to_string(out), "AAAAA");
}

INSTANTIATE_TEST_SUITE_P(Variants, OneShot, testing::ValuesIn(variants), variant_of);

// --- compress_bound ---

struct bound_case {
    variant v;
    int max_bits;
    bool block_mode;
    bool text_input;
};

std::vector<bound_case> bound_cases() {
    std::vector<bound_case> out;
    for (const variant v : variants)
        for (int bits = 9; bits <= widest(v); ++bits)
            for (const bool block : {true, false})
                out.push_back({v, bits, block, false});
    out.push_back({variant::codes_16, 9, true, true});
    out.push_back({variant::codes_12, 9, true, true});
    return out;
}

std::string bound_name(const testing::TestParamInfo<bound_case>& row) {
    const auto& c = row.param;
    return variant_name(c.v) + "Bits" + std::to_string(c.max_bits) +
           (c.block_mode ? "Block" : "NoBlock") + (c.text_input ? "Text" : "");
}

class CompressBound : public testing::TestWithParam<bound_case> {};

// Every pair of bytes once, in a sequence of 65536 bytes (a de Bruijn sequence): no string
// of two bytes is met twice, so every byte ends a string while the table fills.
bytes every_pair_once() {
    bytes out;
    int word[3] = {};
    const auto extend = [&](auto& self, int t, int p) -> void {
        if (t > 2) {
            if (2 % p == 0)
                for (int j = 1; j <= p; ++j)
                    out.push_back(static_cast<unsigned char>(word[j]));
            return;
        }
        word[t] = word[t - p];
        self(self, t + 1, p);
        for (int j = word[t - p] + 1; j < 256; ++j) {
            word[t] = j;
            self(self, t + 1, t);
        }
    };
    extend(extend, 1, 1);
    return out;
}

// Random bytes end a string at nearly every byte, and every pair once ends one at every byte;
// at 9 bits in block mode each ratio check resets the table, and an input of line feeds
// counted twice brings the checks twice as often. Sizes from none up, around the interval of
// the checks.
TEST_P(CompressBound, HoldsForTheWorstInputs) {
    const auto& c = GetParam();
    stream_settings s = settings_for(c.v, c.max_bits, c.block_mode);
    s.text_input = c.text_input;
    bytes noise = test_support::random_bytes(300000, 94);
    bytes pairs = every_pair_once();
    ASSERT_EQ(pairs.size(), 65536u);
    pairs.insert(pairs.end(), pairs.begin(), pairs.end());
    if (c.text_input)
        for (std::size_t i = 0; i < noise.size(); i += 2)
            noise[i] = '\n';
    std::size_t resets = 0;
    for (const bytes* data : {&noise, &pairs})
        for (const std::size_t size :
             {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{100},
              std::size_t{4999}, std::size_t{5000}, std::size_t{10001}, std::size_t{65536},
              data->size()}) {
            SCOPED_TRACE(testing::Message()
                         << size << " bytes of " << (data == &noise ? "noise" : "pairs"));
            const std::span<const unsigned char> input = std::span(*data).first(size);
            const encoded r = encode(s, input);
            ASSERT_EQ(r.status, status::ok);
            EXPECT_LE(r.stream.size(), lzwcompress::compress_bound(size));
            if (data == &noise && size == noise.size() && c.block_mode) {
                const codes list =
                    reference_unpack(std::span(r.stream).subspan(3), c.max_bits, true);
                resets = static_cast<std::size_t>(std::count(list.begin(), list.end(), CLEAR));
            }
        }
    if (c.block_mode && c.max_bits == 9) {
        EXPECT_GT(resets, 10u) << "the table is not reset often";
    }
}

INSTANTIATE_TEST_SUITE_P(Sweep, CompressBound, testing::ValuesIn(bound_cases()), bound_name);

TEST(CompressBound, GrowsWithTheInput) {
    EXPECT_GE(lzwcompress::compress_bound(0), 3u);
    for (std::size_t size = 0; size < 100000; size += 997)
        EXPECT_LE(lzwcompress::compress_bound(size), lzwcompress::compress_bound(size + 1));
}

// The bound's formula in integers wide enough never to wrap: the header, two bytes for each
// input byte and each clear code, nine groups closed early of 16 bytes for each generation,
// and the last group.
__extension__ typedef unsigned __int128 wide;
wide bound_formula(std::size_t in_size) {
    const wide generations = in_size / 5000 + 2;
    return 3 + 2 * (in_size + generations) + 9 * 16 * generations + 16;
}

// The bound is the formula wherever that fits in a size_t, and 0 from the first input whose
// bound does not, on to the largest size; the C call gives the same.
TEST(CompressBound, IsZeroWhereItDoesNotFit) {
    constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
    std::size_t fits = 0; // the largest input whose bound fits
    for (std::size_t step = most / 2 + 1; step > 0; step /= 2)
        if (bound_formula(fits + step) <= most) fits += step;
    ASSERT_LE(bound_formula(fits), most);
    ASSERT_GT(bound_formula(fits + 1), most);
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{5000},
                                   std::size_t{1} << 31, fits / 3, fits - 1, fits}) {
        EXPECT_EQ(wide{lzwcompress::compress_bound(size)}, bound_formula(size)) << size;
        EXPECT_EQ(lzwc_compress_bound(size), lzwcompress::compress_bound(size)) << size;
    }
    for (const std::size_t size : {fits + 1, fits + 5000, most / 2, most - 1, most}) {
        EXPECT_EQ(lzwcompress::compress_bound(size), 0u) << size;
        EXPECT_EQ(lzwc_compress_bound(size), 0u) << size;
    }
}

} // namespace
} // namespace codec_test
