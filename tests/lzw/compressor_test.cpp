// The encoder: the counts of its ratio, the ratio check and table reset, the hash table's clear
// and probe rules (the key 0), the string index against the hash table alone, the filler that
// a started-again object carries over, and whole streams held against a small reference
// compressor and restored again; each for both variants.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <random>
#include <unordered_map>

#include "code_writer.hpp"
#include "hash_table.hpp"
#include "lzw/codec_harness.hpp"
#include "string_index.hpp"
#include "table_generations.hpp"

namespace codec_test {
namespace {

namespace detail = lzwcompress::detail;

// --- A reference compressor: the string table as one open-addressing hash table ---

struct reference_result {
    codes list;
    bytes code_stream;
    long bytes_in = 1;
    long bytes_written = 3;
};

// Only for settings whose first slots stay below hash_size (every code below 2^(8 + shift)).
reference_result reference_compress(const bytes& input, const stream_settings& s,
                                    const group_bytes& group_start = {}) {
    reference_result r;
    reference_packer packer(s.max_bits, s.block_mode, group_start);
    const long hash_size = s.hash_size;
    const long text_factor = s.text_input ? 2 : 1;
    int k = 0;
    for (long f = hash_size; f < 65536; f *= 2)
        ++k;
    const int shift = 8 - k;
    std::vector<std::int32_t> keys(static_cast<std::size_t>(hash_size), -1);
    std::vector<long> code_of(static_cast<std::size_t>(hash_size), 0);
    const long max_code_limit = 1L << s.max_bits;
    long next = s.block_mode ? 257 : 256;
    long best = 0, check_at = 10000;
    auto emit = [&](long code) {
        r.list.push_back(code);
        packer.put(code);
    };
    if (!input.empty()) {
        long prefix = input[0];
        for (std::size_t i = 1; i < input.size(); ++i) {
            const int c = input[i];
            r.bytes_in += c == 0x0A ? text_factor : 1;
            const auto key =
                static_cast<std::int32_t>((static_cast<long>(c) << s.max_bits) + prefix);
            long slot = (static_cast<long>(c) << shift) ^ prefix;
            if (slot >= hash_size) {
                ADD_FAILURE() << "first slot " << slot
                              << " beyond the table: not a case for this model";
                return r;
            }
            bool hit = keys[slot] == key;
            if (!hit && keys[slot] >= 0) {
                const long step = slot == 0 ? 1 : hash_size - slot;
                for (;;) {
                    slot -= step;
                    if (slot < 0) slot += hash_size;
                    if (keys[slot] == key) {
                        hit = true;
                        break;
                    }
                    if (keys[slot] <= 0) break; // a key of 0 here counts as free
                }
            }
            if (hit) {
                prefix = code_of[slot];
                continue;
            }
            emit(prefix);
            prefix = c;
            if (next < max_code_limit) {
                code_of[slot] = next++;
                keys[slot] = key;
            } else if (r.bytes_in >= check_at && s.block_mode) {
                check_at = r.bytes_in + 10000;
                const long out = packer.bytes_written();
                long ratio;
                if (r.bytes_in > 8388607) {
                    const long d = out >> 8;
                    ratio = d == 0 ? std::numeric_limits<std::int32_t>::max() : r.bytes_in / d;
                } else {
                    ratio = r.bytes_in * 256 / out;
                }
                if (ratio > best) {
                    best = ratio;
                } else {
                    best = 0;
                    std::fill(keys.begin(), keys.end(), -1);
                    next = 257;
                    emit(CLEAR);
                }
            }
        }
        emit(prefix);
    }
    r.code_stream = packer.finish();
    r.bytes_written = packer.bytes_written();
    return r;
}

bytes mixed_input() {
    return concat({test_support::crlf_text(150000, 1), test_support::random_bytes(100000, 2),
                   test_support::zero_pairs(60000, 3), test_support::byte_runs(60000, 50, 4),
                   test_support::crlf_text(60000, 5)});
}

// The hash size of the size class whose first slots stay in range at this width.
std::int32_t class_hash_size(int max_bits) {
    return max_bits <= 12   ? 5003
           : max_bits == 13 ? 9001
           : max_bits == 14 ? 18013
           : max_bits == 15 ? 35023
                            : 69001;
}

constexpr std::int32_t hash_sizes[] = {5003, 9001, 18013, 35023, 50021, 69001};

stream_settings with_hash(stream_settings s, std::int32_t hash_size) {
    s.hash_size = hash_size;
    return s;
}

// --- The counts of the ratio, and the streams of tiny inputs ---

// The report that the programs print from these counts, and the exit status they derive from
// them, are tested on the programs themselves (tests/front_end).
struct count_case {
    const char* label;
    std::string input;
    bool text_input;
    bool header;
    std::uint64_t counted_in;
    std::uint64_t counted_out;
    const char* code_stream; // in hex; nullptr: not checked
};

void PrintTo(const count_case& c, std::ostream* os) {
    *os << c.label;
}

const count_case count_cases[] = {
    {"Abab", "abababab", false, true, 8, 9, "61 C4 04 1C 28 06"},
    {"Empty", "", false, true, 1, 3, ""},
    {"OneByte", "A", false, true, 1, 5, "41 00"},
    {"SevenA", "aaaaaaa", false, true, 7, 8, "61 02 0A 0C 03"},
    // Output exactly as large as the input.
    {"EightA", "aaaaaaaa", false, true, 8, 8, "61 02 0A 0C 08"},
    {"ThousandA", std::string(1000, 'a'), false, true, 1000, 54, nullptr},
    // Without a header the three bytes still count.
    {"NoHeader", "A", false, false, 1, 5, "41 00"},
    {"EmptyNoHeader", "", false, false, 1, 3, ""},
    // The first byte counts one, every later line feed two.
    {"OneNewlineText", "\n", true, true, 1, 5, "0A 00"},
    {"TwoNewlinesText", "\n\n", true, true, 3, 6, "0A 14 00"},
    {"TwoNewlinesImage", "\n\n", false, true, 2, 6, "0A 14 00"},
    {"LaterNewlineText", "hello\n", true, true, 7, 10, nullptr},
};

class Counts : public testing::TestWithParam<std::tuple<count_case, variant>> {};

TEST_P(Counts, AndTheStream) {
    const auto& [c, v] = GetParam();
    stream_settings s = default_settings(v);
    s.text_input = c.text_input;
    s.header = c.header;
    const encoded r = encode(s, test_support::from_string(c.input));
    ASSERT_EQ(r.status, lzwcompress::status::ok);
    EXPECT_EQ(r.counted_in, c.counted_in);
    EXPECT_EQ(r.counted_out, c.counted_out);
    const std::size_t header = c.header ? 3 : 0;
    ASSERT_GE(r.stream.size(), header);
    EXPECT_EQ(r.counted_out, r.stream.size() + 3 - header);
    if (c.header) {
        EXPECT_EQ(hex(bytes(r.stream.begin(), r.stream.begin() + 3)),
                  hex(header_for(widest(v), true)));
    }
    if (c.code_stream != nullptr) {
        EXPECT_EQ(hex(bytes(r.stream.begin() + static_cast<long>(header), r.stream.end())),
                  c.code_stream);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Counts,
                         testing::Combine(testing::ValuesIn(count_cases),
                                          testing::ValuesIn(variants)),
                         label_and_variant<count_case>);

// --- check_ratio ---

// Calls c.operator()<v>() for the variant v, as a start does for its stream.
template <typename call> auto with_variant(variant v, call c) {
    return v == variant::codes_16 ? c.template operator()<variant::codes_16>()
                                  : c.template operator()<variant::codes_12>();
}

// An encoder's state on tables of its variant, as a start obtains them, whose fields the test
// sets itself; the variant's calls are chosen as a start chooses them.
class encoder_on_tables {
  public:
    explicit encoder_on_tables(variant v) : v_(v) {
        s.tables_for = v;
        EXPECT_TRUE(with_variant(
            v, [&]<variant w>() { return s.memory.obtain<detail::encoder_tables<w>>(); }));
        s.output = s.output_buffer =
            with_variant(v_, [&]<variant w>() { return detail::tables_of<w>(s).output; });
        s.max_bits = widest(v);
        s.max_code_limit = detail::lzw_code{1} << s.max_bits;
    }
    bytes output() const { return bytes(s.output, s.output + s.output_fill); }
    detail::hash_entry* entries() {
        return with_variant(v_, [&]<variant w>() { return detail::tables_of<w>(s).entries(); });
    }
    std::span<std::uint8_t> bitmap() {
        std::uint8_t* const index =
            with_variant(v_, [&]<variant w>() { return detail::tables_of<w>(s).index; });
        return {index, (s.index_shape.slot_mask + 1) / 8};
    }
    void check_ratio() {
        with_variant(v_, [&]<variant w>() { detail::check_ratio<w>(s); });
    }
    void clear_hash_table(std::int32_t count) {
        with_variant(v_, [&]<variant w>() { detail::clear_hash_table<w>(s, count); });
    }

    lzwcompress::detail::encoder_state s;

  private:
    variant v_;
};

struct check_case {
    long bytes_in;
    long bytes_written;
    long best_before;
    bool resets;
    long best_after;
};

class CheckRatio : public testing::TestWithParam<variant> {};

TEST_P(CheckRatio, RecordsAHigherRatioAndResetsOnATieOrLower) {
    const variant v = GetParam();
    const std::int32_t hash_size = 5003;
    for (const check_case& c : {
             check_case{8388607, 1000, 0, false, 2147483},   // multiply form: 8388607 * 256 / 1000
             check_case{8388608, 1000, 0, false, 2796202},   // shifted form: 8388608 / (1000 >> 8)
             check_case{8388608, 255, 0, false, 2147483647}, // shifted count 0
             check_case{8388607, 1000, 2147482, false, 2147483},
             check_case{8388607, 1000, 2147483, true, 0}, // a tie resets
             check_case{8388608, 1000, 2796202, true, 0},
             check_case{8388607, 1000, 2147484, true, 0},
             check_case{20000, 5000, 1023, false, 1024},
             check_case{20000, 5000, 1024, true, 0},
         }) {
        for (const bool indexed : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << c.bytes_in << " in, " << c.bytes_written << " out, best "
                         << c.best_before << ", " << (indexed ? "index" : "hash table"));
            encoder_on_tables t(v);
            auto& s = t.s;
            detail::use_hash_size(s, hash_size);
            s.block_mode = true;
            s.use_index = indexed;
            s.indexed = indexed;
            s.index_shape = indexed ? detail::shape_for(s.max_bits) : detail::index_shape{};
            const std::int32_t marked = std::min(hash_size + 1, lzwcompress::hash_capacity(v));
            for (std::int32_t slot = 0; slot < marked; ++slot)
                detail::set_entry(t.entries()[slot], 77, 300);
            if (indexed) std::fill(t.bitmap().begin(), t.bitmap().end(), std::uint8_t{0xFF});
            const detail::lzw_code full = s.max_code_limit;
            s.code_bits = s.max_bits;
            s.code_limit = full;
            s.next_code = full;
            s.buffer_bits = 0;
            s.clear_pending = false;
            s.bytes_written = c.bytes_written;
            s.bytes_in = c.bytes_in;
            s.best_ratio = c.best_before;
            s.ratio_check_at = c.bytes_in;
            for (std::size_t i = 0; i < MAX_GROUP; ++i)
                s.code_buffer[i] = static_cast<std::uint8_t>(0xA0 + i);

            t.check_ratio();

            EXPECT_EQ(s.ratio_check_at, c.bytes_in + 10000);
            EXPECT_EQ(s.best_ratio, c.best_after);
            if (!c.resets) {
                EXPECT_EQ(s.next_code, full);
                EXPECT_EQ(s.bytes_written, c.bytes_written);
                EXPECT_TRUE(t.output().empty());
                EXPECT_EQ(detail::key_of(t.entries()[0]), 77);
                continue;
            }
            // The clear code alone in a group of the old width, sent whole; then 9-bit codes.
            bytes expected(s.max_bits);
            for (std::size_t i = 0; i < expected.size(); ++i)
                expected[i] = static_cast<unsigned char>(0xA0 + i);
            expected[0] = 0x00;
            expected[1] = 0x01;
            EXPECT_EQ(hex(t.output()), hex(expected));
            EXPECT_EQ(s.bytes_written, c.bytes_written + s.max_bits);
            EXPECT_EQ(s.next_code, 257);
            EXPECT_FALSE(s.clear_pending);
            EXPECT_EQ(s.code_bits, 9);
            EXPECT_EQ(s.code_limit, 511);
            // The new generation starts empty where its strings are kept, and only there.
            const bool bits_clear = std::all_of(t.bitmap().begin(), t.bitmap().end(),
                                                [](std::uint8_t b) { return b == 0; });
            std::int32_t keys_left = 0;
            for (std::int32_t slot = 0; slot < hash_size; ++slot)
                keys_left += detail::key_of(t.entries()[slot]) == 77 ? 1 : 0;
            if (indexed) {
                EXPECT_TRUE(bits_clear);
                EXPECT_EQ(keys_left, hash_size);
            } else {
                EXPECT_EQ(keys_left, 0);
            }
            if (marked > hash_size) {
                EXPECT_EQ(detail::key_of(t.entries()[hash_size]), 77);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, CheckRatio, testing::ValuesIn(variants), variant_of);

// --- clear_hash_table ---

class ClearHashTable : public testing::TestWithParam<variant> {};

TEST_P(ClearHashTable, SetsExactlyTheFirstCountSlots) {
    const std::int32_t capacity = lzwcompress::hash_capacity(GetParam());
    encoder_on_tables t(GetParam());
    detail::hash_entry* const entries = t.entries();
    for (std::int32_t n :
         {16, 17, 31, 4999, 5003, 8191, 8192, 8193, 9001, 16400, 65536, 69000, 69001}) {
        if (n > capacity) continue;
        SCOPED_TRACE(n);
        const std::int32_t marked = std::min(n + 1, capacity);
        for (std::int32_t slot = 0; slot < marked; ++slot)
            detail::set_entry(entries[slot], slot + 5, static_cast<detail::lzw_code>(2000 + slot));
        t.clear_hash_table(n);
        std::int32_t wrong = 0;
        for (std::int32_t slot = 0; slot < n; ++slot)
            wrong += detail::key_of(entries[slot]) != detail::EMPTY_KEY ? 1 : 0;
        EXPECT_EQ(wrong, 0);
        if (n < capacity) {
            EXPECT_EQ(detail::key_of(entries[n]), n + 5);
        }
        for (std::int32_t slot = 0; slot < 4; ++slot)
            EXPECT_EQ(detail::code_of(entries[slot]), 2000 + slot)
                << "the codes of the slots are left alone";
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, ClearHashTable, testing::ValuesIn(variants), variant_of);

// --- Codes of small crafted inputs ---

struct codes_case {
    const char* label;
    bytes input;
    codes expected;
};

void PrintTo(const codes_case& c, std::ostream* os) {
    *os << c.label;
}

const codes_case codes_cases[] = {
    {"Abab", test_support::from_string("abababab"), {97, 98, 257, 259, 98}},
    // The pair (0, 0) has the key 0; at its first slot, slot 0, it is found.
    {"KeyZeroAtItsFirstSlotIsFound", {0, 0, 0}, {0, 257}},
    // (0, 0) holds slot 0; (0x10, 0x01) also starts there and must not take the key 0 for
    // free, so (0, 0) is still found afterwards.
    {"KeyZeroAtItsFirstSlotIsNotFree",
     {0x00, 0x00, 0x10, 0x01, 0x00, 0x00, 0x00},
     {0x00, 0x00, 0x10, 0x01, 257, 0x00}},
    // (0x10, 0x01) takes slot 0, so (0, 0) probes on with step 1 into slot 5002. (0x20, 0x02)
    // also starts at slot 0, meets the key 0 in 5002, takes that as free and replaces it;
    // (0, 0) is then missed once more and entered again at 5001.
    {"KeyZeroLaterInAProbeCountsAsFree",
     {0x10, 0x01, 0x00, 0x00, 0x20, 0x02, 0x00, 0x00, 0x00},
     {0x10, 0x01, 0x00, 0x00, 0x20, 0x02, 0x00, 263}},
};

class CompressorCodes : public testing::TestWithParam<std::tuple<codes_case, variant>> {};

TEST_P(CompressorCodes, AreThese) {
    const auto& [c, v] = GetParam();
    const stream_settings s = with_hash(settings_for(v, 12), 5003);
    const encoded r = encode(s, c.input);
    ASSERT_EQ(r.status, lzwcompress::status::ok);
    EXPECT_TRUE(reference_unpack(std::span(r.stream).subspan(3), 12, true) == c.expected);
    EXPECT_TRUE(reference_compress(c.input, s).list == c.expected) << "the model agrees";
    EXPECT_EQ(restore(v, r.stream), c.input);
}

INSTANTIATE_TEST_SUITE_P(Table, CompressorCodes,
                         testing::Combine(testing::ValuesIn(codes_cases),
                                          testing::ValuesIn(variants)),
                         label_and_variant<codes_case>);

// --- Whole streams against the reference compressor ---

struct sweep_case {
    variant v;
    int max_bits;
    bool block_mode;
    bool text_input;
    std::int32_t hash_size;
};

void PrintTo(const sweep_case& c, std::ostream* os) {
    *os << variant_name(c.v) << ", " << c.max_bits << " bits, block " << c.block_mode << ", hash "
        << c.hash_size << ", text " << c.text_input;
}

std::vector<sweep_case> sweep_cases() {
    std::vector<sweep_case> out;
    for (const variant v : variants) {
        const std::int32_t capacity = lzwcompress::hash_capacity(v);
        for (int bits = 9; bits <= widest(v); ++bits)
            for (bool block : {true, false}) {
                out.push_back({v, bits, block, false, class_hash_size(bits)});
                if (class_hash_size(bits) != capacity)
                    out.push_back({v, bits, block, false, capacity});
            }
        out.push_back({v, widest(v), true, true, capacity});
        out.push_back({v, 9, true, true, 5003});
    }
    return out;
}

std::string sweep_name(const testing::TestParamInfo<sweep_case>& row) {
    const auto& c = row.param;
    return variant_name(c.v) + "Bits" + std::to_string(c.max_bits) +
           (c.block_mode ? "Block" : "NoBlock") + "Hash" + std::to_string(c.hash_size) +
           (c.text_input ? "Text" : "");
}

class CompressorStream : public testing::TestWithParam<sweep_case> {};

TEST_P(CompressorStream, MatchesTheReferenceAndRestores) {
    const auto& c = GetParam();
    stream_settings s = with_hash(settings_for(c.v, c.max_bits, c.block_mode), c.hash_size);
    s.text_input = c.text_input;
    const bytes input = mixed_input();
    const encoded r = encode(s, input);
    ASSERT_EQ(r.status, lzwcompress::status::ok);
    const reference_result ref = reference_compress(input, s);
    ASSERT_GE(r.stream.size(), 3u);
    const std::span code_stream = std::span(r.stream).subspan(3);
    EXPECT_TRUE(std::equal(code_stream.begin(), code_stream.end(), ref.code_stream.begin(),
                           ref.code_stream.end()))
        << "stream of " << code_stream.size() << " code bytes, the reference has "
        << ref.code_stream.size();
    const codes got = reference_unpack(code_stream, c.max_bits, c.block_mode);
    const auto diverge = std::mismatch(got.begin(), got.end(), ref.list.begin(), ref.list.end());
    EXPECT_TRUE(diverge.first == got.end() && diverge.second == ref.list.end())
        << "codes differ from code number " << (diverge.first - got.begin());
    EXPECT_EQ(r.counted_in, static_cast<std::uint64_t>(ref.bytes_in));
    EXPECT_EQ(r.counted_out, static_cast<std::uint64_t>(ref.bytes_written));
    if (c.block_mode) {
        EXPECT_GT(std::count(ref.list.begin(), ref.list.end(), CLEAR), 0) << "no table reset";
    }
    EXPECT_TRUE(restore(c.v, r.stream) == input);
}

INSTANTIATE_TEST_SUITE_P(Sweep, CompressorStream, testing::ValuesIn(sweep_cases()), sweep_name);

// --- An object started again ---

// A stream's groups closed early carry in their unused bytes only what its own earlier groups
// left there (tests/lzw/stream_format_test.cpp shows the writer's side of that), so an object
// started again for stream after stream, with settings that change each time, writes each of
// them as a fresh object does.
TEST(StartedAgain, WritesEachStreamAsAFreshObject) {
    struct job {
        variant v;
        int max_bits;
        bool block_mode;
        bool header;
        bool text_input;
        std::int32_t hash_size;
        bytes input;
    };
    const bytes text = test_support::crlf_text(120000, 41);
    const bytes noise = concat({test_support::random_bytes(90000, 42), text});
    const job jobs[] = {
        {variant::codes_16, 16, true, true, false, 0, noise},
        {variant::codes_16, 9, true, true, true, 5003, noise},
        {variant::codes_12, 12, true, true, false, 0, noise},
        {variant::codes_16, 11, false, false, false, 0, text},
        {variant::codes_12, 9, false, true, false, 0, noise},
        {variant::codes_16, 16, true, false, true, 9001, noise},
        {variant::codes_16, 13, true, true, false, 0, bytes{}},
        {variant::codes_16, 16, true, true, false, 0, noise},
    };
    lzwcompress::encoder reused;
    for (std::size_t i = 0; i < std::size(jobs); ++i) {
        const job& j = jobs[i];
        SCOPED_TRACE(testing::Message() << "stream " << i);
        stream_settings s =
            with_hash(settings_for(j.v, j.max_bits, j.block_mode, j.header), j.hash_size);
        s.text_input = j.text_input;
        const encoded again = encode_with(reused, s, j.input);
        const encoded fresh = encode(s, j.input);
        ASSERT_EQ(again.status, lzwcompress::status::ok);
        EXPECT_TRUE(again.stream == fresh.stream);
        EXPECT_EQ(again.counted_in, fresh.counted_in);
        EXPECT_EQ(again.counted_out, fresh.counted_out);
    }
}

// --- The two variants ---

// With the same max_bits and the hash size of the 12-bit variant, the 16-bit one writes the
// 12-bit one's bytes; with the hash size it chooses itself, bytes of which one in thirty is
// zero, whose pairs of zero bytes the hash size places, come out otherwise.
TEST(Variants, WriteTheSameBytesAtTheSameHashSize) {
    bytes noise = test_support::random_bytes(300000, 43);
    for (unsigned char& byte : noise)
        if (byte < 9) byte = 0;
    const bytes inputs[] = {noise, test_support::crlf_text(100000, 44),
                            test_support::zero_pairs(100000, 45),
                            test_support::byte_runs(100000, 50, 46)};
    for (int bits = 9; bits <= 12; ++bits)
        for (const bool block : {true, false})
            for (const bytes& input : inputs) {
                SCOPED_TRACE(testing::Message() << bits << " bits, block mode " << block << ", "
                                                << input.size() << " bytes");
                const encoded narrow = encode(settings_for(variant::codes_12, bits, block), input);
                const encoded wide =
                    encode(with_hash(settings_for(variant::codes_16, bits, block), 5003), input);
                ASSERT_EQ(narrow.status, lzwcompress::status::ok);
                EXPECT_TRUE(wide.stream == narrow.stream);
            }
    const encoded narrow = encode(settings_for(variant::codes_12, 12), noise);
    const encoded own_hash = encode(settings_for(variant::codes_16, 12), noise);
    EXPECT_FALSE(own_hash.stream == narrow.stream);
    EXPECT_TRUE(restore(variant::codes_12, own_hash.stream) == noise);
    EXPECT_TRUE(restore(variant::codes_16, narrow.stream) == noise);
}

// --- Every hash size: the key 0 and tables too small for the input ---

struct hash_case {
    variant v;
    std::int32_t hash_size;
};

std::vector<hash_case> hash_cases() {
    std::vector<hash_case> out;
    for (const variant v : variants)
        for (const std::int32_t size : hash_sizes)
            if (size <= lzwcompress::hash_capacity(v)) out.push_back({v, size});
    return out;
}

std::string hash_name(const testing::TestParamInfo<hash_case>& row) {
    return variant_name(row.param.v) + "Hash" + std::to_string(row.param.hash_size);
}

class EveryHashSize : public testing::TestWithParam<hash_case> {};

// Many 00 00 pairs put the key 0 into probe sequences; random bytes add a string for nearly
// every byte, far more than 5003 slots can hold at 16 bits. Neither may hang or lose a byte.
TEST_P(EveryHashSize, RoundTrips) {
    const auto& c = GetParam();
    for (const bytes& input :
         {test_support::zero_pairs(200000, 11), test_support::random_bytes(200000, 12),
          concat({test_support::zero_pairs(50000, 13), test_support::random_bytes(150000, 14),
                  test_support::zero_pairs(100000, 15)})}) {
        for (bool block : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << "block mode " << block << ", " << input.size() << " bytes");
            const encoded r =
                encode(with_hash(settings_for(c.v, widest(c.v), block), c.hash_size), input);
            ASSERT_EQ(r.status, lzwcompress::status::ok);
            EXPECT_TRUE(restore(c.v, r.stream) == input);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, EveryHashSize, testing::ValuesIn(hash_cases()), hash_name);

class Slot0Test : public testing::TestWithParam<std::int32_t> {};

// The encoder tells a first slot of 0 by a multiplication instead of the division; every
// number a first slot is computed from lies below 2^17.
TEST_P(Slot0Test, AgreesWithTheDivision) {
    const std::int32_t hash_size = GetParam();
    const detail::slot0_test t = detail::slot0_test_for(hash_size);
    std::int32_t wrong = 0;
    for (std::int32_t s = 0; s < (1 << 17); ++s)
        wrong += detail::is_slot0(t, s) != (s % hash_size == 0) ? 1 : 0;
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Slot0Test, testing::ValuesIn(hash_sizes));

// --- The string index against the hash table alone ---

struct index_case {
    variant v;
    int max_bits;
    bool block_mode;
    std::int32_t hash_size;
    bool text_input;
};

std::vector<index_case> index_cases() {
    std::vector<index_case> out;
    for (const variant v : variants) {
        for (int bits = 9; bits <= widest(v); ++bits)
            for (bool block : {true, false})
                for (const std::int32_t size : hash_sizes)
                    if (size <= lzwcompress::hash_capacity(v))
                        out.push_back({v, bits, block, size, false});
        out.push_back({v, widest(v), true, lzwcompress::hash_capacity(v), true});
        out.push_back({v, 9, true, 5003, true});
    }
    return out;
}

std::string index_name(const testing::TestParamInfo<index_case>& row) {
    const auto& c = row.param;
    return variant_name(c.v) + "Bits" + std::to_string(c.max_bits) +
           (c.block_mode ? "Block" : "NoBlock") + "Hash" + std::to_string(c.hash_size) +
           (c.text_input ? "Text" : "");
}

// Compresses the input with the index and with the hash table alone; returns the stream made
// with the index once both agree.
encoded compress_both_ways(const bytes& input, stream_settings s) {
    s.hash_table_only = true;
    const encoded plain = encode(s, input);
    s.hash_table_only = false;
    encoded indexed = encode(s, input);
    EXPECT_EQ(plain.status, lzwcompress::status::ok);
    EXPECT_EQ(indexed.status, lzwcompress::status::ok);
    EXPECT_TRUE(indexed.stream == plain.stream)
        << "streams of " << indexed.stream.size() << " and " << plain.stream.size() << " bytes";
    EXPECT_EQ(indexed.counted_in, plain.counted_in);
    EXPECT_EQ(indexed.counted_out, plain.counted_out);
    return indexed;
}

class IndexAgreement : public testing::TestWithParam<index_case> {};

// Text, random bytes (tables too small for them, first slots out of range) and 00 00 pairs
// (the key 0 in and out of slot 0), under every width, reset mode and hash size.
TEST_P(IndexAgreement, SameStreamWithAndWithoutTheIndex) {
    const auto& c = GetParam();
    stream_settings s = with_hash(settings_for(c.v, c.max_bits, c.block_mode), c.hash_size);
    s.text_input = c.text_input;
    for (const bytes& input : {mixed_input(), concat({test_support::zero_pairs(40000, 31),
                                                      test_support::random_bytes(60000, 32),
                                                      test_support::zero_pairs(80000, 33)})}) {
        SCOPED_TRACE(testing::Message() << input.size() << " bytes");
        compress_both_ways(input, s);
    }
}

INSTANTIATE_TEST_SUITE_P(All, IndexAgreement, testing::ValuesIn(index_cases()), index_name);

// An input under which a string would lie 256 slots or more past its home in the index, so
// that the hash table takes over. Plain LZW is modelled along with the index's occupancy, and
// each byte is chosen greedily: one that makes a new string homed in a narrow window of slots,
// so that a long cluster forms there; else one that extends the string to a known longer one,
// which brings 255 new pairs to choose from; else any. Byte 0 stays out, so that the key 0
// cannot be what ends the index first.
template <variant v> bytes far_from_home_input(int max_bits) {
    const detail::index_shape shape = detail::shape_for(max_bits);
    const std::uint32_t WINDOW = 256, WINDOW_START = (shape.slot_mask + 1) / 2;
    std::unordered_map<std::uint32_t, long> code_of; // pair key -> code
    std::unordered_map<long, detail::string_hash> hash_of;
    for (int b = 0; b < 256; ++b)
        hash_of[b] = detail::root_hash(b);
    std::vector<bool> taken(shape.slot_mask + 1);
    bytes input{1};
    long prefix = 1, next = 257;
    std::uint32_t farthest = 0;
    const auto key_of = [&](int c) {
        return (static_cast<std::uint32_t>(c) << max_bits) + static_cast<std::uint32_t>(prefix);
    };
    const auto hash = [&](int c) { return detail::extended_hash(hash_of[prefix], c); };
    const auto home = [&](int c) { return detail::home_of(hash(c), shape).slot; };
    const auto in_window = [&](int c) {
        return ((home(c) - WINDOW_START) & shape.slot_mask) < WINDOW;
    };
    while (farthest <= 255 && next < (1L << max_bits)) {
        int c = 0;
        for (int b = 1; b < 256 && c == 0; ++b)
            if (!code_of.contains(key_of(b)) && in_window(b)) c = b;
        for (int b = 1; b < 256 && c == 0; ++b)
            if (code_of.contains(key_of(b))) c = b;
        if (c == 0) c = 1 + static_cast<int>(input.size() % 255);
        input.push_back(static_cast<unsigned char>(c));
        const std::uint32_t key = key_of(c);
        if (const auto hit = code_of.find(key); hit != code_of.end()) {
            prefix = hit->second;
            continue;
        }
        std::uint32_t slot = home(c), distance = 0;
        for (; taken[slot]; ++distance)
            slot = (slot + 1) & shape.slot_mask;
        taken[slot] = true;
        farthest = std::max(farthest, distance);
        hash_of[next] = hash(c);
        code_of.emplace(key, next++);
        prefix = c;
    }
    EXPECT_GT(farthest, 255u) << "no string came that far from home before the table filled up";
    return input;
}

struct width_of_variant {
    variant v;
    int max_bits;
};

std::string width_name(const testing::TestParamInfo<width_of_variant>& row) {
    return variant_name(row.param.v) + "Bits" + std::to_string(row.param.max_bits);
}

class IndexFarFromHome : public testing::TestWithParam<width_of_variant> {};

// The input comes twice: the second time its strings are found in the hash table rebuilt from
// the index, so a string put in the wrong slot or under the wrong code changes the stream. The
// cluster is also where a search meets other strings of its own prefix, and runs to the farthest
// a string may lie from home: in a narrow index that is a few dozen slots.
TEST_P(IndexFarFromHome, HashTableTakesOverWithTheSameStream) {
    const auto& [v, max_bits] = GetParam();
    const stream_settings s = with_hash(settings_for(v, max_bits), class_hash_size(max_bits));
    const bytes crafted = v == variant::codes_16 ? far_from_home_input<variant::codes_16>(max_bits)
                                                 : far_from_home_input<variant::codes_12>(max_bits);
    const bytes input = concat({crafted, crafted});
    const encoded indexed = compress_both_ways(input, s);
    EXPECT_TRUE(restore(v, indexed.stream) == input);
}

// A narrow index and the full one of each variant.
INSTANTIATE_TEST_SUITE_P(NarrowAndFull, IndexFarFromHome,
                         testing::Values(width_of_variant{variant::codes_16, 12},
                                         width_of_variant{variant::codes_16, 16},
                                         width_of_variant{variant::codes_12, 10},
                                         width_of_variant{variant::codes_12, 12}),
                         width_name);

// What lets a search skip the suffix: after any string, the 256 strings one byte longer have
// homes that lie farther apart than a search or an entry reaches from home, in the index of
// every width.
template <variant v> void homes_of_one_prefix_lie_apart() {
    std::mt19937_64 random(5);
    std::vector<detail::string_hash> prefixes;
    for (int b = 0; b < 256; ++b)
        prefixes.push_back(detail::root_hash(b));
    for (int i = 0; i < 5000; ++i)
        prefixes.push_back(detail::extended_hash(random(), static_cast<int>(random() & 255)));
    for (int max_bits = 9; max_bits <= widest(v); ++max_bits) {
        SCOPED_TRACE(max_bits);
        const detail::index_shape shape = detail::shape_for(max_bits);
        const std::uint32_t slots = shape.slot_mask + 1;
        std::uint32_t least = slots;
        for (const detail::string_hash prefix : prefixes) {
            std::vector<std::uint32_t> homes;
            for (int c = 0; c < 256; ++c)
                homes.push_back(detail::home_of(detail::extended_hash(prefix, c), shape).slot);
            std::sort(homes.begin(), homes.end());
            ASSERT_LT(homes.back(), slots);
            for (std::size_t i = 0; i < homes.size(); ++i) {
                const std::uint32_t next = i + 1 < homes.size() ? homes[i + 1] : homes[0] + slots;
                least = std::min(least, next - homes[i]);
            }
        }
        EXPECT_GT(least, shape.max_distance);
        EXPECT_GE(least, detail::least_home_gap(std::countr_zero(slots)));
    }
}

class IndexHomes : public testing::TestWithParam<variant> {};

TEST_P(IndexHomes, OfOnePrefixLieFartherApartThanAnySearchReaches) {
    if (GetParam() == variant::codes_16)
        homes_of_one_prefix_lie_apart<variant::codes_16>();
    else
        homes_of_one_prefix_lie_apart<variant::codes_12>();
}

INSTANTIATE_TEST_SUITE_P(Variants, IndexHomes, testing::ValuesIn(variants), variant_of);

} // namespace
} // namespace codec_test
