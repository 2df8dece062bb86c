// The DOS text translations: text_reader drops every carriage return, ends the text at its
// first Ctrl-Z and tells whether it dropped anything that restoring cannot bring back;
// text_writer widens each line feed. Pieces of any size, output of any size, and the reader in
// place, as the programs use it. (tests/lzw/chunking_test.cpp cuts seeded text every way.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <lzwcompress.hpp>

#include "support/test_data.hpp"

namespace {

using lzwcompress::progress;
using lzwcompress::status;
using test_support::bytes;
using test_support::hex;

// What reading DOS text makes of raw bytes.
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

// Sizes taken by turns, over and over.
class turns {
  public:
    explicit turns(std::vector<std::size_t> sizes) : sizes_(std::move(sizes)) {}
    std::size_t next() { return sizes_[turn_++ % sizes_.size()]; }

  private:
    std::vector<std::size_t> sizes_;
    std::size_t turn_ = 0;
};

struct read_result {
    bytes text;
    bool dropped = false;
    bool ended = false;
};

// The pieces one after another through one reader, each into output room of the sizes by
// turns; end() once they are all taken.
read_result read_pieces(const std::vector<bytes>& pieces, std::vector<std::size_t> room_sizes,
                        bool say_end = true) {
    lzwcompress::text_reader reader;
    turns rooms(std::move(room_sizes));
    read_result r;
    for (const bytes& piece : pieces) {
        std::span<const std::uint8_t> in = piece;
        for (int calls = 0;; ++calls) {
            std::vector<std::uint8_t> room(rooms.next());
            const progress p = reader.translate(in, room);
            EXPECT_LE(p.taken, in.size());
            EXPECT_LE(p.given, room.size());
            r.text.insert(r.text.end(), room.begin(), room.begin() + static_cast<long>(p.given));
            in = in.subspan(p.taken);
            if (p.status != status::need_output) {
                EXPECT_TRUE(in.empty()) << "every byte is taken once there is room";
                EXPECT_EQ(p.status, reader.ended() ? status::ok : status::need_input);
                break;
            }
            EXPECT_EQ(p.given, room.size()) << "need_output with room left";
            if (calls > 1000000) {
                ADD_FAILURE() << "no end to the calls";
                break;
            }
        }
    }
    if (say_end) reader.end();
    r.dropped = reader.dropped_data();
    r.ended = reader.ended();
    return r;
}

read_result read_whole(const bytes& raw) {
    return read_pieces({raw}, {raw.size() + 1});
}

// Through one writer, the input in pieces of the sizes by turns and the output into room of
// the other sizes by turns.
bytes write_pieces(const bytes& data, std::vector<std::size_t> piece_sizes,
                   std::vector<std::size_t> room_sizes) {
    lzwcompress::text_writer writer;
    turns pieces(std::move(piece_sizes));
    turns rooms(std::move(room_sizes));
    bytes out;
    std::size_t at = 0;
    std::vector<std::uint8_t> room(rooms.next());
    std::size_t used = 0;
    std::span<const std::uint8_t> in = std::span(data).first(std::min(data.size(), pieces.next()));
    for (long calls = 0; calls < 10000000; ++calls) {
        const progress p = writer.translate(in, std::span(room).subspan(used));
        out.insert(out.end(), room.begin() + static_cast<long>(used),
                   room.begin() + static_cast<long>(used + p.given));
        used += p.given;
        in = in.subspan(p.taken);
        at += p.taken;
        if (p.status == status::need_output) {
            EXPECT_EQ(used, room.size()) << "need_output with room left";
            room.assign(rooms.next(), 0);
            used = 0;
            continue;
        }
        EXPECT_EQ(p.status, status::need_input);
        EXPECT_TRUE(in.empty());
        EXPECT_FALSE(writer.pending());
        if (at == data.size()) return out;
        in = std::span(data).subspan(at, std::min(data.size() - at, pieces.next()));
    }
    ADD_FAILURE() << "no end to the calls";
    return out;
}

// --- Reading ---

struct dropped_case {
    const char* label;
    std::vector<std::string> pieces;
    const char* text;
    bool dropped;
    bool ended_by_ctrl_z;
};

void PrintTo(const dropped_case& c, std::ostream* os) {
    *os << c.label;
}

const dropped_case dropped_cases[] = {
    {"CarriageReturnLineFeed", {"a\r\nb\r\n"}, "a\nb\n", false, false},
    {"CarriageReturnAlone", {"a\rb"}, "ab", true, false},
    {"CarriageReturnBeforeCarriageReturn", {"\r\r\n"}, "\n", true, false},
    {"CarriageReturnAtTheEnd", {"a\r"}, "a", true, false},
    {"CarriageReturnThenLineFeedInTheNextPiece", {"a\r", "\nb"}, "a\nb", false, false},
    {"CarriageReturnThenLineFeedAfterAnEmptyPiece", {"a\r", "", "\nb"}, "a\nb", false, false},
    {"CarriageReturnThenOtherByteInTheNextPiece", {"a\r", "b"}, "ab", true, false},
    {"CarriageReturnBeforeCtrlZ", {"a\r\x1A"}, "a", true, true},
    {"CarriageReturnThenCtrlZInTheNextPiece", {"a\r", "\x1A"}, "a", true, true},
    {"CtrlZAtTheEnd", {"ab\x1A"}, "ab", false, true},
    {"RunOfCtrlZAtTheEnd", {"ab\x1A\x1A\x1A"}, "ab", false, true},
    {"RunOfCtrlZOverPieces", {"ab\x1A", "\x1A", "", "\x1A\x1A"}, "ab", false, true},
    {"ByteAfterCtrlZ",
     {"ab\x1A"
      "c"},
     "ab",
     true,
     true},
    {"ByteAfterCtrlZInALaterPiece", {"ab\x1A", "\x1A", "c\x1A"}, "ab", true, true},
    {"LineFeedAfterCtrlZ", {"ab\x1A\n"}, "ab", true, true},
    {"Empty", {}, "", false, false},
    {"EmptyPieces", {"", ""}, "", false, false},
    {"CtrlZFirst",
     {"\x1A"
      "abc"},
     "",
     true,
     true},
};

class DroppedData : public testing::TestWithParam<dropped_case> {};

TEST_P(DroppedData, IsTold) {
    const auto& c = GetParam();
    std::vector<bytes> pieces;
    for (const std::string& p : c.pieces)
        pieces.push_back(test_support::from_string(p));
    for (const std::size_t room : {std::size_t{1}, std::size_t{2}, std::size_t{64}}) {
        SCOPED_TRACE(room);
        const read_result r = read_pieces(pieces, {room}, !c.ended_by_ctrl_z);
        EXPECT_EQ(test_support::to_string(r.text), c.text);
        EXPECT_EQ(r.dropped, c.dropped);
        EXPECT_TRUE(r.ended);
    }
    // end() after a Ctrl-Z changes nothing.
    const read_result again = read_pieces(pieces, {64}, true);
    EXPECT_EQ(again.dropped, c.dropped);
}

INSTANTIATE_TEST_SUITE_P(Table, DroppedData, testing::ValuesIn(dropped_cases),
                         [](const testing::TestParamInfo<dropped_case>& row) {
                             return std::string(row.param.label);
                         });

TEST(TextReader, DropsCarriageReturnsAndEndsAtCtrlZ) {
    const bytes raw = {0x61, 0x0D, 0x0A, 0x62, 0x1A, 0x63};
    for (std::size_t room : {std::size_t{1}, std::size_t{2}, std::size_t{4}, std::size_t{64}}) {
        SCOPED_TRACE(room);
        const read_result r = read_pieces({raw}, {room}, false);
        EXPECT_EQ(hex(r.text), "61 0A 62");
        EXPECT_TRUE(r.ended);
    }
    // The end stays the end: later input is taken whole, nothing comes out.
    lzwcompress::text_reader reader;
    std::uint8_t out[16];
    const progress first = reader.translate(raw, out);
    EXPECT_EQ(first.status, status::ok);
    EXPECT_EQ(first.taken, raw.size());
    EXPECT_EQ(first.given, 3u);
    const bytes more = {0x64, 0x0A};
    const progress later = reader.translate(more, out);
    EXPECT_EQ(later.status, status::ok);
    EXPECT_EQ(later.taken, more.size());
    EXPECT_EQ(later.given, 0u);
}

TEST(TextReader, EveryCarriageReturnIsDropped) {
    const bytes raw = {0x0D, 0x0D, 0x61, 0x0D, 0x62, 0x0A, 0x0D};
    for (std::size_t room : {std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
        SCOPED_TRACE(room);
        EXPECT_EQ(hex(read_pieces({raw}, {room}).text), "61 62 0A");
    }
}

TEST(TextReader, CtrlZInALaterPieceEndsTheText) {
    bytes raw = line_heavy(40, 1);
    raw[29] = 0x1A;
    std::vector<bytes> pieces;
    for (std::size_t at = 0; at < raw.size(); at += 8)
        pieces.emplace_back(raw.begin() + static_cast<long>(at),
                            raw.begin() + static_cast<long>(std::min(at + 8, raw.size())));
    const read_result r = read_pieces(pieces, {5}, false);
    EXPECT_EQ(r.text, read_as_text(raw));
    EXPECT_TRUE(r.ended);
}

// The counts are of the bytes taken and of the bytes given.
TEST(TextReader, CountsWhatItTookAndGave) {
    const bytes text = {'a', 0x0D, 0x0A, 'b', 0x0D, 0x0A};
    lzwcompress::text_reader reader;
    std::uint8_t out[16];
    const progress p = reader.translate(text, out);
    EXPECT_EQ(p.status, status::need_input);
    EXPECT_EQ(p.taken, 6u);
    EXPECT_EQ(p.given, 4u);
    EXPECT_EQ(hex(bytes(out, out + 4)), "61 0A 62 0A");
    // Only carriage returns: all taken, none given, into no room at all.
    const bytes returns = {0x0D, 0x0D};
    const progress none = reader.translate(returns, {});
    EXPECT_EQ(none.status, status::need_output);
    EXPECT_EQ(none.taken, 0u);
}

// In place, as the programs translate their input buffer.
TEST(TextReader, TranslatesInPlace) {
    for (const bytes& raw : {line_heavy(5000, 2), test_support::crlf_text(5000, 3)}) {
        bytes buffer = raw;
        lzwcompress::text_reader reader;
        const progress p = reader.translate(buffer, buffer);
        EXPECT_EQ(p.taken, raw.size());
        buffer.resize(p.given);
        EXPECT_TRUE(buffer == read_as_text(raw));
    }
}

TEST(TextReader, PassesEveryOtherByteUnchanged) {
    bytes all;
    for (int b = 0; b < 256; ++b)
        if (b != 0x0D && b != 0x1A) all.push_back(static_cast<unsigned char>(b));
    const read_result r = read_whole(all);
    EXPECT_TRUE(r.text == all);
    EXPECT_FALSE(r.dropped);
}

// The text is searched for carriage returns eight bytes at a time: output room of other sizes
// leaves a part of a block at its end, and text with long lines has whole blocks without a
// byte to translate.
TEST(TextReader, SmallOutputRoom) {
    const std::pair<const char*, bytes> inputs[] = {
        {"line-heavy bytes", line_heavy(5000, 5)}, {"CRLF text", test_support::crlf_text(5000, 6)}};
    for (const auto& [name, data] : inputs)
        for (std::size_t room :
             {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{13}, std::size_t{64}}) {
            SCOPED_TRACE(testing::Message() << name << ", room " << room);
            EXPECT_TRUE(read_pieces({data}, {room}).text == read_as_text(data));
        }
}

// --- Writing ---

TEST(TextWriter, TurnsEachLineFeedIntoCarriageReturnLineFeed) {
    const bytes data = {0x0A, 0x0D};
    for (std::size_t room : {std::size_t{1}, std::size_t{2}, std::size_t{64}}) {
        SCOPED_TRACE(room);
        EXPECT_EQ(hex(write_pieces(data, {1, 1}, {room})), "0D 0A 0D");
        EXPECT_EQ(hex(write_pieces(data, {2}, {room})), "0D 0A 0D");
    }
    // No room at all, then one byte: the line feed waits behind its carriage return.
    lzwcompress::text_writer writer;
    std::uint8_t out[1];
    const bytes feed = {0x0A};
    const progress none = writer.translate(feed, {});
    EXPECT_EQ(none.status, status::need_output);
    EXPECT_EQ(none.taken, 0u);
    const progress half = writer.translate(feed, out);
    EXPECT_EQ(half.status, status::need_output);
    EXPECT_EQ(half.taken, 1u);
    EXPECT_EQ(out[0], 0x0D);
    EXPECT_TRUE(writer.pending());
    const progress rest = writer.translate({}, out);
    EXPECT_EQ(rest.status, status::need_input);
    EXPECT_EQ(rest.given, 1u);
    EXPECT_EQ(out[0], 0x0A);
    EXPECT_FALSE(writer.pending());
}

TEST(TextWriter, PassesEveryOtherByteUnchanged) {
    bytes all;
    for (int b = 0; b < 256; ++b)
        if (b != 0x0A) all.push_back(static_cast<unsigned char>(b));
    EXPECT_TRUE(write_pieces(all, {all.size()}, {2 * all.size()}) == all);
}

// The output is searched for line feeds eight bytes at a time: every pattern of line feeds
// over sixteen bytes, at every place a block can start.
TEST(TextWriter, EveryPatternOfLineFeedsInABlock) {
    bytes data;
    for (std::uint32_t pattern = 0; pattern < 0x10000; ++pattern)
        for (int bit = 0; bit < 16; ++bit)
            data.push_back((pattern >> bit) & 1 ? 0x0A : static_cast<unsigned char>('a' + bit));
    for (std::size_t shift : {std::size_t{0}, std::size_t{3}}) {
        SCOPED_TRACE(shift);
        const bytes shifted(data.begin() + static_cast<std::ptrdiff_t>(shift), data.end());
        EXPECT_TRUE(write_pieces(shifted, {1, 9, 70000, 1, 65536, 5}, {1 << 20}) ==
                    written_as_text(shifted));
    }
}

TEST(TextWriter, SmallOutputRoom) {
    const std::pair<const char*, bytes> inputs[] = {
        {"line-heavy bytes", line_heavy(5000, 5)}, {"CRLF text", test_support::crlf_text(5000, 6)}};
    for (const auto& [name, data] : inputs)
        for (std::size_t room :
             {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{13}, std::size_t{64}}) {
            SCOPED_TRACE(testing::Message() << name << ", room " << room);
            EXPECT_TRUE(write_pieces(data, {1, 9, 70000, 1, 65536, 5}, {room}) ==
                        written_as_text(data));
        }
}

// More than any room: only line feeds, whose translation is twice as long.
TEST(TextWriter, LargeData) {
    const bytes data = line_heavy(300000, 4);
    EXPECT_TRUE(write_pieces(data, {1, 9, 70000, 1, 65536, 5}, {65536}) == written_as_text(data));
    const bytes feeds(200000, 0x0A);
    EXPECT_TRUE(write_pieces(feeds, {1, 9, 70000, 1, 65536, 5}, {65536}) == written_as_text(feeds));
}

TEST(TextReader, LargeData) {
    const bytes data = line_heavy(300000, 4);
    std::vector<bytes> pieces;
    const std::size_t sizes[] = {1, 13, 70000, 2, 4096, 65536, 3};
    for (std::size_t at = 0, turn = 0; at < data.size(); ++turn) {
        const std::size_t n = std::min(sizes[turn % std::size(sizes)], data.size() - at);
        pieces.emplace_back(data.begin() + static_cast<long>(at),
                            data.begin() + static_cast<long>(at + n));
        at += n;
    }
    EXPECT_TRUE(read_pieces(pieces, {65536}).text == read_as_text(data));
}

} // namespace
