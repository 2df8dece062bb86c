// The decoder on crafted code streams: the special case, clear codes, block mode off, a full
// table, a kept decoder that restores each stream as a new one would, and strings longer than
// 32768 bytes; each for both variants. Damaged streams and their errors are in errors_test.cpp.
#include <gtest/gtest.h>

#include "lzw/codec_harness.hpp"
#include "lzw/pieces.hpp"

namespace codec_test {
namespace {

// The codes restored by the decoder, the header made for them.
std::string restore_codes(lzwcompress::decoder& d, variant v, const codes& list, int max_bits,
                          bool block_mode) {
    const bytes stream =
        concat({header_for(max_bits, block_mode), pack(list, max_bits, block_mode)});
    const decoded r = decode_with(d, default_settings(v), stream);
    EXPECT_EQ(r.status, lzwcompress::status::ok) << lzwcompress::status_text(r.status);
    return test_support::to_string(r.restored);
}

std::string restore_codes(variant v, const codes& list, int max_bits, bool block_mode) {
    lzwcompress::decoder d;
    return restore_codes(d, v, list, max_bits, block_mode);
}

// The widest codes of the variant.
constexpr int WIDEST = -1;

struct decode_case {
    const char* label;
    int max_bits;
    bool block_mode;
    codes list;
    std::string restored;
};

void PrintTo(const decode_case& c, std::ostream* os) {
    *os << c.label;
}

const decode_case decode_cases[] = {
    {"RunOfSix", WIDEST, true, {0x61, 257, 258}, "aaaaaa"},
    {"TwoLiterals", WIDEST, true, {0x41, 0x42}, "AB"},
    {"NoCodeAtAll", WIDEST, true, {}, ""},
    {"ClearThenEndOfData", WIDEST, true, {0x41, CLEAR}, "A"},
    // After the clear 'C' makes entry 256; 257 is then next_code: the special case.
    {"ClearThenLiteralThen257", WIDEST, true, {0x41, 0x42, CLEAR, 0x43, 257}, "ABCCC"},
    // 257 meant "ab" before the clear and "cd" after it.
    {"ClearStartsANewGeneration", WIDEST, true, {'a', 'b', 257, CLEAR, 'c', 'd', 257}, "ababcdcd"},
    {"NoBlock256RightAfterTheFirstCode", WIDEST, false, {0x41, 256}, "AAA"},
    {"NoBlock256IsATableCode", WIDEST, false, {0x41, 0x42, 256}, "ABAB"},
    {"NoBlock256NeverResets", WIDEST, false, {'a', 'b', 256, 257}, "ababba"},
    // 300 lies above next_code 258: the previous string and its own first byte.
    {"CodeAboveNextCode", WIDEST, true, {0x41, 0x42, 300, 0x43, 258}, "ABBBCBB"},
    {"FirstCodeAbove255WritesItsLowByte", WIDEST, true, {0x141, 0x42}, "AB"},
    // A header may ask for fewer than 9 bits: no entry fits, 9-bit codes throughout.
    {"MaxBits8MakesNoEntries", 8, true, {'a', 'b', 257}, "abbb"},
    {"MaxBits0MakesNoEntries", 0, true, {'a', 'b', 257, 'c', 300}, "abbbccc"},
    {"Width12", 12, true, {'x', 'y', 257, 258, 259, 'z'}, "xyxyyxxyyz"},
    {"Width16", 16, true, {'x', 'y', 257, 258, 259, 'z'}, "xyxyyxxyyz"},
};

class Decode : public testing::TestWithParam<std::tuple<decode_case, variant>> {};

TEST_P(Decode, Restores) {
    const auto& [c, v] = GetParam();
    const int max_bits = c.max_bits == WIDEST ? widest(v) : c.max_bits;
    if (max_bits > widest(v)) GTEST_SKIP() << max_bits << "-bit codes are not in this variant";
    EXPECT_EQ(restore_codes(v, c.list, max_bits, c.block_mode), c.restored);
    // A stream without a header restores the same with its widths given.
    if (max_bits < 9) return;
    lzwcompress::decoder d;
    const decoded bare = decode_with(d, settings_for(v, max_bits, c.block_mode, false),
                                     pack(c.list, max_bits, c.block_mode));
    EXPECT_EQ(bare.status, lzwcompress::status::ok);
    EXPECT_EQ(test_support::to_string(bare.restored), c.restored) << "without the header";
}

INSTANTIATE_TEST_SUITE_P(Table, Decode,
                         testing::Combine(testing::ValuesIn(decode_cases),
                                          testing::ValuesIn(variants)),
                         label_and_variant<decode_case>);

class Decoder : public testing::TestWithParam<variant> {};

// Codes that no encoder writes are restored, not refused: 0x61, then 300 where 257 is next,
// stands for "a" and its first byte.
TEST_P(Decoder, RestoresCodesNoEncoderWrites) {
    const bytes widest_header = {0x1F, 0x9D, static_cast<unsigned char>(0x80 | widest(GetParam())),
                                 0x61, 0x58, 0x02};
    for (const bytes& stream : {bytes{0x1F, 0x9D, 0x8C, 0x61, 0x58, 0x02}, widest_header}) {
        lzwcompress::decoder d;
        const decoded r = decode_with(d, default_settings(GetParam()), stream);
        EXPECT_EQ(r.status, lzwcompress::status::ok) << hex(stream);
        EXPECT_EQ(test_support::to_string(r.restored), "aaa") << hex(stream);
    }
}

// The reference packer widens the codes to 10 bits once the 9-bit table is full, so the codes
// after that restore only if the decoder widens them too.
TEST_P(Decoder, FullTableMakesNoMoreEntries) {
    for (bool block : {true, false}) {
        SCOPED_TRACE(block ? "block mode" : "no block mode");
        const long first = block ? 257 : 256;
        codes list = {'a'};
        std::string expected = "a";
        for (long code = first; code < 512; ++code) {
            list.push_back(code);
            expected.append(static_cast<std::size_t>(code - first + 2), 'a');
        }
        // The table is full now: 511 keeps its string, 'b' adds nothing, 300 is still all 'a'.
        for (long code : {511L, long{'b'}, 300L, long{'b'}, 511L})
            list.push_back(code);
        expected += std::string(static_cast<std::size_t>(511 - first + 2), 'a') + "b" +
                    std::string(static_cast<std::size_t>(300 - first + 2), 'a') + "b" +
                    std::string(static_cast<std::size_t>(511 - first + 2), 'a');
        EXPECT_EQ(restore_codes(GetParam(), list, 9, block), expected);
    }
}

// A stream read to its end leaves nothing behind for the next one of the same object.
TEST_P(Decoder, ConsecutiveStreams) {
    const int b = widest(GetParam());
    lzwcompress::decoder d;
    EXPECT_EQ(restore_codes(d, GetParam(), {0x61, 257, 258}, b, true), "aaaaaa");
    EXPECT_EQ(restore_codes(d, GetParam(), {0x41, 0x42, CLEAR}, b, true), "AB");
    EXPECT_EQ(restore_codes(d, GetParam(), {0x43, 0x44, 257}, b, false), "CDDD");
}

// The code after a clear code is restored as a code, even when it is 256 again: then it is the
// special case, the first string ('a') and its first byte, entered at 256. 'b' is entered at
// 257 as "aab", which the last code shows.
TEST_P(Decoder, CodeRightAfterAClearIsNeverAClear) {
    const int b = widest(GetParam());
    bytes stream = concat({header_for(b, true), pack({'a', CLEAR}, b, true)});
    // A packer outside block mode writes 256 as an ordinary code in a fresh 9-bit group.
    const bytes rest = pack({CLEAR, 'b', 257}, b, false);
    stream.insert(stream.end(), rest.begin(), rest.end());
    lzwcompress::decoder d;
    const decoded r = decode_with(d, default_settings(GetParam()), stream);
    EXPECT_EQ(r.status, lzwcompress::status::ok);
    EXPECT_EQ(test_support::to_string(r.restored), "aaabaab");
    // Also where the clear code ends a piece and the code after it comes in the next.
    for (const cut_pattern& cuts : {cut_pattern{{1}}, cut_pattern{{3, 1}}, cut_pattern{{12, 2}}}) {
        SCOPED_TRACE(testing::Message() << "pieces of " << cuts.sizes[0]);
        ASSERT_EQ(d.start(default_settings(GetParam())), lzwcompress::status::ok);
        const piece_run cut = decompress_in_pieces(d, stream, cuts, {{64}});
        EXPECT_EQ(cut.fault, "");
        EXPECT_EQ(cut.status, lzwcompress::status::ok);
        EXPECT_EQ(test_support::to_string(cut.out), "aaabaab");
    }
}

// A header may give fewer than 9 bits: the table is full from the start, so a code at
// next_code is never entered, and repeated it means what a new table holds there, zeros, also
// after a stream that entered "xy" at 257.
TEST_P(Decoder, TableFullFromTheStartEntersNothing) {
    lzwcompress::decoder d;
    EXPECT_EQ(restore_codes(d, GetParam(), {'x', 'y'}, widest(GetParam()), true), "xy");
    EXPECT_EQ(restore_codes(d, GetParam(), {'a', 'b', 257, 257}, 8, true),
              std::string("abbb").append(2, '\0').append("b"));
    EXPECT_EQ(d.max_bits(), 8);
}

// --- A decoder started again restores each stream as a new decoder would ---

// What restoring a stream gave.
struct restoring {
    lzwcompress::status status;
    bytes restored;
    std::uint64_t corrupt_offset;
};

restoring restore_stream(lzwcompress::decoder& d, const lzwcompress::decoder_settings& s,
                         const bytes& stream) {
    const decoded r = decode_with(d, s, stream);
    return {r.status, r.restored, r.corrupt_offset};
}

// What a kept decoder has been through before the stream in question: each use leaves its
// tables in another state.
struct earlier_use {
    const char* label;
    void (*use)(lzwcompress::decoder& d, variant v);
};

bytes long_input() {
    return concat({test_support::crlf_text(120000, 91), test_support::random_bytes(90000, 92)});
}

void restore_compressed(lzwcompress::decoder& d, const stream_settings& s, const bytes& input) {
    const restoring r = restore_stream(d, s, encode(s, input).stream);
    EXPECT_EQ(r.status, lzwcompress::status::ok);
}

const earlier_use earlier_uses[] = {
    {"LongWithResets", [](lzwcompress::decoder& d,
                          variant v) { restore_compressed(d, default_settings(v), long_input()); }},
    {"Short",
     [](lzwcompress::decoder& d, variant v) {
         restore_compressed(d, default_settings(v), test_support::card_numbers());
     }},
    {"Damaged",
     [](lzwcompress::decoder& d, variant v) {
         const bytes loop = concat({header_for(9, true), pack({0x41, 258, 257, 258}, 9, true)});
         EXPECT_EQ(restore_stream(d, default_settings(v), loop).status,
                   lzwcompress::status::corrupt_input);
     }},
    {"TextOutput",
     [](lzwcompress::decoder& d, variant v) {
         stream_settings s = default_settings(v);
         s.text_output = true;
         restore_compressed(d, s, long_input());
     }},
    {"Width9", [](lzwcompress::decoder& d,
                  variant v) { restore_compressed(d, settings_for(v, 9), long_input()); }},
    {"Width12NoBlock",
     [](lzwcompress::decoder& d, variant v) {
         restore_compressed(d, settings_for(v, 12, false), long_input());
     }},
    {"WithoutHeader",
     [](lzwcompress::decoder& d, variant v) {
         restore_compressed(d, settings_for(v, widest(v) - 1, true, false), long_input());
     }},
    // Tables of the other variant, which the start for this one replaces.
    {"OtherVariant",
     [](lzwcompress::decoder& d, variant v) {
         const variant other = v == variant::codes_16 ? variant::codes_12 : variant::codes_16;
         restore_compressed(d, default_settings(other), long_input());
     }},
    // Stopped partway: the output fills, and the decoder is started again.
    {"LeftPartway",
     [](lzwcompress::decoder& d, variant v) {
         const bytes stream = encode(default_settings(v), long_input()).stream;
         ASSERT_EQ(d.start(default_settings(v)), lzwcompress::status::ok);
         std::vector<std::uint8_t> room(150000);
         EXPECT_EQ(d.decompress(stream, room, true).status, lzwcompress::status::need_output);
     }},
};

// Streams whose codes reach entries they never made: a first code above 255 followed by the
// codes above it, as a crafted stream has them; codes that run through high entries of a long
// stream; and a real stream with bytes changed in it.
struct damaged_stream {
    const char* label;
    stream_settings settings;
    bytes stream;
};

std::vector<damaged_stream> damaged_streams(variant v) {
    const int b = widest(v);
    codes crafted = {300};
    for (long code = 301; code <= 339; ++code)
        crafted.push_back(code);
    codes runs = {'a'};
    for (long code = 257; code <= 600; ++code)
        runs.push_back(code);
    runs.insert(runs.end(), {1000, 601, 602, 2000, 603});
    bytes changed = encode(default_settings(v), long_input()).stream;
    for (std::size_t at = 5000; at < changed.size(); at += 7919)
        changed[at] ^= 0x5A;
    stream_settings text = default_settings(v);
    text.text_output = true;
    return {
        {"FirstCodeAbove255", default_settings(v),
         concat({header_for(b, true), pack(crafted, b, true)})},
        {"FirstCodeAbove255TextOutput", text,
         concat({header_for(b, true), pack(crafted, b, true)})},
        {"FirstCodeAbove255WithoutHeader", settings_for(v, 12, true, false),
         pack(crafted, 12, true)},
        {"HighCodesAfterRuns", default_settings(v),
         concat({header_for(b, true), pack(runs, b, true)})},
        {"BytesChanged", default_settings(v), changed},
    };
}

TEST_P(Decoder, StartedAgainRestoresAsANewDecoder) {
    const variant v = GetParam();
    for (const damaged_stream& damaged : damaged_streams(v)) {
        lzwcompress::decoder fresh;
        const restoring alone = restore_stream(fresh, damaged.settings, damaged.stream);
        for (const earlier_use& earlier : earlier_uses) {
            SCOPED_TRACE(testing::Message() << damaged.label << " after " << earlier.label);
            lzwcompress::decoder kept;
            earlier.use(kept, v);
            const restoring again = restore_stream(kept, damaged.settings, damaged.stream);
            EXPECT_EQ(again.status, alone.status);
            EXPECT_TRUE(again.restored == alone.restored)
                << again.restored.size() << " bytes against " << alone.restored.size();
            EXPECT_EQ(again.corrupt_offset, alone.corrupt_offset);
        }
    }
}

// The crafted stream of an outside report, after a stream of card numbers: nothing of them in
// what it restores.
TEST_P(Decoder, CraftedStreamShowsNothingOfTheStreamBefore) {
    const variant v = GetParam();
    codes crafted = {300};
    for (long code = 301; code <= 339; ++code)
        crafted.push_back(code);
    lzwcompress::decoder d;
    restore_compressed(d, default_settings(v), test_support::card_numbers());
    const std::string restored = restore_codes(d, v, crafted, 9, true);
    lzwcompress::decoder fresh;
    EXPECT_EQ(restored, restore_codes(fresh, v, crafted, 9, true));
    EXPECT_EQ(restored.find_first_of("0123456789"), std::string::npos);
}

// --- Strings longer than 32768 bytes ---

// 'b', 'a', 257 ("ba"), then 259, 260, ... each next_code: code k is "ba" and k - 258 'b'. In
// the 16-bit variant the last string is longer than 32768 bytes; the restored bytes are
// checked as they come.
TEST_P(Decoder, LongestChainsRestoreExactly) {
    const variant v = GetParam();
    const int b = widest(v);
    const long last = v == variant::codes_16 ? 33025 : (1L << b) - 1;
    codes list = {'b', 'a', 257};
    std::uint64_t size = 4;
    for (long code = 259; code <= last; ++code) {
        list.push_back(code);
        size += static_cast<std::uint64_t>(code - 256);
    }
    if (v == variant::codes_16) {
        ASSERT_GT(last - 256, 32768) << "the last string is longer than 32768 bytes";
    }
    const bytes stream = concat({header_for(b, true), pack(list, b, true)});
    lzwcompress::decoder d;
    ASSERT_EQ(d.start(default_settings(v)), lzwcompress::status::ok);
    // Where the check is: in the string of `code`, `at` bytes in ("baba" counts as code 258).
    long code = 258;
    std::uint64_t at = 0, total = 0, wrong = 0;
    const auto expected_byte = [&]() -> unsigned char {
        const std::uint64_t length = code == 258 ? 4 : static_cast<std::uint64_t>(code - 256);
        if (at == length) {
            ++code;
            at = 0;
        }
        const std::uint64_t i = at++;
        if (code == 258) return i % 2 == 0 ? 'b' : 'a';
        return i == 1 ? 'a' : 'b';
    };
    std::vector<unsigned char> out(1 << 20);
    std::span<const unsigned char> in = stream;
    for (;;) {
        const lzwcompress::progress p = d.decompress(in, out, true);
        in = in.subspan(p.taken);
        for (std::size_t i = 0; i < p.given; ++i)
            wrong += out[i] != expected_byte() ? 1 : 0;
        total += p.given;
        if (p.status != lzwcompress::status::need_output) {
            EXPECT_EQ(p.status, lzwcompress::status::ok);
            break;
        }
    }
    EXPECT_EQ(total, size);
    EXPECT_EQ(wrong, 0u);
}

INSTANTIATE_TEST_SUITE_P(Variants, Decoder, testing::ValuesIn(variants), variant_of);

} // namespace
} // namespace codec_test
