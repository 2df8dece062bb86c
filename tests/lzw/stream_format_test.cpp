// The compressed stream byte for byte: header, bit order, groups, the width schedule, clear
// codes in mid-group, the filler of groups closed early, and streams cut short. The writer and
// the reader are driven as the engines drive them, with next_code advanced one entry per code.
#include <gtest/gtest.h>

#include <set>

#include "lzw/engine_harness.hpp"

namespace engine_test {
namespace {

using lzw::engine_state;

// --- Driving write_code and read_code as the engines do ---

struct written {
    bytes stream;
    std::vector<int> widths; // code_bits when each code was written
    lzw::byte_count bytes_written = 0;
    group_bytes group_before{};
};

// The compressor's order: write the code, then make the entry while the table has room; at a
// reset the table restarts at 257 and clear_pending is raised before the clear code goes out.
written drive_writer(const codes& list, int max_bits, bool block_mode) {
    job_settings s;
    s.max_bits = max_bits;
    s.block_mode = block_mode;
    apply(s);
    const lzw::lzw_code max_code_limit = front_end::run_settings.max_code_limit;
    written result;
    result.group_before = writer_group_now();
    memory_job job({});
    engine_state.buffer_bits = 0;
    engine_state.bytes_written = 3;
    engine_state.clear_pending = 0;
    engine_state.code_bits = 9;
    engine_state.code_limit = 511;
    engine_state.next_code = block_mode ? 257 : 256;
    for (long code : list) {
        result.widths.push_back(engine_state.code_bits);
        if (block_mode && code == CLEAR) {
            engine_state.next_code = 257;
            engine_state.clear_pending = 1;
            lzw::write_code(lzw::CLEAR_CODE);
            continue;
        }
        lzw::write_code(static_cast<lzw::lzw_code>(code));
        if (engine_state.next_code < max_code_limit) ++engine_state.next_code;
    }
    lzw::write_code(lzw::END_OF_DATA);
    result.stream = job.out();
    result.bytes_written = engine_state.bytes_written;
    return result;
}

// The decompressor's order: one entry after each code but the first; a clear code restarts the
// table at 256 and the code after it makes the entry at 256.
codes drive_reader(std::span<const unsigned char> stream, int max_bits, bool block_mode) {
    job_settings s;
    s.max_bits = max_bits;
    s.block_mode = block_mode;
    apply(s);
    const lzw::lzw_code max_code_limit = front_end::run_settings.max_code_limit;
    memory_job job(stream);
    engine_state.code_bits = 9;
    engine_state.code_limit = 511;
    engine_state.next_code = block_mode ? 257 : 256;
    codes out;
    lzw::lzw_code code = lzw::read_code();
    if (code < 0) return out;
    out.push_back(code);
    while ((code = lzw::read_code()) >= 0) {
        out.push_back(code);
        if (block_mode && code == lzw::CLEAR_CODE) {
            engine_state.clear_pending = 1;
            engine_state.next_code = 256;
            if ((code = lzw::read_code()) < 0) break;
            out.push_back(code);
        }
        if (engine_state.next_code < max_code_limit) ++engine_state.next_code;
    }
    EXPECT_EQ(lzw::read_code(), -1) << "the end of the data stays the end";
    return out;
}

// Codes of every value the width allows, except 256 in block mode, with clear codes where
// asked for.
codes sample_codes(std::size_t count, int max_bits, bool block_mode,
                   const std::set<std::size_t>& clears = {}) {
    reference_packer widths(max_bits, block_mode, garbage_group());
    codes out;
    std::uint32_t x = 12345;
    for (std::size_t k = 0; k < count; ++k) {
        long code;
        if (clears.count(k) != 0) {
            code = CLEAR;
        } else {
            x = x * 1103515245u + 12345u;
            code = static_cast<long>((x >> 8) & ((1u << widths.width()) - 1));
            if (block_mode && code == CLEAR) code = 257;
        }
        widths.put(code);
        out.push_back(code);
    }
    return out;
}

// --- Whole streams from the compressor ---

struct stream_case {
    const char* name;
    std::string input;
    int max_bits;
    bool block_mode;
    bool no_header;
    bytes expected;
};

void PrintTo(const stream_case& c, std::ostream* os) {
    *os << c.name;
}

class CompressedStream : public engine_param_fixture<stream_case> {};

TEST_P(CompressedStream, IsExactlyTheseBytes) {
    const auto& c = GetParam();
    if (!width_available(c.max_bits))
        GTEST_SKIP() << c.max_bits << "-bit codes are not in this build";
    job_settings s;
    s.max_bits = c.max_bits;
    s.block_mode = c.block_mode;
    s.no_header = c.no_header;
    const compressed result = compress(test_support::from_string(c.input), s);
    EXPECT_EQ(hex(result.stream), hex(c.expected));
    if (!c.no_header) {
        EXPECT_EQ(test_support::to_string(restore(result.stream)), c.input);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompressedStream,
    ::testing::Values(
        stream_case{"OneCode16", "A", 16, true, false, {0x1F, 0x9D, 0x90, 0x41, 0x00}},
        stream_case{"OneCode12", "A", 12, true, false, {0x1F, 0x9D, 0x8C, 0x41, 0x00}},
        stream_case{"OneCode9", "A", 9, true, false, {0x1F, 0x9D, 0x89, 0x41, 0x00}},
        stream_case{"OneCodeNoBlock16", "A", 16, false, false, {0x1F, 0x9D, 0x10, 0x41, 0x00}},
        stream_case{"OneCodeNoBlock12", "A", 12, false, false, {0x1F, 0x9D, 0x0C, 0x41, 0x00}},
        stream_case{"OneCodeNoHeader", "A", lzw::BUILD_BITS, true, true, {0x41, 0x00}},
        stream_case{"TwoCodes", "AB", 16, true, false, {0x1F, 0x9D, 0x90, 0x41, 0x84, 0x00}},
        stream_case{
            "RunOfSix", "aaaaaa", 16, true, false, {0x1F, 0x9D, 0x90, 0x61, 0x02, 0x0A, 0x04}},
        stream_case{"Abab16",
                    "abababab",
                    16,
                    true,
                    false,
                    {0x1F, 0x9D, 0x90, 0x61, 0xC4, 0x04, 0x1C, 0x28, 0x06}},
        stream_case{"Abab12",
                    "abababab",
                    12,
                    true,
                    false,
                    {0x1F, 0x9D, 0x8C, 0x61, 0xC4, 0x04, 0x1C, 0x28, 0x06}},
        stream_case{"Empty", "", lzw::BUILD_BITS, true, false, header_for(lzw::BUILD_BITS, true)},
        stream_case{"EmptyNoHeader", "", lzw::BUILD_BITS, true, true, {}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// --- Code I/O ---

class CodeIo : public engine_fixture {};

TEST_F(CodeIo, GroupsOfEightCodesAreWidthBytes) {
    struct row {
        std::size_t codes;
        std::size_t stream_bytes;
    };
    for (const row r :
         {row{0, 0}, row{1, 2}, row{7, 8}, row{8, 9}, row{9, 11}, row{16, 18}, row{17, 20}}) {
        SCOPED_TRACE(r.codes);
        const codes list(r.codes, 0x41);
        const written w = drive_writer(list, lzw::BUILD_BITS, true);
        EXPECT_EQ(w.stream.size(), r.stream_bytes);
        EXPECT_EQ(w.bytes_written, static_cast<lzw::byte_count>(3 + r.stream_bytes));
        EXPECT_EQ(drive_reader(w.stream, lzw::BUILD_BITS, true), list);
    }
}

TEST_F(CodeIo, FullGroupGoesOutWhenItsEighthCodeIsWritten) {
    memory_job job({});
    apply(job_settings{});
    engine_state.buffer_bits = 0;
    engine_state.bytes_written = 3;
    engine_state.code_bits = 9;
    engine_state.code_limit = 511;
    engine_state.next_code = 257;
    for (int i = 0; i < 8; ++i)
        lzw::write_code(0x41);
    EXPECT_EQ(engine_state.buffer_bits, 0);
    EXPECT_EQ(engine_state.bytes_written, 12);
    lzw::write_code(0x42);
    EXPECT_EQ(engine_state.buffer_bits, 9) << "the ninth code begins the next group";
    EXPECT_EQ(engine_state.bytes_written, 12);
    lzw::write_code(lzw::END_OF_DATA);
    EXPECT_EQ(engine_state.bytes_written, 14);
    EXPECT_EQ(job.out().size(), 11u);
    lzw::write_code(lzw::END_OF_DATA);
    EXPECT_EQ(job.out().size(), 11u) << "a second end marker writes nothing";
    EXPECT_EQ(engine_state.bytes_written, 14);
}

TEST_F(CodeIo, SixteenBitCodesAreLowByteFirst) {
    if (lzw::BUILD_BITS < 16) GTEST_SKIP() << "16-bit codes are not in this build";
    job_settings s;
    s.max_bits = 16;
    apply(s);
    const auto full = front_end::run_settings.max_code_limit;
    {
        memory_job job({});
        engine_state.buffer_bits = 0;
        engine_state.bytes_written = 3;
        engine_state.code_bits = 16;
        engine_state.code_limit = full;
        engine_state.next_code = full;
        lzw::write_code(static_cast<lzw::lzw_code>(0xFFFF));
        lzw::write_code(static_cast<lzw::lzw_code>(0x1234));
        lzw::write_code(lzw::END_OF_DATA);
        EXPECT_EQ(hex(job.out()), "FF FF 34 12");
    }
    const bytes stream = {0xFF, 0xFF, 0x34, 0x12};
    memory_job job(stream);
    engine_state.code_bits = 16;
    engine_state.code_limit = full;
    engine_state.next_code = full;
    EXPECT_EQ(lzw::read_code(), 65535);
    EXPECT_EQ(lzw::read_code(), 0x1234);
    EXPECT_EQ(lzw::read_code(), -1);
}

// Codes held whole and packed at once must give the bytes that packing them one by one gives,
// and a part of a group must leave the bytes past its last code as they were.
TEST(HeldCodes, PackAsOneByOne) {
    std::uint32_t seed = 12345;
    for (int bits = lzw::MIN_CODE_BITS; bits <= lzw::BUILD_BITS; ++bits) {
        std::array<std::uint16_t, lzw::CODES_PER_GROUP> held;
        for (auto& code : held) {
            seed = seed * 1103515245u + 12345u;
            code = static_cast<std::uint16_t>((seed >> 8) & lzw::code_mask(bits));
        }
        held[0] = static_cast<std::uint16_t>(lzw::code_mask(bits)); // every bit of a code set
        for (int count = 0; count <= lzw::CODES_PER_GROUP; ++count) {
            SCOPED_TRACE(testing::Message() << bits << " bits, " << count << " codes");
            std::array<std::uint8_t, sizeof engine_state.code_buffer> one_by_one;
            one_by_one.fill(0xA5); // what earlier groups left
            auto at_once = one_by_one;
            for (int i = 0; i < count; ++i)
                lzw::pack_at(one_by_one.data(), i * bits, bits, held[i]);
            if (count == lzw::CODES_PER_GROUP)
                lzw::whole_group_packer_for(bits)(at_once.data(), held.data());
            else
                lzw::pack_held(at_once.data(), held.data(), count, bits);
            EXPECT_EQ(at_once, one_by_one);
        }
    }
}

// --- The width schedule ---

struct width_case {
    const char* name;
    int max_bits;
    bool block_mode;
    // (code number counted from 1, its width)
    std::vector<std::pair<std::size_t, int>> widths;
};

void PrintTo(const width_case& c, std::ostream* os) {
    *os << c.name;
}

class WidthSchedule : public engine_param_fixture<width_case> {};

TEST_P(WidthSchedule, WidthsStreamAndReadBack) {
    const auto& c = GetParam();
    if (!width_available(c.max_bits))
        GTEST_SKIP() << c.max_bits << "-bit codes are not in this build";
    std::size_t count = 0;
    for (const auto& [k, w] : c.widths)
        count = std::max(count, k);
    const codes list = sample_codes(count, c.max_bits, c.block_mode);
    const written w = drive_writer(list, c.max_bits, c.block_mode);
    for (const auto& [k, width] : c.widths)
        EXPECT_EQ(w.widths[k - 1], width) << "code " << k;
    const bytes expected = pack(list, c.max_bits, c.block_mode, w.group_before);
    ASSERT_EQ(w.stream.size(), expected.size());
    EXPECT_TRUE(w.stream == expected)
        << "first difference at byte "
        << (std::mismatch(w.stream.begin(), w.stream.end(), expected.begin()).first -
            w.stream.begin());
    EXPECT_EQ(w.bytes_written, static_cast<lzw::byte_count>(3 + w.stream.size()));
    EXPECT_TRUE(drive_reader(w.stream, c.max_bits, c.block_mode) == list);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WidthSchedule,
    ::testing::Values(
        width_case{"Block16",
                   16,
                   true,
                   {{1, 9},
                    {256, 9},
                    {257, 10},
                    {768, 10},
                    {769, 11},
                    {1792, 11},
                    {1793, 12},
                    {3840, 12},
                    {3841, 13},
                    {7936, 13},
                    {7937, 14},
                    {16128, 14},
                    {16129, 15},
                    {32512, 15},
                    {32513, 16},
                    {70000, 16}}},
        width_case{"NoBlock16",
                   16,
                   false,
                   {{1, 9},
                    {257, 9},
                    {258, 10},
                    {769, 10},
                    {770, 11},
                    {1793, 11},
                    {1794, 12},
                    {3841, 12},
                    {3842, 13},
                    {7937, 13},
                    {7938, 14},
                    {16129, 14},
                    {16130, 15},
                    {32513, 15},
                    {32514, 16},
                    {70000, 16}}},
        width_case{"Block12", 12, true, {{256, 9}, {257, 10}, {1792, 11}, {1793, 12}, {9000, 12}}},
        width_case{
            "NoBlock12", 12, false, {{257, 9}, {258, 10}, {1793, 11}, {1794, 12}, {9000, 12}}},
        width_case{"Block9", 9, true, {{1, 9}, {256, 9}, {257, 10}, {2000, 10}}},
        width_case{"NoBlock9", 9, false, {{257, 9}, {258, 10}, {2000, 10}}},
        width_case{"Block10", 10, true, {{256, 9}, {257, 10}, {768, 10}, {769, 10}, {3000, 10}}},
        width_case{"Block13", 13, true, {{3840, 12}, {3841, 13}, {20000, 13}}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// --- Clear codes ---

class ClearCode : public engine_fixture {};

TEST_F(ClearCode, ClosesItsGroupWholeAndTheNextCodeStartsA9BitGroup) {
    for (std::size_t i = 0; i < lzw::GROUP_BUFFER_BYTES; ++i)
        engine_state.code_buffer[i] = static_cast<std::uint8_t>(0xA0 + i);
    const codes list = {0x41, 0x42, CLEAR, 0x43};
    const written w = drive_writer(list, lzw::BUILD_BITS, true);
    // 41, 42 and 256 fill 27 bits of the 9-byte group; bytes 4 to 8 are what was there before.
    EXPECT_EQ(hex(w.stream), "41 84 00 04 A4 A5 A6 A7 A8 43 00");
    EXPECT_EQ(w.bytes_written, 3 + 11);
    EXPECT_EQ(engine_state.clear_pending, 0);
    EXPECT_EQ(w.widths, (std::vector<int>{9, 9, 9, 9}));
    EXPECT_TRUE(drive_reader(w.stream, lzw::BUILD_BITS, true) == list)
        << "the reader skips the filler";
}

TEST_F(ClearCode, AtWiderWidthsAndBackTo9Bits) {
    struct row {
        int max_bits;
        std::size_t count;
        std::set<std::size_t> clears; // positions counted from 0
    };
    for (const row& r :
         {row{9, 700, {259, 263}}, row{12, 5000, {300, 301 + 1900, 4000}},
          row{16, 40000, {1000, 1257, 37000}}, row{lzw::BUILD_BITS, 600, {2, 5, 599}}}) {
        if (!width_available(r.max_bits)) continue;
        SCOPED_TRACE(r.max_bits);
        const codes list = sample_codes(r.count, r.max_bits, true, r.clears);
        const written w = drive_writer(list, r.max_bits, true);
        for (std::size_t k : r.clears)
            if (k + 1 < list.size()) {
                EXPECT_EQ(w.widths[k + 1], 9) << "code after the clear at " << k;
            }
        EXPECT_TRUE(w.stream == pack(list, r.max_bits, true, w.group_before));
        EXPECT_TRUE(drive_reader(w.stream, r.max_bits, true) == list);
    }
}

// The writer's group buffer is never cleared, so a group closed early carries bytes that an
// earlier stream of the same run left in it.
TEST_F(ClearCode, FillerCarriesBytesOfAnEarlierStream) {
    const written first = drive_writer(codes(8, 0xFF), lzw::BUILD_BITS, true);
    EXPECT_EQ(hex(first.stream), "FF FE FD FB F7 EF DF BF 7F");
    const written second = drive_writer({0x41, CLEAR, 0x42}, lzw::BUILD_BITS, true);
    EXPECT_EQ(hex(second.stream), "41 00 02 FB F7 EF DF BF 7F 42 00");
}

// Block mode off: code 257 fills its group alone and is still sent as 9 whole bytes, whose
// last 7 hold what the group before it left.
TEST_F(CodeIo, WidthChangeWithoutBlockModeClosesAOneCodeGroup) {
    const int bits = lzw::BUILD_BITS;
    const codes list = sample_codes(260, bits, false);
    const written w = drive_writer(list, bits, false);
    ASSERT_EQ(w.stream.size(), 32 * 9 + 9 + 4u);
    const auto code257 = w.stream.begin() + 32 * 9;
    EXPECT_EQ(code257[0], static_cast<unsigned char>(list[256] & 0xFF));
    EXPECT_EQ(code257[1], static_cast<unsigned char>(list[256] >> 8));
    EXPECT_TRUE(std::equal(code257 + 2, code257 + 9, code257 - 9 + 2))
        << "filler of the group before";
    EXPECT_EQ(w.widths[257], 10);
    EXPECT_TRUE(drive_reader(w.stream, bits, false) == list);
}

// --- Streams cut short ---

TEST_F(CodeIo, StreamCutInsideAGroupYieldsTheWholeCodesThenEnds) {
    struct row {
        std::size_t codes;
        std::size_t cut_to;
        std::size_t codes_read;
    };
    for (const row r : {row{9, 10, 8}, row{12, 13, 11}, row{8, 8, 7}, row{1, 1, 0}, row{2, 2, 1},
                        row{16, 9, 8}}) {
        SCOPED_TRACE(::testing::Message() << r.codes << " codes cut to " << r.cut_to << " bytes");
        const codes list = sample_codes(r.codes, lzw::BUILD_BITS, true);
        bytes stream = pack(list, lzw::BUILD_BITS, true);
        ASSERT_GE(stream.size(), r.cut_to);
        stream.resize(r.cut_to);
        EXPECT_TRUE(drive_reader(stream, lzw::BUILD_BITS, true) ==
                    codes(list.begin(), list.begin() + static_cast<long>(r.codes_read)));
    }
}

TEST_F(CodeIo, EmptyCodeStreamEndsAtOnce) {
    EXPECT_TRUE(drive_reader({}, lzw::BUILD_BITS, true).empty());
    EXPECT_TRUE(drive_writer({}, lzw::BUILD_BITS, true).stream.empty());
}

} // namespace
} // namespace engine_test
