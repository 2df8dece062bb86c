// The threaded decoder gives what a new one-thread decoder gives, for every input: the bytes,
// the status and the offset of a damaged code. Most cases run its pipeline with small sizes, so
// that streams of some KiB are shared out into many jobs whose rings fill, wrap and stream;
// the public class runs with its own sizes on a few large streams. Each runs with 1, 2, 3 and 8
// threads, whatever the machine has.
#include <gtest/gtest.h>

#include <random>

#include "lzw/codec_harness.hpp"
#include "lzw/pieces.hpp"
#include "restoring_pipeline.hpp"

namespace codec_test {
namespace {

using lzwcompress::status;
using lzwcompress::detail::pipeline_sizes;
using lzwcompress::detail::restoring_pipeline;

// The stream's start restored alone up to 600 bytes, jobs of a few hundred bytes, and rings
// smaller than a job's input and output.
const pipeline_sizes SMALL{.sequential_bytes = 600,
                           .sequential_bytes_unknown_length = 600,
                           .shared_from = 0,
                           .job_bytes = 300,
                           .input_ring = 256,
                           .output_ring = 1500,
                           .output_step = 700};

// Jobs of a few KiB, for longer streams.
const pipeline_sizes MEDIUM{.sequential_bytes = 4096,
                            .sequential_bytes_unknown_length = 4096,
                            .shared_from = 0,
                            .job_bytes = 4096,
                            .input_ring = 4096,
                            .output_ring = 16384,
                            .output_step = 8192};

const unsigned thread_counts[] = {1, 2, 3, 8};

struct outcome {
    status result = status::ok;
    bytes out;
    std::uint64_t corrupt_offset = 0;
    std::string fault;
};

outcome one_thread(const lzwcompress::decoder_settings& s, const bytes& stream) {
    lzwcompress::decoder d;
    const decoded r = decode_with(d, s, stream);
    return {r.status, r.restored, r.status == status::corrupt_input ? r.corrupt_offset : 0, ""};
}

// Restores the stream given in pieces, its output copied into pieces of room.
template <typename coder>
outcome copied(coder& d, const bytes& stream, const cut_pattern& in, const cut_pattern& out) {
    const piece_run r =
        run_in_pieces([&](std::span<const std::uint8_t> i, std::span<std::uint8_t> o,
                          bool ends) { return d.decompress(i, o, ends); },
                      stream, in, out);
    return {r.status, r.out, r.status == status::corrupt_input ? d.corrupt_offset() : 0, r.fault};
}

// Restores the stream given in pieces, its output lent.
template <typename coder> outcome lent(coder& d, const bytes& stream, const cut_pattern& in) {
    outcome o;
    cutter sizes(in);
    std::span<const std::uint8_t> rest(stream);
    std::size_t piece = std::min(rest.size(), sizes.next());
    for (std::size_t calls = 0; calls < 100 * stream.size() + 1000; ++calls) {
        const bool ends = piece == rest.size();
        const lzwcompress::lent_progress p = d.decompress_lent(rest.first(piece), ends);
        if (p.taken > piece) {
            o.fault = "took more than there was";
            return o;
        }
        o.out.insert(o.out.end(), p.lent.begin(), p.lent.end());
        rest = rest.subspan(p.taken);
        piece -= p.taken;
        if (p.status == status::need_input) {
            if (piece != 0 || ends) {
                o.fault = "need_input with input left, or after its end";
                return o;
            }
            piece = std::min(rest.size(), sizes.next());
            continue;
        }
        if (p.status == status::need_output) continue;
        o.result = p.status;
        if (p.status == status::corrupt_input) o.corrupt_offset = d.corrupt_offset();
        return o;
    }
    o.fault = "no end to the calls";
    return o;
}

void expect_same(const outcome& got, const outcome& want) {
    EXPECT_EQ(got.fault, "");
    EXPECT_EQ(got.result, want.result) << lzwcompress::status_text(got.result);
    EXPECT_EQ(got.corrupt_offset, want.corrupt_offset);
    EXPECT_EQ(got.out.size(), want.out.size());
    EXPECT_TRUE(got.out == want.out) << "the bytes differ";
}

const cut_pattern WHOLE{{std::size_t{1} << 30}};
const cut_pattern LARGE_ROOM{{std::size_t{1} << 22}};
// Ways to give the input and take the output: whole, odd pieces with empty ones between, and
// single bytes.
struct way {
    const char* name;
    cut_pattern in;
    cut_pattern out;
    bool lend;
};
const way ways[] = {{"whole", WHOLE, LARGE_ROOM, false},
                    {"pieces", {{1, 0, 7, 300, 4096}}, {{5, 4096, 1, 640}}, false},
                    {"lent, pieces", {{13, 0, 2000, 1}}, LARGE_ROOM, true},
                    {"single bytes", {{1}}, {{1}}, false}};

// Restores the stream with the pipeline with every thread count, whole, and with 3 threads
// every other way too when every_way, against a new one-thread decoder. One object serves all
// cases, started anew for each: its threads, rings and tables go from stream to stream.
void expect_as_one_thread(const lzwcompress::decoder_settings& s, const bytes& stream,
                          bool every_way = true, bool medium = false) {
    const outcome want = one_thread(s, stream);
    static restoring_pipeline small(SMALL);
    static restoring_pipeline longer(MEDIUM);
    restoring_pipeline& d = medium ? longer : small;
    for (const unsigned threads : thread_counts) {
        for (const way& w : ways) {
            if (&w != &ways[0] && (!every_way || threads != 3)) continue;
            SCOPED_TRACE(testing::Message() << threads << " threads, " << w.name);
            ASSERT_EQ(d.start(s, threads), status::ok);
            expect_same(w.lend ? lent(d, stream, w.in) : copied(d, stream, w.in, w.out), want);
        }
        // Room for exactly the bytes restored: one call ends the stream, as in the one-thread
        // decoder, which knows that nothing follows.
        SCOPED_TRACE(testing::Message() << threads << " threads, exact room");
        ASSERT_EQ(d.start(s, threads), status::ok);
        bytes room(want.out.size());
        const lzwcompress::progress p = d.decompress(stream, room, true);
        EXPECT_EQ(p.status, want.result);
        EXPECT_EQ(p.given, room.size());
    }
}

// A number below n.
long draw(std::mt19937& engine, long n) {
    return static_cast<long>(engine() % static_cast<unsigned long>(n));
}

// --- Streams of the encoder ---

// Blocks of text, random bytes and runs by turns, so that the ratio falls now and then and the
// encoder resets its table.
bytes resetting_input(std::size_t size, std::uint32_t seed) {
    std::mt19937 engine(seed);
    bytes data;
    while (data.size() < size) {
        const auto block = static_cast<std::size_t>(4000 + draw(engine, 30000));
        const std::uint32_t s = static_cast<std::uint32_t>(engine());
        const std::uint32_t kind = s % 3;
        const bytes part = kind == 0   ? test_support::crlf_text(block, s)
                           : kind == 1 ? test_support::random_bytes(block, s)
                                       : test_support::byte_runs(block, 30, s);
        data.insert(data.end(), part.begin(), part.end());
    }
    data.resize(size);
    return data;
}

struct encoder_case {
    const char* label;
    int max_bits; // 0 for the variant's widest
    bool block_mode;
    bool text_output;
};
const encoder_case encoder_cases[] = {
    {"Widest", 0, true, false},      {"WidestText", 0, true, true}, {"Bits13", 13, true, false},
    {"Bits12Text", 12, true, true},  {"Bits10", 10, true, false},   {"Bits9", 9, true, false},
    {"NoBlockMode", 0, false, false}};

class ThreadedEncoderStreams : public testing::TestWithParam<std::tuple<encoder_case, variant>> {};

TEST_P(ThreadedEncoderStreams, RestoreAsOneThread) {
    const auto& [c, v] = GetParam();
    const int bits = c.max_bits == 0 ? widest(v) : std::min(c.max_bits, widest(v));
    stream_settings s = settings_for(v, bits, c.block_mode);
    const bytes input = resetting_input(400 * 1024, 21);
    const encoded e = encode(s, input);
    ASSERT_EQ(e.status, status::ok);
    s.text_output = c.text_output;
    expect_as_one_thread(s, e.stream);
}

INSTANTIATE_TEST_SUITE_P(Cases, ThreadedEncoderStreams,
                         testing::Combine(testing::ValuesIn(encoder_cases),
                                          testing::ValuesIn(variants)),
                         label_and_variant<encoder_case>);

// The stream offsets just past the groups that hold a clear code: where the next table
// generation begins.
std::vector<std::size_t> generation_starts(const bytes& stream, std::size_t header, int max_bits) {
    std::vector<std::size_t> starts;
    std::size_t at = header;
    int width = 9;
    long limit = 511, next = 257;
    bool first = true, stream_start = true;
    const long table = 1L << max_bits;
    while (at < stream.size()) {
        if (next > limit) {
            ++width;
            limit = width == max_bits ? table : (1L << width) - 1;
        }
        const std::size_t bytes_in_group =
            std::min(static_cast<std::size_t>(width), stream.size() - at);
        bool cleared = false;
        for (int bit = 0; bit + width <= static_cast<int>(8 * bytes_in_group); bit += width) {
            long code = 0;
            for (int i = 0; i < width; ++i)
                code |= static_cast<long>((stream[at + static_cast<std::size_t>((bit + i) / 8)] >>
                                           ((bit + i) % 8)) &
                                          1)
                        << i;
            if (code == CLEAR && !first) {
                cleared = true;
                break;
            }
            if (!(first && stream_start) && next < table) ++next;
            first = false;
        }
        at += bytes_in_group;
        if (cleared) {
            starts.push_back(at);
            width = 9;
            limit = 511;
            next = 256;
            first = true;
            stream_start = false;
        }
    }
    return starts;
}

class ThreadedCuts : public testing::TestWithParam<variant> {};

// The stream cut at every generation's start, two bytes either side of it, and inside its
// first group, with and without text output.
TEST_P(ThreadedCuts, CutAtAndAroundEveryClearCode) {
    const variant v = GetParam();
    const int bits = 9;
    stream_settings s = settings_for(v, bits);
    const encoded e = encode(s, resetting_input(300 * 1024, 22));
    ASSERT_EQ(e.status, status::ok);
    const std::vector<std::size_t> starts = generation_starts(e.stream, 3, bits);
    ASSERT_GT(starts.size(), 8u);
    for (const std::size_t start : starts) {
        for (const std::size_t cut :
             {start - 2, start - 1, start, start + 1, start + 2, start + 9}) {
            if (cut > e.stream.size()) continue;
            SCOPED_TRACE(testing::Message() << "cut at " << cut);
            s.text_output = cut % 2 == 0;
            expect_as_one_thread(
                s, bytes(e.stream.begin(), e.stream.begin() + static_cast<long>(cut)), false, true);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, ThreadedCuts, testing::ValuesIn(variants), variant_of);

// --- Damaged code lists ---

// One table generation of `length` codes, each a single byte, an entry of the generation or the
// one about to be entered: a stretch that restores alone. From the stream's start when first,
// else after a clear code.
codes clean_generation(std::size_t length, int max_bits, bool stream_start, std::mt19937& engine) {
    const long table = 1L << max_bits;
    codes list;
    for (std::size_t k = 0; k < length; ++k) {
        // The next entry before this code: code k makes entry 256 + k, but for the stream's
        // first code, which makes none.
        const long first = stream_start ? 257 : 256;
        const long next = std::min<long>(k == 0 ? first : 256 + static_cast<long>(k), table);
        const long pick = draw(engine, 10);
        long code;
        if (k == 0 || pick < 3 || next <= 257)
            code = draw(engine, 256);
        else if (pick == 9 && next < table)
            code = next;
        else
            code = 257 + draw(engine, next - 257);
        list.push_back(code);
    }
    return list;
}

// A generation whose chain of prefixes runs in a loop: a code above the table makes entry 258's
// prefix 300, and entry 300 gets prefix 258, so that restoring 258 then never ends and the
// stream is corrupt there.
codes looping_generation() {
    // Code k makes entry 256 + k, its prefix the code before.
    codes list(50, 'x');
    list[1] = 300;
    list[43] = 258;
    list[45] = 258;
    return list;
}

enum class damage { none, first_code_256, first_code_above, above_table, loop };
struct damaged_case {
    const char* label;
    damage kind;
    // The generation it is in: 0 the stream's first, 1 one in the middle, 2 the last.
    int where;
};
const damaged_case damaged_cases[] = {
    {"Clean", damage::none, 0},
    {"StreamStartsAbove", damage::first_code_above, 0},
    {"FirstCode256", damage::first_code_256, 1},
    {"FirstCodeAbove", damage::first_code_above, 1},
    {"LastFirstCodeAbove", damage::first_code_above, 2},
    {"AboveTableInFirst", damage::above_table, 0},
    {"AboveTableInMiddle", damage::above_table, 1},
    {"AboveTableInLast", damage::above_table, 2},
    {"LoopInFirst", damage::loop, 0},
    {"LoopInMiddle", damage::loop, 1},
    {"LoopInLast", damage::loop, 2},
};

codes damaged_list(const damaged_case& c, int max_bits, std::uint32_t seed) {
    std::mt19937 engine(seed);
    constexpr int GENERATIONS = 30;
    const int damaged = c.where == 0 ? 0 : c.where == 1 ? GENERATIONS / 2 : GENERATIONS - 1;
    const long table = 1L << max_bits;
    codes list;
    for (int g = 0; g < GENERATIONS; ++g) {
        // Some generations fill a narrow table, most end before.
        const std::size_t length = g % 4 == 1
                                       ? static_cast<std::size_t>(std::min(table, 4096L)) + 50
                                       : static_cast<std::size_t>(60 + draw(engine, 400));
        codes part = c.kind == damage::loop && g == damaged
                         ? looping_generation()
                         : clean_generation(length, max_bits, g == 0, engine);
        if (g == damaged) {
            switch (c.kind) {
            case damage::first_code_256: part[0] = 256; break;
            case damage::first_code_above: part[0] = 257 + draw(engine, 200); break;
            // Entry 266 is the next before code 10.
            case damage::above_table: part[10] = 267 + draw(engine, 100); break;
            case damage::none:
            case damage::loop: break;
            }
        }
        list.insert(list.end(), part.begin(), part.end());
        if (g + 1 < GENERATIONS) list.push_back(CLEAR);
    }
    return list;
}

class ThreadedDamagedStreams : public testing::TestWithParam<std::tuple<damaged_case, variant>> {};

TEST_P(ThreadedDamagedStreams, RestoreAsOneThread) {
    const auto& [c, v] = GetParam();
    for (const int bits : {9, 11, widest(v)}) {
        SCOPED_TRACE(testing::Message() << bits << " bits");
        stream_settings s = settings_for(v, bits, true, false);
        const bytes stream = pack(damaged_list(c, bits, 31), bits, true);
        expect_as_one_thread(s, stream);
        s.text_output = true;
        expect_as_one_thread(s, stream, false);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ThreadedDamagedStreams,
                         testing::Combine(testing::ValuesIn(damaged_cases),
                                          testing::ValuesIn(variants)),
                         label_and_variant<damaged_case>);

// Codes drawn at random, clear codes among them: most streams meet stale entries, loops and
// codes above the table in many generations.
TEST(ThreadedDecoder, RandomCodesRestoreAsOneThread) {
    for (const variant v : variants) {
        for (std::uint32_t seed = 0; seed < 12; ++seed) {
            std::mt19937 engine(seed);
            const int bits = 9 + static_cast<int>(seed % 4);
            codes list = {draw(engine, 512)};
            for (int k = 0; k < 6000; ++k)
                list.push_back(draw(engine, 40) == 0 ? CLEAR : draw(engine, 600));
            SCOPED_TRACE(testing::Message() << variant_name(v) << ", seed " << seed);
            stream_settings s = settings_for(v, bits, true, false);
            s.text_output = seed % 2 == 1;
            expect_as_one_thread(s, pack(list, bits, true), false);
        }
    }
}

// --- The object ---

// Short generations, then one whose code 1900, 12 bits wide, is 4000: an entry that no
// generation of this stream has made, which holds zeros in a new decoder.
bytes reaching_past_the_stream() {
    std::mt19937 engine(42);
    codes list;
    for (int g = 0; g < 20; ++g) {
        const codes part =
            clean_generation(static_cast<std::size_t>(60 + draw(engine, 300)), 12, g == 0, engine);
        list.insert(list.end(), part.begin(), part.end());
        list.push_back(CLEAR);
    }
    codes last = clean_generation(2000, 12, false, engine);
    last[1900] = 4000;
    list.insert(list.end(), last.begin(), last.end());
    return pack(list, 12, true);
}

// A kept object restores each stream as a new decoder does: a damaged stream after others
// meets none of their entries, on the caller's thread or a worker's, and a stream given up in
// its middle leaves nothing behind.
TEST(ThreadedDecoder, EachStreamRestoresAsInANewDecoder) {
    const bytes big =
        encode(settings_for(variant::codes_16, 16), resetting_input(300 * 1024, 23)).stream;
    const bytes stale = pack(damaged_list({"", damage::above_table, 0}, 12, 41), 12, true);
    const bytes reaching = reaching_past_the_stream();
    const lzwcompress::decoder_settings stale_settings =
        settings_for(variant::codes_16, 12, true, false);
    restoring_pipeline d(SMALL);
    for (const unsigned threads : thread_counts) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        ASSERT_EQ(d.start(lzwcompress::default_decoder_settings(), threads), status::ok);
        expect_same(copied(d, big, WHOLE, LARGE_ROOM),
                    one_thread(lzwcompress::default_decoder_settings(), big));
        ASSERT_EQ(d.start(stale_settings, threads), status::ok);
        expect_same(copied(d, stale, WHOLE, LARGE_ROOM), one_thread(stale_settings, stale));
        ASSERT_EQ(d.start(lzwcompress::default_decoder_settings(), threads), status::ok);
        expect_same(copied(d, big, WHOLE, LARGE_ROOM),
                    one_thread(lzwcompress::default_decoder_settings(), big));
        ASSERT_EQ(d.start(stale_settings, threads), status::ok);
        expect_same(copied(d, reaching, WHOLE, LARGE_ROOM), one_thread(stale_settings, reaching));
        // Given up after a part of the stream, with jobs at work.
        ASSERT_EQ(d.start(lzwcompress::default_decoder_settings(), threads), status::ok);
        std::array<std::uint8_t, 5000> room;
        d.decompress(big, room, true);
        ASSERT_EQ(d.start(stale_settings, threads), status::ok);
        expect_same(copied(d, stale, {{1000}}, {{333}}), one_thread(stale_settings, stale));
    }
}

// The public class with its own sizes, on a stream long enough to be shared out, whole and in
// the pieces the programs use, its length told and not; the one-shot call; and what it says of
// its stream.
TEST(ThreadedDecoder, PublicInterfaceRestoresAsOneThread) {
    for (const variant v : variants) {
        SCOPED_TRACE(variant_name(v));
        stream_settings s = default_settings(v);
        // Longer than the start that a stream of unknown length is restored alone for.
        const bytes stream = encode(s, resetting_input(8 * 1024 * 1024, 24)).stream;
        ASSERT_GT(stream.size(), 4u * 1024 * 1024);
        s.text_output = true;
        const outcome want = one_thread(s, stream);
        ASSERT_EQ(want.result, status::ok);
        lzwcompress::threaded_decoder d;
        EXPECT_EQ(d.threads(), 0u);
        for (const unsigned threads : {2u, 3u, 0u}) {
            ASSERT_EQ(d.start(s, threads), status::ok);
            EXPECT_EQ(d.threads(),
                      threads == 0 ? std::min(lzwcompress::available_threads(), 32u) : threads);
            expect_same(copied(d, stream, {{64 * 1024}}, {{64 * 1024}}), want);
            EXPECT_EQ(d.max_bits(), widest(v));
            EXPECT_TRUE(d.block_mode());
            ASSERT_EQ(d.start(s, threads, stream.size()), status::ok);
            expect_same(lent(d, stream, {{64 * 1024}}), want);
            bytes whole;
            EXPECT_EQ(lzwcompress::decompress(s, stream, whole, threads), status::ok);
            EXPECT_TRUE(whole == want.out);
        }
    }
    EXPECT_GE(lzwcompress::available_threads(), 1u);
}

// Headers refused, an empty stream, a header alone, and settings refused, as the decoder says.
TEST(ThreadedDecoder, HeadersAndSettingsAsTheDecoder) {
    const bytes streams[] = {{},
                             {0x1F},
                             {0x1F, 0x9D},
                             {0x1F, 0x9D, 0x90},
                             {0x1F, 0x9E, 0x90},
                             {0x1F, 0x9D, 0x91, 0x41, 0x00},
                             {0x1F, 0x9D, 0x88, 0x41, 0x00, 0x01},
                             {0x1F, 0x9D, 0x8C, 0x41, 0x00}};
    for (const variant v : variants) {
        for (const bytes& stream : streams) {
            SCOPED_TRACE(variant_name(v) + " " + hex(stream));
            const lzwcompress::decoder_settings s = lzwcompress::default_decoder_settings(v);
            expect_as_one_thread(s, stream, false);
            lzwcompress::threaded_decoder d;
            ASSERT_EQ(d.start(s, 2), status::ok);
            copied(d, stream, WHOLE, LARGE_ROOM);
            lzwcompress::decoder one;
            ASSERT_EQ(one.start(s), status::ok);
            copied(one, stream, WHOLE, LARGE_ROOM);
            EXPECT_EQ(d.max_bits(), one.max_bits());
            EXPECT_EQ(d.block_mode(), one.block_mode());
        }
    }
    const lzwcompress::decoder_settings wrong = settings_for(variant::codes_12, 13, true, false);
    lzwcompress::threaded_decoder d;
    EXPECT_EQ(d.start(wrong, 2), status::invalid_settings);
    std::array<std::uint8_t, 16> room;
    EXPECT_EQ(d.decompress({}, room, true).status, status::invalid_settings);
    lzwcompress::threaded_decoder never_started;
    EXPECT_EQ(never_started.decompress({}, room, true).status, status::invalid_settings);
}

} // namespace
} // namespace codec_test
