// The compressed stream byte for byte: header, bit order, groups, the width schedule, clear
// codes in mid-group, the filler of groups closed early, and streams cut short. The encoder's
// code writer is driven as the encoder drives it, with next_code advanced one entry per code;
// what it writes is held against the reference packer and read back by the decoder, whose
// output is held against what the codes restore to.
#include <gtest/gtest.h>

#include <set>

#include "code_writer.hpp"
#include "lzw/codec_harness.hpp"

namespace codec_test {
namespace {

namespace detail = lzwcompress::detail;

// --- Driving the code writer as the encoder does ---

struct written {
    bytes stream;
    std::vector<int> widths; // code_bits when each code was written
    std::int64_t bytes_written = 0;
};

// An encoder's code writer, on an output of the test's own.
class code_writer {
  public:
    code_writer() : output_(1 << 20) { s_.output = output_.data(); }
    lzwcompress::detail::encoder_state& state() { return s_; }

    // The encoder's order: write the code, then make the entry while the table has room; at a
    // reset the table restarts at 257 and clear_pending is raised before the clear code goes
    // out.
    written drive(const codes& list, int max_bits, bool block_mode) {
        s_.max_bits = max_bits;
        s_.max_code_limit = detail::lzw_code{1} << max_bits;
        s_.block_mode = block_mode;
        s_.bytes_written = 3;
        s_.output_fill = 0;
        detail::start_writer(s_);
        s_.next_code = block_mode ? 257 : 256;
        written result;
        for (long code : list) {
            result.widths.push_back(s_.code_bits);
            if (block_mode && code == CLEAR) {
                s_.next_code = 257;
                s_.clear_pending = true;
                detail::write_code(s_, detail::CLEAR_CODE);
                continue;
            }
            detail::write_code(s_, static_cast<detail::lzw_code>(code));
            if (s_.next_code < s_.max_code_limit) ++s_.next_code;
        }
        detail::end_codes(s_);
        result.stream = output();
        result.bytes_written = s_.bytes_written;
        return result;
    }
    bytes output() const {
        return bytes(output_.begin(), output_.begin() + static_cast<long>(s_.output_fill));
    }

  private:
    lzwcompress::detail::encoder_state s_;
    std::vector<std::uint8_t> output_;
};

written drive_writer(const codes& list, int max_bits, bool block_mode) {
    code_writer w;
    return w.drive(list, max_bits, block_mode);
}

// Codes that a decoder restores to what model_restore says: each one of the table's current
// entries or the one about to be entered, a byte after each clear code, with clear codes where
// asked for and nowhere else.
codes sample_codes(std::size_t count, int max_bits, bool block_mode,
                   const std::set<std::size_t>& clears = {}) {
    const long limit = 1L << max_bits;
    codes out;
    std::uint32_t x = 12345;
    const auto random_below = [&](long bound) {
        x = x * 1103515245u + 12345u;
        return static_cast<long>((x >> 8) % static_cast<std::uint32_t>(bound));
    };
    long next = block_mode ? 257 : 256; // the decoder's next_code before the code
    bool after_clear = false;
    for (std::size_t k = 0; k < count; ++k) {
        if (k > 0 && clears.count(k) != 0) {
            out.push_back(CLEAR);
            after_clear = true;
            continue;
        }
        long code;
        if (k == 0 || after_clear) {
            code = random_below(256);
        } else {
            code = random_below(std::min(next, limit - 1) + 1);
            if (block_mode && code == CLEAR) code = 257;
        }
        out.push_back(code);
        if (after_clear) next = 256;
        if (k > 0 && next < limit) ++next;
        after_clear = false;
    }
    return out;
}

// What the decoder restores of the written codes, given the header of their widths.
bytes read_back(variant v, const bytes& code_stream, int max_bits, bool block_mode) {
    lzwcompress::decoder d;
    const decoded r = decode_with(d, default_settings(v),
                                  concat({header_for(max_bits, block_mode), code_stream}));
    EXPECT_EQ(r.status, lzwcompress::status::ok) << lzwcompress::status_text(r.status);
    return r.restored;
}

// The restored bytes of the codes as they should be, and as the decoder restores them.
void expect_read_back(variant v, const bytes& code_stream, const codes& list, int max_bits,
                      bool block_mode) {
    const bytes expected = model_restore(list, max_bits, block_mode);
    const bytes got = read_back(v, code_stream, max_bits, block_mode);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "first difference at byte "
                                 << (std::mismatch(got.begin(), got.end(), expected.begin()).first -
                                     got.begin());
}

// --- Whole streams from the encoder ---

struct stream_case {
    const char* label;
    std::string input;
    int max_bits; // 0: the variant's widest
    bool block_mode;
    bool header;
    const char* expected; // hex; with a header of 0 bits, the variant's widest codes
};

void PrintTo(const stream_case& c, std::ostream* os) {
    *os << c.label;
}

const stream_case stream_cases[] = {
    {"OneCode16", "A", 16, true, true, "1F 9D 90 41 00"},
    {"OneCode12", "A", 12, true, true, "1F 9D 8C 41 00"},
    {"OneCode9", "A", 9, true, true, "1F 9D 89 41 00"},
    {"OneCodeNoBlock16", "A", 16, false, true, "1F 9D 10 41 00"},
    {"OneCodeNoBlock12", "A", 12, false, true, "1F 9D 0C 41 00"},
    {"OneCodeNoHeader", "A", 0, true, false, "41 00"},
    {"TwoCodes", "AB", 16, true, true, "1F 9D 90 41 84 00"},
    {"RunOfSix", "aaaaaa", 16, true, true, "1F 9D 90 61 02 0A 04"},
    {"Abab16", "abababab", 16, true, true, "1F 9D 90 61 C4 04 1C 28 06"},
    {"Abab12", "abababab", 12, true, true, "1F 9D 8C 61 C4 04 1C 28 06"},
    {"AbabNoBlock16", "abababab", 16, false, true, "1F 9D 10 61 C4 00 14 28 06"},
    {"Empty", "", 0, true, true, ""},
    {"EmptyNoHeader", "", 0, true, false, ""},
};

class CompressedStream : public testing::TestWithParam<std::tuple<stream_case, variant>> {};

TEST_P(CompressedStream, IsExactlyTheseBytes) {
    const auto& [c, v] = GetParam();
    const int max_bits = c.max_bits == 0 ? widest(v) : c.max_bits;
    if (max_bits > widest(v)) GTEST_SKIP() << max_bits << "-bit codes are not in this variant";
    const stream_settings s = settings_for(v, max_bits, c.block_mode, c.header);
    const encoded r = encode(s, test_support::from_string(c.input));
    ASSERT_EQ(r.status, lzwcompress::status::ok);
    const std::string expected = c.max_bits == 0 && c.header
                                     ? hex(header_for(max_bits, c.block_mode)) +
                                           (*c.expected != '\0' ? " " : "") + c.expected
                                     : c.expected;
    EXPECT_EQ(hex(r.stream), expected);
    lzwcompress::decoder d;
    const decoded back = decode_with(d, s, r.stream);
    EXPECT_EQ(back.status, lzwcompress::status::ok);
    EXPECT_EQ(test_support::to_string(back.restored), c.input);
}

INSTANTIATE_TEST_SUITE_P(Table, CompressedStream,
                         testing::Combine(testing::ValuesIn(stream_cases),
                                          testing::ValuesIn(variants)),
                         label_and_variant<stream_case>);

// --- The code writer, and the decoder reading its codes back ---

class CodeIo : public testing::TestWithParam<variant> {};

TEST_P(CodeIo, GroupsOfEightCodesAreWidthBytes) {
    struct row {
        std::size_t codes;
        std::size_t stream_bytes;
    };
    for (const row r :
         {row{0, 0}, row{1, 2}, row{7, 8}, row{8, 9}, row{9, 11}, row{16, 18}, row{17, 20}}) {
        SCOPED_TRACE(r.codes);
        const codes list(r.codes, 0x41);
        const written w = drive_writer(list, widest(GetParam()), true);
        EXPECT_EQ(w.stream.size(), r.stream_bytes);
        EXPECT_EQ(w.bytes_written, static_cast<std::int64_t>(3 + r.stream_bytes));
        expect_read_back(GetParam(), w.stream, list, widest(GetParam()), true);
    }
}

TEST(CodeWriter, FullGroupGoesOutWhenItsEighthCodeIsWritten) {
    code_writer w;
    auto& s = w.state();
    s.max_bits = 16;
    s.max_code_limit = 1 << 16;
    s.bytes_written = 3;
    detail::start_widths(s);
    s.next_code = 257;
    for (int i = 0; i < 8; ++i)
        detail::write_code(s, 0x41);
    EXPECT_EQ(s.buffer_bits, 0);
    EXPECT_EQ(s.bytes_written, 12);
    detail::write_code(s, 0x42);
    EXPECT_EQ(s.buffer_bits, 9) << "the ninth code begins the next group";
    EXPECT_EQ(s.bytes_written, 12);
    detail::end_codes(s);
    EXPECT_EQ(s.bytes_written, 14);
    EXPECT_EQ(w.output().size(), 11u);
    detail::end_codes(s);
    EXPECT_EQ(w.output().size(), 11u) << "ending the codes again writes nothing";
    EXPECT_EQ(s.bytes_written, 14);
}

TEST(CodeWriter, SixteenBitCodesAreLowByteFirst) {
    code_writer w;
    auto& s = w.state();
    s.max_bits = 16;
    s.max_code_limit = 1 << 16;
    s.code_bits = 16;
    s.code_limit = s.max_code_limit;
    s.next_code = s.max_code_limit;
    detail::write_code(s, 0xFFFF);
    detail::write_code(s, 0x1234);
    detail::end_codes(s);
    EXPECT_EQ(hex(w.output()), "FF FF 34 12");
}

// The decoder's side: once the table is full at 16 bits, two codes of all bits set and of
// 0x1234 are read low byte first, as the packer wrote them.
TEST(CodeReader, SixteenBitCodesAreLowByteFirst) {
    codes list = sample_codes(65400, 16, true);
    list.push_back(0xFFFF);
    list.push_back(0x1234);
    const bytes code_stream = pack(list, 16, true);
    const bytes restored = read_back(variant::codes_16, code_stream, 16, true);
    EXPECT_TRUE(restored == model_restore(list, 16, true));
}

// Codes held whole and packed at once must give the bytes that packing them one by one gives,
// and a part of a group must leave the bytes past its last code as they were.
TEST(HeldCodes, PackAsOneByOne) {
    const detail::whole_group_packers packers;
    std::uint32_t seed = 12345;
    for (int bits = detail::MIN_CODE_BITS; bits <= 16; ++bits) {
        std::array<std::uint16_t, detail::CODES_PER_GROUP> held;
        for (auto& code : held) {
            seed = seed * 1103515245u + 12345u;
            code = static_cast<std::uint16_t>((seed >> 8) & detail::code_mask(bits));
        }
        held[0] = static_cast<std::uint16_t>(detail::code_mask(bits)); // every bit of a code set
        for (int count = 0; count <= detail::CODES_PER_GROUP; ++count) {
            SCOPED_TRACE(testing::Message() << bits << " bits, " << count << " codes");
            std::array<std::uint8_t, sizeof(detail::group_buffer)> one_by_one;
            one_by_one.fill(0xA5); // what earlier groups left
            auto at_once = one_by_one;
            for (int i = 0; i < count; ++i)
                detail::pack_at(one_by_one.data(), i * bits, bits, held[i]);
            if (count == detail::CODES_PER_GROUP)
                packers.of[bits](at_once.data(), held.data());
            else
                detail::pack_held(at_once.data(), held.data(), count, bits);
            EXPECT_EQ(at_once, one_by_one);
        }
    }
}

// --- The width schedule ---

struct width_case {
    const char* label;
    int max_bits;
    bool block_mode;
    // (code number counted from 1, its width)
    std::vector<std::pair<std::size_t, int>> widths;
};

void PrintTo(const width_case& c, std::ostream* os) {
    *os << c.label;
}

const width_case width_cases[] = {
    {"Block16",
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
    {"NoBlock16",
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
    {"Block12", 12, true, {{256, 9}, {257, 10}, {1792, 11}, {1793, 12}, {9000, 12}}},
    {"NoBlock12", 12, false, {{257, 9}, {258, 10}, {1793, 11}, {1794, 12}, {9000, 12}}},
    {"Block9", 9, true, {{1, 9}, {256, 9}, {257, 10}, {2000, 10}}},
    {"NoBlock9", 9, false, {{257, 9}, {258, 10}, {2000, 10}}},
    {"Block10", 10, true, {{256, 9}, {257, 10}, {768, 10}, {769, 10}, {3000, 10}}},
    {"Block13", 13, true, {{3840, 12}, {3841, 13}, {20000, 13}}},
};

class WidthSchedule : public testing::TestWithParam<std::tuple<width_case, variant>> {};

TEST_P(WidthSchedule, WidthsStreamAndReadBack) {
    const auto& [c, v] = GetParam();
    if (c.max_bits > widest(v)) GTEST_SKIP() << c.max_bits << "-bit codes are not in this variant";
    std::size_t count = 0;
    for (const auto& [k, w] : c.widths)
        count = std::max(count, k);
    const codes list = sample_codes(count, c.max_bits, c.block_mode);
    const written w = drive_writer(list, c.max_bits, c.block_mode);
    for (const auto& [k, width] : c.widths)
        EXPECT_EQ(w.widths[k - 1], width) << "code " << k;
    // A stream's groups start from a buffer of zeros.
    const bytes expected = pack(list, c.max_bits, c.block_mode, group_bytes{});
    ASSERT_EQ(w.stream.size(), expected.size());
    EXPECT_TRUE(w.stream == expected)
        << "first difference at byte "
        << (std::mismatch(w.stream.begin(), w.stream.end(), expected.begin()).first -
            w.stream.begin());
    EXPECT_EQ(w.bytes_written, static_cast<std::int64_t>(3 + w.stream.size()));
    EXPECT_TRUE(reference_unpack(w.stream, c.max_bits, c.block_mode) == list);
    expect_read_back(v, w.stream, list, c.max_bits, c.block_mode);
}

INSTANTIATE_TEST_SUITE_P(Table, WidthSchedule,
                         testing::Combine(testing::ValuesIn(width_cases),
                                          testing::ValuesIn(variants)),
                         label_and_variant<width_case>);

// --- Clear codes ---

class ClearCode : public testing::TestWithParam<variant> {};

TEST_P(ClearCode, ClosesItsGroupWholeAndTheNextCodeStartsA9BitGroup) {
    const int b = widest(GetParam());
    code_writer writer;
    for (std::size_t i = 0; i < MAX_GROUP; ++i)
        writer.state().code_buffer[i] = static_cast<std::uint8_t>(0xA0 + i);
    const codes list = {0x41, 0x42, CLEAR, 0x43};
    const written w = writer.drive(list, b, true);
    // 41, 42 and 256 fill 27 bits of the 9-byte group; bytes 4 to 8 are zeros, for no group of
    // the stream reached them, whatever the buffer held before it.
    EXPECT_EQ(hex(w.stream), "41 84 00 04 00 00 00 00 00 43 00");
    EXPECT_EQ(w.bytes_written, 3 + 11);
    EXPECT_FALSE(writer.state().clear_pending);
    EXPECT_EQ(w.widths, (std::vector<int>{9, 9, 9, 9}));
    expect_read_back(GetParam(), w.stream, list, b, true);
}

TEST_P(ClearCode, AtWiderWidthsAndBackTo9Bits) {
    struct row {
        int max_bits;
        std::size_t count;
        std::set<std::size_t> clears; // positions counted from 0
    };
    for (const row& r :
         {row{9, 700, {259, 263}}, row{12, 5000, {300, 301 + 1900, 4000}},
          row{16, 40000, {1000, 1257, 37000}}, row{widest(GetParam()), 600, {2, 5, 599}}}) {
        if (r.max_bits > widest(GetParam())) continue;
        SCOPED_TRACE(r.max_bits);
        const codes list = sample_codes(r.count, r.max_bits, true, r.clears);
        const written w = drive_writer(list, r.max_bits, true);
        for (std::size_t k : r.clears)
            if (k + 1 < list.size()) {
                EXPECT_EQ(w.widths[k + 1], 9) << "code after the clear at " << k;
            }
        EXPECT_TRUE(w.stream == pack(list, r.max_bits, true, group_bytes{}));
        expect_read_back(GetParam(), w.stream, list, r.max_bits, true);
    }
}

// A group closed early carries in its unused bytes what the stream's own earlier groups left
// there, and zeros where none reached: never bytes of an earlier stream of the same object.
TEST(CodeWriter, FillerHoldsOnlyTheStreamsOwnBytes) {
    code_writer writer;
    const written first = writer.drive(codes(8, 0xFF), 16, true);
    EXPECT_EQ(hex(first.stream), "FF FE FD FB F7 EF DF BF 7F");
    const written second = writer.drive({0x41, CLEAR, 0x42}, 16, true);
    EXPECT_EQ(hex(second.stream), "41 00 02 00 00 00 00 00 00 42 00");
    const written third =
        writer.drive({0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, CLEAR}, 16, true);
    EXPECT_EQ(hex(third.stream), "43 88 14 31 72 04 49 12 25 4B 00 02 31 72 04 49 12 25");
}

// Block mode off: code 257 fills its group alone and is still sent as 9 whole bytes, whose
// last 7 hold what the group before it left.
TEST_P(CodeIo, WidthChangeWithoutBlockModeClosesAOneCodeGroup) {
    const int bits = widest(GetParam());
    const codes list = sample_codes(260, bits, false);
    const written w = drive_writer(list, bits, false);
    ASSERT_EQ(w.stream.size(), 32 * 9 + 9 + 4u);
    const auto code257 = w.stream.begin() + 32 * 9;
    EXPECT_EQ(code257[0], static_cast<unsigned char>(list[256] & 0xFF));
    EXPECT_EQ(code257[1], static_cast<unsigned char>(list[256] >> 8));
    EXPECT_TRUE(std::equal(code257 + 2, code257 + 9, code257 - 9 + 2))
        << "filler of the group before";
    EXPECT_EQ(w.widths[257], 10);
    expect_read_back(GetParam(), w.stream, list, bits, false);
}

// --- Streams cut short ---

TEST_P(CodeIo, StreamCutInsideAGroupYieldsTheWholeCodesThenEnds) {
    struct row {
        std::size_t codes;
        std::size_t cut_to;
        std::size_t codes_read;
    };
    const int b = widest(GetParam());
    for (const row r : {row{9, 10, 8}, row{12, 13, 11}, row{8, 8, 7}, row{1, 1, 0}, row{2, 2, 1},
                        row{16, 9, 8}}) {
        SCOPED_TRACE(testing::Message() << r.codes << " codes cut to " << r.cut_to << " bytes");
        const codes list = sample_codes(r.codes, b, true);
        bytes stream = pack(list, b, true);
        ASSERT_GE(stream.size(), r.cut_to);
        stream.resize(r.cut_to);
        const codes read(list.begin(), list.begin() + static_cast<long>(r.codes_read));
        EXPECT_TRUE(read_back(GetParam(), stream, b, true) == model_restore(read, b, true));
    }
}

TEST_P(CodeIo, EmptyCodeStreamEndsAtOnce) {
    EXPECT_TRUE(read_back(GetParam(), {}, widest(GetParam()), true).empty());
    EXPECT_TRUE(drive_writer({}, widest(GetParam()), true).stream.empty());
}

INSTANTIATE_TEST_SUITE_P(Variants, CodeIo, testing::ValuesIn(variants), variant_of);
INSTANTIATE_TEST_SUITE_P(Variants, ClearCode, testing::ValuesIn(variants), variant_of);

} // namespace
} // namespace codec_test
