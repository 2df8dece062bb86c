// The decompressor on crafted code streams: the special case, clear codes, block mode off, a
// full table, damaged codes, strings longer than the 16-bit build's old stack, and prefix
// chains that never end.
#include <gtest/gtest.h>

#include "lzw/engine_harness.hpp"

namespace engine_test {
namespace {

std::string restore_codes(const codes& list, int max_bits, bool block_mode) {
    const bytes stream = pack(list, max_bits, block_mode);
    return test_support::to_string(decompress_codes(stream, max_bits, block_mode));
}

struct decode_case {
    const char* name;
    int max_bits;
    bool block_mode;
    codes list;
    std::string restored;
};

void PrintTo(const decode_case& c, std::ostream* os) {
    *os << c.name;
}

class Decode : public engine_param_fixture<decode_case> {};

TEST_P(Decode, Restores) {
    const auto& c = GetParam();
    if (!width_available(c.max_bits))
        GTEST_SKIP() << c.max_bits << "-bit codes are not in this build";
    EXPECT_EQ(restore_codes(c.list, c.max_bits, c.block_mode), c.restored);
}

constexpr int B = lzw::BUILD_BITS;

INSTANTIATE_TEST_SUITE_P(
    Cases, Decode,
    ::testing::Values(
        decode_case{"RunOfSix", B, true, {0x61, 257, 258}, "aaaaaa"},
        decode_case{"TwoLiterals", B, true, {0x41, 0x42}, "AB"},
        decode_case{"NoCodeAtAll", B, true, {}, ""},
        decode_case{"ClearThenEndOfData", B, true, {0x41, CLEAR}, "A"},
        // After the clear 'C' makes entry 256; 257 is then next_code: the special case.
        decode_case{"ClearThenLiteralThen257", B, true, {0x41, 0x42, CLEAR, 0x43, 257}, "ABCCC"},
        // 257 meant "ab" before the clear and "cd" after it.
        decode_case{"ClearStartsANewGeneration",
                    B,
                    true,
                    {'a', 'b', 257, CLEAR, 'c', 'd', 257},
                    "ababcdcd"},
        decode_case{"NoBlock256RightAfterTheFirstCode", B, false, {0x41, 256}, "AAA"},
        decode_case{"NoBlock256IsATableCode", B, false, {0x41, 0x42, 256}, "ABAB"},
        decode_case{"NoBlock256NeverResets", B, false, {'a', 'b', 256, 257}, "ababba"},
        // 300 lies above next_code 258: the previous string and its own first byte.
        decode_case{"CodeAboveNextCode", B, true, {0x41, 0x42, 300, 0x43, 258}, "ABBBCBB"},
        decode_case{"FirstCodeAbove255WritesItsLowByte", B, true, {0x141, 0x42}, "AB"},
        // A header may ask for fewer than 9 bits: no entry fits, 9-bit codes throughout.
        decode_case{"MaxBits8MakesNoEntries", 8, true, {'a', 'b', 257}, "abbb"},
        decode_case{"Width12", 12, true, {'x', 'y', 257, 258, 259, 'z'}, "xyxyyxxyyz"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

class Decompressor : public engine_fixture {};

TEST_F(Decompressor, FullTableMakesNoMoreEntries) {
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
        for (long code : {511L, long{'b'}, 300L, long{'b'}})
            list.push_back(code);
        expected += std::string(static_cast<std::size_t>(511 - first + 2), 'a') + "b" +
                    std::string(static_cast<std::size_t>(300 - first + 2), 'a') + "b";
        EXPECT_EQ(restore_codes(list, 9, block), expected);
        EXPECT_EQ(lzw::engine_state.next_code, 512);
        EXPECT_EQ(lzw::engine_state.code_bits, 10)
            << "the width grows once more when the 9-bit table is full";
    }
}

// A stream read to its end leaves nothing behind for the next one.
TEST_F(Decompressor, ConsecutiveStreams) {
    EXPECT_EQ(restore_codes({0x61, 257, 258}, B, true), "aaaaaa");
    EXPECT_EQ(restore_codes({0x41, 0x42, CLEAR}, B, true), "AB");
    EXPECT_EQ(restore_codes({0x43, 0x44, 257}, B, false), "CDDD");
}

// An earlier stream's entries stay in the table: a damaged stream that reaches them restores
// what they hold. Stream one leaves 257..500 as runs of 'a' (code k: k - 255 bytes).
void decode_stream_of_runs() {
    codes runs = {'a'};
    for (long code = 257; code <= 500; ++code)
        runs.push_back(code);
    const bytes stream = pack(runs, B, true);
    const bytes out = decompress_codes(stream, B, true);
    if (out != bytes(1 + 244 * 247 / 2, 'a')) ADD_FAILURE() << "the first stream did not restore";
}

TEST_F(Decompressor, DamagedStreamThroughStaleEntries) {
    decode_stream_of_runs();
    // 300 first: its low byte 0x2C; then 257 = next_code: the string of 300 (45 'a') and 0x2C.
    EXPECT_EQ(restore_codes({300, 257}, B, true), "," + std::string(45, 'a') + ",");
}

// The code after a clear code is restored as a code, even when it is 256 again: then it is the
// special case, the first string ('a') and its first byte, entered at 256.
TEST_F(Decompressor, CodeRightAfterAClearIsNeverAClear) {
    bytes stream = pack({'a', CLEAR}, B, true);
    // A packer outside block mode writes 256 as an ordinary code in a fresh 9-bit group.
    const bytes rest = pack({CLEAR, 'b'}, B, false);
    stream.insert(stream.end(), rest.begin(), rest.end());
    EXPECT_EQ(test_support::to_string(decompress_codes(stream, B, true)), "aaab");
    EXPECT_EQ(lzw::engine_state.next_code, 258);
}

// A header may give fewer than 9 bits: the table is full from the start, so a code at
// next_code is never entered, and repeated it means the stale entry the table still holds.
TEST_F(Decompressor, TableFullFromTheStartEntersNothing) {
    EXPECT_EQ(restore_codes({'x', 'y'}, B, true), "xy"); // leaves 257 = "xy"
    EXPECT_EQ(restore_codes({'a', 'b', 257, 257}, 8, true), "abbbxyb");
}

// --- Strings longer than 32768 bytes ---

// 'b', 'a', 257 ("ba"), then 259, 260, ... each next_code: code k is "ba" and k - 258 'b'.
TEST_F(Decompressor, LongestChainsRestoreExactly) {
    const long last = lzw::BUILD_BITS == 16 ? 33025 : lzw::MAX_CODE_LIMIT - 1;
    codes list = {'b', 'a', 257};
    std::size_t size = 4;
    for (long code = 259; code <= last; ++code) {
        list.push_back(code);
        size += static_cast<std::size_t>(code - 256);
    }
    if (lzw::BUILD_BITS == 16) {
        ASSERT_GT(last - 256, 32768) << "the last string is longer than 32768 bytes";
    }
    const bytes stream = pack(list, lzw::BUILD_BITS, true);
    const bytes out = decompress_codes(stream, lzw::BUILD_BITS, true, size);
    ASSERT_EQ(out.size(), size);
    EXPECT_EQ(test_support::to_string(bytes(out.begin(), out.begin() + 4)), "baba");
    std::size_t at = 4;
    std::size_t wrong = 0;
    for (long code = 259; code <= last; ++code) {
        wrong += out[at] != 'b' || out[at + 1] != 'a';
        const auto length = static_cast<std::size_t>(code - 256);
        for (std::size_t i = 2; i < length; ++i)
            wrong += out[at + i] != 'b';
        at += length;
    }
    EXPECT_EQ(wrong, 0u);
}

// --- Chains without end ---

using DecompressorDeathTest = Decompressor;

void decode_damaged(const codes& list) {
    const bytes stream = pack(list, B, true);
    job_settings s;
    apply(s);
    memory_job job(stream, false);
    lzw::decompress_stream();
}

TEST_F(DecompressorDeathTest, PrefixLoopWithinOneStream) {
    // 258 lies above next_code; entry 258 then gets prefix 258 itself.
    EXPECT_EXIT(decode_damaged({0x41, 258, 257, 258}), ::testing::ExitedWithCode(1),
                "stdin: corrupt input\n");
}

TEST_F(DecompressorDeathTest, PrefixLoopThroughAnEarlierStream) {
    // Entry 257 becomes (500, 'a'), and 500 leads down to 257 again through stream one's entries.
    EXPECT_EXIT(
        {
            decode_stream_of_runs();
            decode_damaged({500, 257, 258});
        },
        ::testing::ExitedWithCode(1), "stdin: corrupt input\n");
}

TEST_F(DecompressorDeathTest, FailedWriteEndsWithStatus1) {
    const bytes stream = pack({0x61, 257, 258}, B, true);
    auto run = [&] {
        apply(job_settings{});
        memory_job job(stream, false);
        platform::standard_output.memory_sink = nullptr; // every write fails
        lzw::decompress_stream();
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "");
}

} // namespace
} // namespace engine_test
