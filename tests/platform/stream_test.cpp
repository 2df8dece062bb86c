// The buffered streams: text and binary translation in both directions, block counts, the
// sticky error flag, and data larger than the buffers, through the standard streams and
// through streams with tiny buffers that make every boundary case come up.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "platform/stream.hpp"
#include "support/test_data.hpp"

namespace {

using platform::translation;
using test_support::bytes;
using test_support::hex;

// What reading in text mode makes of raw bytes.
bytes read_as_text(const bytes& raw) {
    bytes out;
    for (unsigned char b : raw) {
        if (b == 0x1A) break;
        if (b != 0x0D) out.push_back(b);
    }
    return out;
}

bytes written_as_text(const bytes& data) {
    bytes out;
    for (unsigned char b : data) {
        if (b == 0x0A) out.push_back(0x0D);
        out.push_back(b);
    }
    return out;
}

// Bytes with plenty of carriage returns and line feeds, but no Ctrl-Z.
bytes line_heavy(std::size_t size, std::uint32_t seed) {
    bytes data = test_support::random_bytes(size, seed);
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (data[i] == 0x1A) data[i] = 0x1B;
        if (i % 7 == 3) data[i] = 0x0D;
        if (i % 11 == 4) data[i] = 0x0A;
    }
    return data;
}

// A stream of its own with a buffer of the given size (0: unbuffered).
struct small_stream {
    explicit small_stream(std::size_t capacity) : storage(capacity) {
        s.buffer = storage.data();
        s.capacity = capacity;
    }
    std::vector<unsigned char> storage;
    platform::stream s;
};

bytes read_all(platform::stream& s) {
    bytes out;
    for (int b; (b = platform::read_byte(s)) >= 0;)
        out.push_back(static_cast<unsigned char>(b));
    return out;
}

// Reads by turns one byte and blocks of varying sizes.
bytes read_mixed(platform::stream& s) {
    bytes out;
    const std::size_t sizes[] = {1, 13, 70000, 2, 4096, 65536, 3};
    std::array<unsigned char, 70000> block;
    for (std::size_t turn = 0;; ++turn) {
        const std::size_t want = sizes[turn % std::size(sizes)];
        if (want == 1) {
            const int b = platform::read_byte(s);
            if (b < 0) break;
            out.push_back(static_cast<unsigned char>(b));
            continue;
        }
        const std::size_t got = platform::read_block(s, block.data(), want);
        out.insert(out.end(), block.begin(), block.begin() + static_cast<long>(got));
        if (got < want) break;
    }
    return out;
}

void write_mixed(platform::stream& s, const bytes& data) {
    const std::size_t sizes[] = {1, 9, 70000, 1, 65536, 5};
    std::size_t at = 0;
    for (std::size_t turn = 0; at < data.size(); ++turn) {
        const std::size_t want = std::min(sizes[turn % std::size(sizes)], data.size() - at);
        if (want == 1) {
            platform::write_byte(s, data[at]);
        } else {
            ASSERT_EQ(platform::write_block(s, data.data() + at, want), want);
        }
        at += want;
    }
}

// Leaves the standard streams bound to nothing of a finished test.
class standard_streams : public ::testing::Test {
  protected:
    void TearDown() override {
        static std::vector<unsigned char> discarded;
        platform::bind_input_to_memory(platform::standard_input, {}, translation::binary);
        platform::bind_output_to_memory(platform::standard_output, discarded, translation::binary);
        discarded.clear();
    }
};

class TextMode : public standard_streams {};
class BinaryMode : public standard_streams {};
class Translation : public standard_streams {};
class Blocks : public standard_streams {};
class LargeData : public standard_streams {};

// --- Translation ---

TEST_F(TextMode, ReadDropsCarriageReturnsAndEndsAtCtrlZ) {
    const bytes raw = {0x61, 0x0D, 0x0A, 0x62, 0x1A, 0x63};
    for (std::size_t capacity : {std::size_t{1}, std::size_t{2}, std::size_t{4}, std::size_t{64}}) {
        SCOPED_TRACE(capacity);
        small_stream in(capacity);
        platform::bind_input_to_memory(in.s, raw, translation::text);
        EXPECT_EQ(hex(read_all(in.s)), "61 0A 62");
        EXPECT_EQ(platform::read_byte(in.s), -1) << "the end stays the end";
    }
    platform::bind_input_to_memory(platform::standard_input, raw, translation::text);
    EXPECT_EQ(hex(read_all(platform::standard_input)), "61 0A 62");
    unsigned char block[8];
    EXPECT_EQ(platform::read_block(platform::standard_input, block, sizeof block), 0u);
}

TEST_F(TextMode, EveryCarriageReturnIsDropped) {
    const bytes raw = {0x0D, 0x0D, 0x61, 0x0D, 0x62, 0x0A, 0x0D};
    small_stream in(3);
    platform::bind_input_to_memory(in.s, raw, translation::text);
    EXPECT_EQ(hex(read_all(in.s)), "61 62 0A");
}

TEST_F(TextMode, CtrlZInALaterBufferEndsTheInput) {
    bytes raw = line_heavy(40, 1);
    raw[29] = 0x1A;
    small_stream in(8);
    platform::bind_input_to_memory(in.s, raw, translation::text);
    EXPECT_EQ(read_all(in.s), read_as_text(raw));
}

TEST_F(TextMode, WriteTurnsEachLineFeedIntoCarriageReturnLineFeed) {
    const bytes data = {0x0A, 0x0D};
    for (std::size_t capacity : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{64}}) {
        SCOPED_TRACE(capacity);
        bytes sink;
        small_stream out(capacity);
        platform::bind_output_to_memory(out.s, sink, translation::text);
        for (unsigned char b : data)
            platform::write_byte(out.s, b);
        EXPECT_TRUE(platform::flush(out.s));
        EXPECT_EQ(hex(sink), "0D 0A 0D");
    }
}

TEST_F(BinaryMode, PassesEveryByteUnchanged) {
    bytes all(256);
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<unsigned char>(i);
    platform::bind_input_to_memory(platform::standard_input, all, translation::binary);
    EXPECT_EQ(read_all(platform::standard_input), all);
    bytes sink;
    platform::bind_output_to_memory(platform::standard_output, sink, translation::binary);
    for (unsigned char b : all)
        platform::write_byte(platform::standard_output, b);
    EXPECT_TRUE(platform::flush(platform::standard_output));
    EXPECT_EQ(sink, all);
}

TEST_F(Translation, CanBeSwitchedOnABoundStream) {
    const bytes raw = {0x61, 0x0D, 0x0A};
    platform::bind_input_to_memory(platform::standard_input, raw, translation::binary);
    platform::set_translation(platform::standard_input, translation::text);
    EXPECT_EQ(hex(read_all(platform::standard_input)), "61 0A");
    bytes sink;
    platform::bind_output_to_memory(platform::standard_output, sink, translation::text);
    platform::set_translation(platform::standard_output, translation::binary);
    platform::write_byte(platform::standard_output, 0x0A);
    platform::flush(platform::standard_output);
    EXPECT_EQ(hex(sink), "0A");
}

// --- Block counts ---

TEST_F(Blocks, ReadCountsAreWhatWasThere) {
    const bytes raw = {1, 2, 3, 4, 5, 6};
    unsigned char block[16] = {};
    platform::bind_input_to_memory(platform::standard_input, raw, translation::binary);
    EXPECT_EQ(platform::read_block(platform::standard_input, block, 4), 4u);
    EXPECT_EQ(platform::read_block(platform::standard_input, block + 4, 4), 2u);
    EXPECT_EQ(platform::read_block(platform::standard_input, block, 4), 0u);
    EXPECT_EQ(hex(bytes(block, block + 6)), "01 02 03 04 05 06");
    // In text mode the count is that of the bytes handed out.
    const bytes text = {'a', 0x0D, 0x0A, 'b', 0x0D, 0x0A};
    small_stream in(4);
    platform::bind_input_to_memory(in.s, text, translation::text);
    EXPECT_EQ(platform::read_block(in.s, block, 16), 4u);
    EXPECT_EQ(hex(bytes(block, block + 4)), "61 0A 62 0A");
}

TEST_F(Blocks, WriteCountsAreWhatWasTaken) {
    const bytes data = line_heavy(1000, 2);
    for (std::size_t capacity : {std::size_t{0}, std::size_t{7}, std::size_t{4096}}) {
        SCOPED_TRACE(capacity);
        bytes sink;
        small_stream out(capacity);
        platform::bind_output_to_memory(out.s, sink, translation::binary);
        EXPECT_EQ(platform::write_block(out.s, data.data(), data.size()), data.size());
        EXPECT_EQ(platform::write_block(out.s, data.data(), 0), 0u);
        EXPECT_TRUE(platform::flush(out.s));
        EXPECT_EQ(sink, data);
    }
}

// Short writes move a fixed 16 bytes where the buffer has room, and must still take only the
// bytes counted, in every position of the buffer's end.
TEST_F(Blocks, ShortWritesTakeOnlyTheBytesCounted) {
    bytes source(16);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<unsigned char>(i + 1);
    for (std::size_t capacity :
         {std::size_t{0}, std::size_t{15}, std::size_t{16}, std::size_t{37}}) {
        SCOPED_TRACE(capacity);
        bytes sink;
        bytes expected;
        small_stream out(capacity);
        platform::bind_output_to_memory(out.s, sink, translation::binary);
        for (std::size_t count = 0; count <= 16; ++count) {
            EXPECT_EQ(platform::write_short<16>(out.s, source.data(), count), count);
            expected.insert(expected.end(), source.begin(), source.begin() + count);
        }
        EXPECT_TRUE(platform::flush(out.s));
        EXPECT_EQ(sink, expected);
    }
}

TEST(Print, FormatsShortAndLongTexts) {
    bytes sink;
    small_stream err(0);
    platform::bind_output_to_memory(err.s, sink, translation::binary);
    platform::print(err.s, "%s: %d.%02d%%", "x", 12, 5);
    EXPECT_EQ(test_support::to_string(sink), "x: 12.05%");
    sink.clear();
    const std::string long_name(1000, 'n');
    platform::print(err.s, "%s: corrupt input\n", long_name.c_str());
    EXPECT_EQ(test_support::to_string(sink), long_name + ": corrupt input\n");
}

// --- The error flag ---

TEST(ErrorFlag, StaysSetAfterAFailedWrite) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no device that fails every write";
    for (std::size_t capacity : {std::size_t{0}, std::size_t{8}}) {
        SCOPED_TRACE(capacity);
        small_stream out(capacity);
        ASSERT_TRUE(platform::rebind(out.s, "/dev/full", "wb"));
        EXPECT_FALSE(out.s.error);
        const bytes data(20, 'x');
        const std::size_t taken = platform::write_block(out.s, data.data(), data.size());
        EXPECT_LT(taken, data.size()) << "the block does not fit the buffer, so a write was tried";
        EXPECT_FALSE(platform::flush(out.s));
        EXPECT_TRUE(out.s.error);
        platform::write_byte(out.s, 'y');
        EXPECT_FALSE(platform::flush(out.s)) << "a later flush still reports the failure";
        EXPECT_TRUE(out.s.error);
        EXPECT_LT(platform::write_block(out.s, data.data(), data.size()), data.size());
        EXPECT_TRUE(out.s.error);
        EXPECT_FALSE(platform::close_stream(out.s));
    }
}

// A later write that would succeed does not clear the flag.
TEST(ErrorFlag, StaysSetWhenWritingWorksAgain) {
    for (std::size_t capacity : {std::size_t{0}, std::size_t{8}}) {
        SCOPED_TRACE(capacity);
        bytes sink;
        small_stream out(capacity);
        platform::bind_output_to_memory(out.s, sink, translation::binary);
        out.s.memory_sink = nullptr; // the sink fails for a while
        platform::write_byte(out.s, 'x');
        EXPECT_FALSE(platform::flush(out.s));
        EXPECT_TRUE(out.s.error);
        out.s.memory_sink = &sink;
        platform::write_byte(out.s, 'y');
        EXPECT_FALSE(platform::flush(out.s));
        EXPECT_TRUE(out.s.error);
        platform::bind_output_to_memory(out.s, sink, translation::binary);
        EXPECT_FALSE(out.s.error) << "binding the stream anew starts without the error";
    }
}

// --- More data than any buffer ---

TEST_F(LargeData, BinaryThroughTheStandardStreams) {
    const bytes data = test_support::random_bytes(300000, 3);
    platform::bind_input_to_memory(platform::standard_input, data, translation::binary);
    EXPECT_TRUE(read_mixed(platform::standard_input) == data);
    bytes sink;
    platform::bind_output_to_memory(platform::standard_output, sink, translation::binary);
    write_mixed(platform::standard_output, data);
    EXPECT_TRUE(platform::flush(platform::standard_output));
    EXPECT_TRUE(sink == data);
}

TEST_F(LargeData, TextThroughTheStandardStreams) {
    const bytes data = line_heavy(300000, 4);
    platform::bind_input_to_memory(platform::standard_input, data, translation::text);
    EXPECT_TRUE(read_mixed(platform::standard_input) == read_as_text(data));
    bytes sink;
    platform::bind_output_to_memory(platform::standard_output, sink, translation::text);
    write_mixed(platform::standard_output, data);
    EXPECT_TRUE(platform::flush(platform::standard_output));
    EXPECT_TRUE(sink == written_as_text(data));
    // Only line feeds: the translated output is twice the buffer.
    const bytes feeds(200000, 0x0A);
    sink.clear();
    write_mixed(platform::standard_output, feeds);
    EXPECT_TRUE(platform::flush(platform::standard_output));
    EXPECT_TRUE(sink == written_as_text(feeds));
}

// Output is searched for line feeds eight bytes at a time: every pattern of line feeds over
// sixteen bytes, at every place a block can start.
TEST_F(LargeData, EveryPatternOfLineFeedsInABlock) {
    bytes data;
    for (std::uint32_t pattern = 0; pattern < 0x10000; ++pattern)
        for (int bit = 0; bit < 16; ++bit)
            data.push_back((pattern >> bit) & 1 ? 0x0A : static_cast<unsigned char>('a' + bit));
    for (std::size_t shift : {std::size_t{0}, std::size_t{3}}) {
        SCOPED_TRACE(shift);
        const bytes shifted(data.begin() + static_cast<std::ptrdiff_t>(shift), data.end());
        bytes sink;
        platform::bind_output_to_memory(platform::standard_output, sink, translation::text);
        write_mixed(platform::standard_output, shifted);
        EXPECT_TRUE(platform::flush(platform::standard_output));
        EXPECT_TRUE(sink == written_as_text(shifted));
    }
}

// Text is translated in blocks of eight bytes: buffers of other sizes leave a partial block at
// their end, and text with long lines has whole blocks without a byte to translate.
TEST_F(LargeData, SmallBuffersInBothModes) {
    const std::pair<const char*, bytes> inputs[] = {
        {"line-heavy bytes", line_heavy(5000, 5)}, {"CRLF text", test_support::crlf_text(5000, 6)}};
    for (const auto& [name, data] : inputs) {
        for (translation mode : {translation::binary, translation::text}) {
            for (std::size_t capacity : {std::size_t{1}, std::size_t{3}, std::size_t{7},
                                         std::size_t{13}, std::size_t{64}}) {
                SCOPED_TRACE(::testing::Message()
                             << name << ", " << (mode == translation::text ? "text" : "binary")
                             << ", buffer " << capacity);
                small_stream in(capacity);
                platform::bind_input_to_memory(in.s, data, mode);
                EXPECT_TRUE(read_mixed(in.s) ==
                            (mode == translation::text ? read_as_text(data) : data));
                bytes sink;
                small_stream out(capacity);
                platform::bind_output_to_memory(out.s, sink, mode);
                write_mixed(out.s, data);
                EXPECT_TRUE(platform::flush(out.s));
                EXPECT_TRUE(sink == (mode == translation::text ? written_as_text(data) : data));
            }
        }
    }
}

} // namespace
