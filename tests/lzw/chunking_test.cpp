// Input and output cut into pieces every way: both directions, both variants and the text
// translations give the same bytes, counts and ends as in one piece. The data reaches every
// width, full tables and table resets; the cuts come in 1-byte pieces, with empty pieces
// between others, around the sizes of groups and of the encoder's and decoder's buffers, in
// primes and in large pieces.
#include <gtest/gtest.h>

#include <algorithm>

#include "lzw/codec_harness.hpp"
#include "lzw/pieces.hpp"

namespace codec_test {
namespace {

using lzwcompress::status;

// ChunkingData checks that this data still fills the tables and, in block mode, forces resets
// under every row of settings_cases, so a change to sizes or parts here has to keep that test
// passing. At 16 bits in block mode that takes more than 65279 codes without a clear code between
// them.
bytes chunk_input() {
    return concat({test_support::crlf_text(60000, 51), test_support::random_bytes(70000, 52),
                   test_support::crlf_text(40000, 53), test_support::zero_pairs(30000, 54),
                   test_support::byte_runs(30000, 60, 55)});
}

// The label becomes part of a GoogleTest name, so it has to be unique in its table and hold only
// letters, digits and underscores.
struct settings_case {
    const char* label;
    stream_settings s;
};

stream_settings make(variant v, int max_bits, bool block_mode, bool header, bool text_input,
                     std::int32_t hash_size = 0,
                     std::uint64_t size_hint = lzwcompress::unknown_size,
                     bool hash_table_only = false) {
    // text_output keeps its default of false, so the decoder tests can compare the restored bytes
    // with the input itself, also in the rows that set text_input.
    stream_settings s = settings_for(v, max_bits, block_mode, header);
    s.text_input = text_input;
    s.hash_size = hash_size;
    s.size_hint = size_hint;
    s.hash_table_only = hash_table_only;
    return s;
}

const settings_case settings_cases[] = {
    {"Codes16Bits16", make(variant::codes_16, 16, true, true, false)},
    {"Codes16Bits9Text", make(variant::codes_16, 9, true, true, true)},
    {"Codes16Bits13NoBlockNoHeader", make(variant::codes_16, 13, false, false, false, 9001)},
    // Chosen for a small input, the hash table moves to the full capacity on the way.
    {"Codes16HashGrows", make(variant::codes_16, 16, true, true, false, 0, 1000)},
    {"Codes16HashTableOnly",
     make(variant::codes_16, 16, true, true, false, 0, lzwcompress::unknown_size, true)},
    {"Codes12Bits12", make(variant::codes_12, 12, true, true, false)},
    {"Codes12Bits10TextNoHeader", make(variant::codes_12, 10, true, false, true)},
    {"Codes12NoBlock", make(variant::codes_12, 12, false, true, false)},
};

// TextChunking uses these rows too. ReaderInPlace takes only `in` from them, because there the
// output lands on the input and has no cuts of its own.
struct cut_case {
    const char* label;
    cut_pattern in;
    cut_pattern out;
    bool end_apart;
};

// The text tests take row 0 as their uncut reference, so "Whole" has to stay first, with pieces
// larger than any data used here. A group of eight codes takes as many bytes as a code has bits, 9
// to 16, and the sizes of AroundGroupSizes lie on and around those bounds.
const cut_case cut_cases[] = {
    {"Whole", {{1 << 22}}, {{1 << 22}}, false},
    {"OneByteEach", {{1}}, {{1}}, false},
    {"OneByteInLargeOut", {{1}}, {{1 << 20}}, false},
    {"LargeInOneByteOut", {{1 << 20}}, {{1}}, false},
    {"EmptyPiecesBetween", {{0, 1, 0, 0, 2, 0, 7}}, {{0, 3, 0, 64}}, false},
    {"AroundGroupSizes", {{8, 9, 15, 16, 17, 18}}, {{9, 12, 16, 2}}, false},
    // Room of 4096 bytes and more takes the encoder's codes directly.
    {"AroundDirectOutput", {{10000, 3}}, {{4095, 4096, 4097, 4608}}, false},
    {"Primes", {{3, 5, 7, 11, 13, 17, 19, 23, 4093, 65521}}, {{2, 3, 5, 7, 4099, 7919}}, false},
    {"Large", {{65536, 1 << 20}}, {{131072, 262147}}, false},
    // The decoder's history holds two windows of 128 KiB.
    {"AroundHistoryWindow", {{65537}}, {{131071, 131072, 131073}}, false},
    {"PrimesEndApart", {{3, 5, 7, 11, 13, 17, 19, 23, 4093, 65521}}, {{2, 3, 5, 7, 4099}}, true},
    {"OneByteEndApart", {{1}}, {{7}}, true},
};

class Chunking : public testing::TestWithParam<std::tuple<settings_case, cut_case>> {};

std::string chunking_name(const testing::TestParamInfo<std::tuple<settings_case, cut_case>>& row) {
    return std::string(std::get<0>(row.param).label) + "_" + std::get<1>(row.param).label;
}

// The input counted as the ratio counts it.
std::uint64_t counted(const bytes& input, bool text_input) {
    // Empty input counts as 1, and returning here also keeps begin() + 1 below within the range.
    if (input.empty()) return 1;
    // A line feed in the very first byte is not counted. With text_input, "\na\n" gives 3 bytes
    // plus 1 feed, so 4; without it, 3.
    const auto feeds = static_cast<std::uint64_t>(std::count(input.begin() + 1, input.end(), '\n'));
    return input.size() + (text_input ? feeds : 0);
}

TEST_P(Chunking, EncoderGivesTheStreamOfOnePiece) {
    const auto& [sc, cc] = GetParam();
    const bytes input = chunk_input();
    // The reference comes from an encoder of its own, given the whole input in a single call, so
    // the two runs share no state.
    const encoded whole = encode(sc.s, input);
    ASSERT_EQ(whole.status, status::ok);
    lzwcompress::encoder e;
    ASSERT_EQ(start_encoder(e, sc.s), status::ok);
    const piece_run r = compress_in_pieces(e, input, cc.in, cc.out, cc.end_apart);
    EXPECT_EQ(r.fault, "");
    EXPECT_EQ(r.status, status::ok);
    // This has to stop the test on unequal sizes: std::mismatch below is given no end for the
    // second range and would read past a shorter whole.stream.
    ASSERT_EQ(r.out.size(), whole.stream.size());
    EXPECT_TRUE(r.out == whole.stream)
        << "first difference at byte "
        << (std::mismatch(r.out.begin(), r.out.end(), whole.stream.begin()).first - r.out.begin());
    // The counts must not depend on the cuts either, so they are read from the encoder that ran in
    // pieces, after its end.
    EXPECT_EQ(e.counted_in(), whole.counted_in);
    EXPECT_EQ(e.counted_out(), whole.counted_out);
}

TEST_P(Chunking, DecoderRestoresTheInput) {
    const auto& [sc, cc] = GetParam();
    const bytes input = chunk_input();
    // The stream is made in one piece even in this test, so the cuts touch only the decoder and a
    // failure here is not mixed with one from cutting the encoder's data.
    const encoded whole = encode(sc.s, input);
    ASSERT_EQ(whole.status, status::ok);
    lzwcompress::decoder d;
    // The settings convert to decoder_settings here, which carries over the header, width, block
    // mode and text_output and leaves out what only the encoder uses.
    ASSERT_EQ(d.start(sc.s), status::ok);
    const piece_run r = decompress_in_pieces(d, whole.stream, cc.in, cc.out, cc.end_apart);
    EXPECT_EQ(r.fault, "");
    EXPECT_EQ(r.status, status::ok);
    ASSERT_EQ(r.out.size(), input.size());
    EXPECT_TRUE(r.out == input) << "first difference at byte "
                                << (std::mismatch(r.out.begin(), r.out.end(), input.begin()).first -
                                    r.out.begin());
    EXPECT_EQ(d.max_bits(), sc.s.max_bits);
    EXPECT_EQ(d.block_mode(), sc.s.block_mode);
}

// Each pair of a settings row and a cut row becomes a test named like "Codes16Bits16_Whole". With
// 8 settings and 12 cuts, each TEST_P of Chunking runs 96 times.
INSTANTIATE_TEST_SUITE_P(Table, Chunking,
                         testing::Combine(testing::ValuesIn(settings_cases),
                                          testing::ValuesIn(cut_cases)),
                         chunking_name);

// An empty piece may come without any memory behind it, as from an empty span or vector:
// such a piece before each piece of the input, and the end said with one.
template <typename step_call>
piece_run with_nothing_between(step_call step, std::span<const std::uint8_t> data) {
    piece_run r;
    std::vector<std::uint8_t> room(8191);
    // Feeds one piece until the step asks for something other than more room, and returns that
    // status. `in` is the lambda's own copy, so moving it past the bytes taken does not disturb
    // the caller, and the same room is reused once its bytes are appended to r.out.
    const auto give = [&](std::span<const std::uint8_t> in, bool ends) {
        for (;;) {
            const lzwcompress::progress p = step(in, std::span<std::uint8_t>(room), ends);
            r.out.insert(r.out.end(), room.begin(), room.begin() + static_cast<long>(p.given));
            in = in.subspan(p.taken);
            if (p.status != status::need_output) return p.status;
        }
    };
    // 10000 bytes would go in as 4093, 4093 and 1814. Neither an empty piece nor a full one may
    // end the run, so both must answer need_input; faults are gathered as text and the loop goes
    // on.
    for (std::size_t at = 0; at < data.size(); at += 4093) {
        if (give({}, false) != status::need_input) r.fault += "an empty piece; ";
        if (give(data.subspan(at, std::min<std::size_t>(4093, data.size() - at)), false) !=
            status::need_input)
            r.fault += "a piece; ";
    }
    // The end is told only now, after all data has been taken, so whatever the coder still holds
    // has to come out of calls with no input. For empty data this is the only call.
    r.status = give({}, true);
    return r;
}

TEST(EmptyPieces, WithoutMemoryBehindThem) {
    const bytes input = chunk_input();
    for (const settings_case& c : settings_cases) {
        SCOPED_TRACE(c.label);
        const encoded whole = encode(c.s, input);
        lzwcompress::encoder e;
        ASSERT_EQ(start_encoder(e, c.s), status::ok);
        const piece_run compressed = with_nothing_between(
            [&](auto in, auto out, bool ends) { return e.compress(in, out, ends); }, input);
        EXPECT_EQ(compressed.fault, "");
        EXPECT_EQ(compressed.status, status::ok);
        EXPECT_TRUE(compressed.out == whole.stream);
        lzwcompress::decoder d;
        ASSERT_EQ(d.start(c.s), status::ok);
        const piece_run restored = with_nothing_between(
            [&](auto in, auto out, bool ends) { return d.decompress(in, out, ends); },
            whole.stream);
        EXPECT_EQ(restored.fault, "");
        EXPECT_EQ(restored.status, status::ok);
        EXPECT_TRUE(restored.out == input);
    }
    // Nothing at all: the empty stream, and no stream.
    lzwcompress::decoder d;
    // Without a header, zero bytes are a complete stream of no codes. The same decoder is then
    // started again with the default settings, under which zero bytes are no stream at all.
    ASSERT_EQ(d.start(settings_for(variant::codes_16, 16, true, false)), status::ok);
    std::uint8_t out[16];
    EXPECT_EQ(d.decompress({}, out, true).status, status::ok);
    ASSERT_EQ(d.start(default_settings()), status::ok);
    EXPECT_EQ(d.decompress({}, out, true).status, status::not_compressed);
}

// The stream of one piece is the one-shot call's, and the data reaches what the cuts are to
// meet: the widest codes, a full table and, in block mode, a reset.
class ChunkingData : public testing::TestWithParam<settings_case> {};

TEST_P(ChunkingData, ReachesFullTablesAndResets) {
    const stream_settings& s = GetParam().s;
    const bytes input = chunk_input();
    const encoded whole = encode(s, input);
    ASSERT_EQ(whole.status, status::ok);
    bytes one_shot;
    EXPECT_EQ(lzwcompress::compress(s, input, one_shot), status::ok);
    EXPECT_TRUE(one_shot == whole.stream);
    EXPECT_EQ(whole.counted_in, counted(input, s.text_input));
    // The ratio counts three header bytes even where none are written, so a stream without a
    // header counts 3 more than its size.
    EXPECT_EQ(whole.counted_out, whole.stream.size() + (s.header ? 0 : 3));

    // reference_unpack knows nothing of headers and expects the first code at the first byte, so
    // the three header bytes are skipped where present.
    const codes list = reference_unpack(std::span(whole.stream).subspan(s.header ? 3 : 0),
                                        s.max_bits, s.block_mode);
    // In block mode 256 is the clear code and the first free entry is 257. With 9 bits that leaves
    // 512 - 257 = 255 entries to fill; with 13 bits and no block mode it is 8192 - 256 = 7936.
    const long first = s.block_mode ? 257 : 256;
    const long entries_to_fill = (1L << s.max_bits) - first;
    long longest_generation = 0, generation = 0, clears = 0;
    for (long code : list) {
        // Without block mode 256 is an ordinary entry and must count as a code, not as a reset.
        if (s.block_mode && code == CLEAR) {
            ++clears;
            generation = 0;
            continue;
        }
        longest_generation = std::max(longest_generation, ++generation);
    }
    // The first code of a stream enters nothing, so 255 entries need 256 codes, hence greater and
    // not equal. The maximum is updated at each code, so the last stretch counts without a clear
    // code after it.
    EXPECT_GT(longest_generation, entries_to_fill) << "no full table";
    if (s.block_mode) {
        EXPECT_GT(clears, 0) << "no table reset";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ChunkingData, testing::ValuesIn(settings_cases),
                         [](const testing::TestParamInfo<settings_case>& row) {
                             return std::string(row.param.label);
                         });

// --- The text translations in pieces ---

// Text with lone carriage returns, and a run of Ctrl-Z at its end followed by more bytes.
bytes text_input() {
    bytes raw = concat({test_support::crlf_text(50000, 61), test_support::random_bytes(3000, 62),
                        test_support::crlf_text(20000, 63)});
    // The random part may hold Ctrl-Z by chance. These are replaced before the run is appended, so
    // the run of five is the first Ctrl-Z in the data and small pieces can cut through it.
    std::replace(raw.begin(), raw.end(), std::uint8_t{0x1A}, std::uint8_t{0x1B});
    raw.insert(raw.end(), 5, 0x1A);
    raw.insert(raw.end(), {'e', 'n', 'd'});
    return raw;
}

struct read_outcome {
    piece_run run;
    bool dropped;
};

// Fits text_reader, whose translate has no flag for the end, to the stepping that run_in_pieces
// expects: need_input between pieces, and ok once the end is said.
read_outcome read_in_pieces(const bytes& raw, const cut_case& cc) {
    lzwcompress::text_reader reader;
    const piece_run r = run_in_pieces(
        [&](std::span<const std::uint8_t> in, std::span<std::uint8_t> out, bool ends) {
            lzwcompress::progress p = reader.translate(in, out);
            // Input may still be waiting when room runs out, so this returns before end() even on
            // the last piece; the reader is ended only after a call that did not ask for room.
            if (p.status == status::need_output) return p;
            p.status = status::need_input;
            if (ends) {
                reader.end();
                p.status = status::ok;
            }
            return p;
        },
        raw, cc.in, cc.out, cc.end_apart);
    return {r, reader.dropped_data()};
}

class TextChunking : public testing::TestWithParam<cut_case> {};

TEST_P(TextChunking, ReaderGivesTheTextOfOnePiece) {
    const bytes raw = text_input();
    const read_outcome whole = read_in_pieces(raw, cut_cases[0]);
    EXPECT_TRUE(whole.dropped);
    const read_outcome cut = read_in_pieces(raw, GetParam());
    EXPECT_EQ(cut.run.fault, "");
    EXPECT_EQ(cut.run.status, status::ok);
    EXPECT_TRUE(cut.run.out == whole.run.out);
    EXPECT_EQ(cut.dropped, whole.dropped);
}

// In place, each piece translated where it lies, as the programs translate their buffer.
TEST_P(TextChunking, ReaderInPlace) {
    const bytes raw = text_input();
    const read_outcome whole = read_in_pieces(raw, cut_cases[0]);
    lzwcompress::text_reader reader;
    cutter sizes(GetParam().in);
    bytes text;
    for (std::size_t at = 0; at < raw.size();) {
        // A pattern may yield 0, as in EmptyPiecesBetween. The reader then gets an empty piece and
        // `at` stays put until a later size moves it.
        const std::size_t n = std::min(raw.size() - at, sizes.next());
        bytes piece(raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + n));
        const lzwcompress::progress p = reader.translate(piece, piece);
        // Input and output are the same memory of the same size, so a piece has to be taken in one
        // call; `at` moves on by n without looking at p.taken.
        EXPECT_EQ(p.taken, n);
        text.insert(text.end(), piece.begin(), piece.begin() + static_cast<long>(p.given));
        at += n;
    }
    reader.end();
    EXPECT_TRUE(text == whole.run.out);
    EXPECT_EQ(reader.dropped_data(), whole.dropped);
}

TEST_P(TextChunking, WriterGivesTheTextOfOnePiece) {
    const bytes data = test_support::crlf_text(80000, 64);
    const auto write = [&](const cut_case& cc) {
        lzwcompress::text_writer writer;
        return run_in_pieces(
            [&](std::span<const std::uint8_t> in, std::span<std::uint8_t> out, bool ends) {
                lzwcompress::progress p = writer.translate(in, out);
                // The writer has no end call, so the end is reported once it wants more input on
                // the last piece; need_output passes through unchanged.
                if (p.status == status::need_input && ends) p.status = status::ok;
                return p;
            },
            data, cc.in, cc.out, cc.end_apart);
    };
    const piece_run whole = write(cut_cases[0]);
    const piece_run cut = write(GetParam());
    EXPECT_EQ(cut.fault, "");
    EXPECT_EQ(cut.status, status::ok);
    EXPECT_TRUE(cut.out == whole.out);
    // Each line feed grows by one byte, also one that already follows a carriage return: "a\r\n"
    // goes from 3 bytes to 4.
    EXPECT_EQ(whole.out.size(),
              data.size() + static_cast<std::size_t>(std::count(data.begin(), data.end(), '\n')));
}

INSTANTIATE_TEST_SUITE_P(Table, TextChunking, testing::ValuesIn(cut_cases),
                         [](const testing::TestParamInfo<cut_case>& row) {
                             return std::string(row.param.label);
                         });

} // namespace
} // namespace codec_test
