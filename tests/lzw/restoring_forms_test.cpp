// The decoder's two loops agree. Whole groups that lie in the input given go through the loop
// over whole groups, every other code through the code-by-code loop; input given in pieces
// shorter than any group with its spare bytes never holds a whole group, so only the
// code-by-code loop runs. Each stream is restored both ways, copied out and lent, in image
// output and in text output, whose bytes must be those of image output with each line feed
// widened. A second stream restored by the same decoder meets the entries the first left in its
// tables, so it shows that both ways leave the same tables behind.
#include <gtest/gtest.h>

#include <random>

#include "lzw/codec_harness.hpp"
#include "lzw/pieces.hpp"

namespace codec_test {
namespace {

// Narrower than the narrowest group with its spare bytes.
const cut_pattern NO_WHOLE_GROUP{{10}};
const cut_pattern WHOLE{{std::size_t{1} << 30}};

struct way {
    const char* name;
    bool code_by_code;
    bool text;
    bool lent;
};
const way ways[] = {
    {"groups", false, false, false},           {"code by code", true, false, false},
    {"groups, lent", false, false, true},      {"groups, text", false, true, false},
    {"code by code, text", true, true, false}, {"groups, text, lent", false, true, true}};

struct outcome {
    lzwcompress::status status = lzwcompress::status::ok;
    bytes out;
    std::uint64_t corrupt_offset = 0;
};

outcome restore_lent(lzwcompress::decoder& d, std::span<const std::uint8_t> stream) {
    outcome o;
    for (;;) {
        const lzwcompress::lent_progress p = d.decompress_lent(stream, true);
        stream = stream.subspan(p.taken);
        o.out.insert(o.out.end(), p.lent.begin(), p.lent.end());
        if (p.status != lzwcompress::status::need_output) {
            o.status = p.status;
            break;
        }
    }
    return o;
}

outcome restore_one(lzwcompress::decoder& d, stream_settings s, const bytes& stream, const way& w) {
    s.text_output = w.text;
    EXPECT_EQ(d.start(s), lzwcompress::status::ok);
    outcome o;
    if (w.lent) {
        o = restore_lent(d, stream);
    } else {
        const piece_run r =
            decompress_in_pieces(d, stream, w.code_by_code ? NO_WHOLE_GROUP : WHOLE, {{64 * 1024}});
        EXPECT_EQ(r.fault, "");
        o = {r.status, r.out};
    }
    o.corrupt_offset = d.corrupt_offset();
    return o;
}

bytes widened(const bytes& image) {
    bytes text;
    for (const unsigned char byte : image) {
        if (byte == '\n') text.push_back('\r');
        text.push_back(byte);
    }
    return text;
}

// Restores the streams one after another with one decoder, each way, and checks that every way
// gives what the first gives; returns the first way's outcomes.
std::vector<outcome> expect_ways_agree(const stream_settings& s,
                                       const std::vector<bytes>& streams) {
    std::vector<outcome> first;
    for (const way& w : ways) {
        SCOPED_TRACE(w.name);
        lzwcompress::decoder d;
        for (std::size_t i = 0; i < streams.size(); ++i) {
            SCOPED_TRACE("stream " + std::to_string(i));
            const outcome o = restore_one(d, s, streams[i], w);
            if (&w == &ways[0]) {
                first.push_back(o);
                continue;
            }
            const outcome& want = first[i];
            EXPECT_EQ(o.status, want.status);
            EXPECT_EQ(o.corrupt_offset, want.corrupt_offset);
            const bytes expected = w.text ? widened(want.out) : want.out;
            EXPECT_EQ(o.out.size(), expected.size());
            EXPECT_TRUE(o.out == expected) << "the bytes differ";
        }
    }
    return first;
}

// --- Streams of the encoder ---

// Runs of line feeds and carriage returns between other bytes: strings of many line feeds,
// whose widened form is longer than a block.
bytes runs_of_line_feeds() {
    bytes data = test_support::byte_runs(300 * 1024, 200, 8);
    for (unsigned char& byte : data)
        byte = byte % 3 == 0 ? '\n' : byte % 3 == 1 ? '\r' : byte;
    return data;
}

struct data_case {
    const char* label;
    bytes (*make)();
};

// Past the history's fill mark, so that it slides; long runs give strings longer than one
// block and codes that are entered as they are used.
const data_case data_cases[] = {
    {"Text", [] { return test_support::crlf_text(1200 * 1024, 3); }},
    {"LineFeedRuns", [] { return runs_of_line_feeds(); }},
    {"LongRuns", [] { return test_support::byte_runs(1500 * 1024, 5000, 4); }},
    {"ShortRuns", [] { return test_support::byte_runs(400 * 1024, 6, 5); }},
    {"RandomBytes", [] { return test_support::random_bytes(300 * 1024, 6); }},
    {"ZeroPairs", [] { return test_support::zero_pairs(400 * 1024, 7); }},
};

struct width_case {
    int max_bits; // 0 for the variant's widest
    bool block_mode;
};
const width_case width_cases[] = {{0, true}, {0, false}, {11, true}, {9, true}, {10, false}};

std::string
encoder_case_name(const testing::TestParamInfo<std::tuple<data_case, width_case, variant>>& info) {
    const auto& [data, width, v] = info.param;
    return std::string(data.label) + "Bits" + std::to_string(width.max_bits) +
           (width.block_mode ? "" : "NoBlock") + "_" + variant_name(v);
}

class EncoderStreams : public testing::TestWithParam<std::tuple<data_case, width_case, variant>> {};

TEST_P(EncoderStreams, EveryWayRestoresTheSame) {
    const auto& [data, width, v] = GetParam();
    const int bits = width.max_bits == 0 ? widest(v) : width.max_bits;
    const stream_settings s = settings_for(v, bits, width.block_mode);
    const bytes input = data.make();
    const encoded e = encode(s, input);
    ASSERT_EQ(e.status, lzwcompress::status::ok);
    const std::vector<outcome> restored = expect_ways_agree(s, {e.stream, e.stream});
    EXPECT_EQ(restored[0].status, lzwcompress::status::ok);
    EXPECT_TRUE(restored[0].out == input);
}

INSTANTIATE_TEST_SUITE_P(Cases, EncoderStreams,
                         testing::Combine(testing::ValuesIn(data_cases),
                                          testing::ValuesIn(width_cases),
                                          testing::ValuesIn(variants)),
                         encoder_case_name);

// --- Damaged code lists ---

// Codes drawn at random: mostly codes in the table, some at next_code, some above it (which the
// table never held or holds from an earlier generation), and now and then a clear code. A code
// is drawn again when the chain it would make the decoder walk is longer than the stack, so
// that a list ends normally in a new decoder, whose table holds zeros, as the model's does.
// Restored after other lists, it meets their entries, and may then end as corrupt input.
codes damaged_list(std::size_t count, int max_bits, bool block_mode, long stack_capacity,
                   std::uint32_t seed) {
    std::mt19937 engine(seed);
    const auto random = [&] { return static_cast<std::uint32_t>(engine()); };
    const long table = 1L << max_bits;
    std::vector<long> prefix(std::size_t{1} << 16, 0);
    const auto chain = [&](long code) {
        long length = 1;
        for (; code >= 256 && length <= stack_capacity; ++length)
            code = prefix[static_cast<std::size_t>(code)];
        return length;
    };
    long next = block_mode ? 257 : 256;
    long width_limit = 511;
    int width = 9;
    // Line feeds and carriage returns often, for text output.
    const auto literal = [&] {
        const std::uint32_t pick = random() % 8;
        return pick == 0 ? long{'\n'} : pick == 1 ? long{'\r'} : static_cast<long>(random() % 256);
    };
    codes list = {literal()};
    long prev = list[0];
    while (list.size() < count) {
        const unsigned kind = random() % 100;
        if (block_mode && kind == 0) {
            list.push_back(CLEAR);
            for (long c = 0; c < 256; ++c)
                prefix[static_cast<std::size_t>(c)] = 0;
            next = 256;
            width = 9;
            width_limit = 511;
            continue;
        }
        const long room = std::min(width_limit + 1, std::max(next, 1L));
        long code = kind < 20   ? literal()
                    : kind < 90 ? static_cast<long>(random() % static_cast<std::uint32_t>(room))
                    : kind < 96 ? next
                                : next + 1 + static_cast<long>(random() % 40);
        code = std::min(code, (1L << width) - 1);
        if (block_mode && code == CLEAR) code = 'c';
        const long walked = code < next ? chain(code) : chain(prev) + 1;
        if (walked > stack_capacity - 1) continue;
        list.push_back(code);
        if (next < table) {
            prefix[static_cast<std::size_t>(next)] = prev;
            ++next;
        }
        if (next > width_limit && width < 16) {
            ++width;
            width_limit = width == max_bits ? table : (1L << width) - 1;
        }
        prev = code;
    }
    return list;
}

long stack_capacity_of(variant v) {
    return v == variant::codes_16 ? 65281 : 15900;
}

struct damaged_case {
    const char* label;
    int max_bits; // 0 for the variant's widest
    bool block_mode;
    std::uint32_t seed;
};
const damaged_case damaged_cases[] = {{"Widest", 0, true, 11},
                                      {"WidestNoBlock", 0, false, 12},
                                      {"Bits12", 12, true, 13},
                                      {"Bits9", 9, true, 14},
                                      {"Bits11NoBlock", 11, false, 15}};

class DamagedStreams : public testing::TestWithParam<std::tuple<damaged_case, variant>> {};

TEST_P(DamagedStreams, EveryWayRestoresTheSame) {
    const auto& [c, v] = GetParam();
    const int bits = c.max_bits == 0 ? widest(v) : c.max_bits;
    const stream_settings s = settings_for(v, bits, c.block_mode, false);
    std::vector<bytes> streams;
    for (std::uint32_t k = 0; k < 3; ++k)
        streams.push_back(
            pack(damaged_list(150000, bits, c.block_mode, stack_capacity_of(v), c.seed + 100 * k),
                 bits, c.block_mode));
    expect_ways_agree(s, streams);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedStreams,
                         testing::Combine(testing::ValuesIn(damaged_cases),
                                          testing::ValuesIn(variants)),
                         label_and_variant<damaged_case>);

// A clear code right after another is restored as a string: the previous one and its first byte.
// The loop over whole groups stops at a clear code only because the clear code's place is never
// known, so the clear codes after that one, inside whole groups, must still reset the table. The
// string of the clear code is that of a literal here, which nothing later changes, so that the
// model's strings stay those of the table.
class ClearCodeAsAString : public testing::TestWithParam<variant> {};

TEST_P(ClearCodeAsAString, LaterClearCodesStillReset) {
    const variant v = GetParam();
    const int bits = widest(v);
    reference_packer packer(bits, true, garbage_group());
    codes list;
    // The next free entry: none is made for a stream's first code, and a clear code that resets
    // the table makes the code after it enter 256.
    long next = 257;
    const auto put = [&](long code, bool as_string = false) {
        if (!list.empty()) ++next;
        list.push_back(code);
        packer.put(code, as_string);
    };
    const auto reset = [&] {
        list.push_back(CLEAR);
        packer.put(CLEAR);
        next = 256;
    };
    const auto generation = [&](long first_literal) {
        // Literals, then codes of the entries they made and the code about to be entered.
        for (long i = 0; i < 40; ++i)
            put(first_literal + i % 5);
        for (long i = 0; i < 60; ++i)
            put(i % 3 == 2 ? next : 257 + (i * 7) % 30);
        put(first_literal);
    };
    generation('a');
    reset();
    put(CLEAR, true);
    for (long round = 0; round < 4; ++round) {
        generation('f' + 5 * round);
        reset();
    }
    put('z');
    const bytes expected = model_restore(list, bits, true);
    const std::vector<outcome> restored =
        expect_ways_agree(settings_for(v, bits, true, false), {packer.finish()});
    EXPECT_EQ(restored[0].status, lzwcompress::status::ok);
    EXPECT_TRUE(restored[0].out == expected) << "the bytes differ from the model's";
}

INSTANTIATE_TEST_SUITE_P(Variants, ClearCodeAsAString, testing::ValuesIn(variants), variant_of);

} // namespace
} // namespace codec_test
