// The compressor: its ratio report and exit status, the ratio check and table reset, the
// hash table's clear and probe rules (the key 0), and whole streams held against a small
// reference compressor and restored again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <random>
#include <unordered_map>

#include "lzw/engine_harness.hpp"
#include "lzw/hash_table.hpp"
#include "lzw/string_index.hpp"

namespace engine_test {
namespace {

using lzw::compressor_state;
using lzw::engine_state;

// --- A reference compressor: the string table as one open-addressing hash table ---

struct reference_result {
    codes list;
    bytes code_stream;
    long bytes_in = 1;
    long bytes_written = 3;
};

// Only for settings whose first slots stay below hash_size (every code below 2^(8 + shift)).
reference_result reference_compress(const bytes& input, const job_settings& s,
                                    const group_bytes& group_start) {
    reference_result r;
    reference_packer packer(s.max_bits, s.block_mode, group_start);
    const long hash_size = s.hash_size;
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
            r.bytes_in += c == 0x0A ? s.text_factor : 1;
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

// --- print_ratio ---

struct ratio_case {
    long num;
    long den;
    const char* printed;
};

TEST(PrintRatio, SignedPercentWithTwoDecimals) {
    for (const ratio_case& c :
         {ratio_case{45, 100, "45.00%"}, ratio_case{5, 10000, "0.05%"},
          ratio_case{-1, 3, "-33.33%"}, ratio_case{1, 3, "33.33%"}, ratio_case{-2, 1, "-200.00%"},
          ratio_case{-4, 1, "-400.00%"}, ratio_case{0, 1, "0.00%"}, ratio_case{100, 100, "100.00%"},
          ratio_case{300000, 1234567, "24.39%"},
          // 214748 is the last numerator of the multiply form
          ratio_case{214748, 1000000, "21.47%"}, ratio_case{214749, 1000000, "21.47%"},
          ratio_case{214748, 1234567, "17.39%"}, ratio_case{214749, 1234567, "17.45%"},
          ratio_case{-214748, 1234567, "-17.39%"}, ratio_case{-214749, 1234567, "-17.45%"},
          ratio_case{-1, 12, "-8.33%"}}) {
        bytes sink;
        platform::stream s;
        platform::bind_output_to_memory(s, sink, platform::translation::binary);
        lzw::print_ratio(s, c.num, c.den);
        EXPECT_EQ(test_support::to_string(sink), c.printed) << c.num << " / " << c.den;
    }
}

// --- Report and exit status ---

struct report_case {
    const char* name;
    std::string input;
    job_settings settings;
    const char* report;
    int exit_status;
    long bytes_in;
    long bytes_written;
    bytes code_stream; // empty: not checked
};

void PrintTo(const report_case& c, std::ostream* os) {
    *os << c.name;
}

job_settings reporting(int text_factor = 1, bool to_stdout = false, bool quiet = false,
                       bool no_header = false) {
    job_settings s;
    s.text_factor = text_factor;
    s.to_stdout = to_stdout;
    s.quiet = quiet;
    s.no_header = no_header;
    return s;
}

class Report : public engine_param_fixture<report_case> {};

TEST_P(Report, RatioAndExitStatus) {
    const auto& c = GetParam();
    const compressed r = compress(test_support::from_string(c.input), c.settings);
    EXPECT_EQ(r.report, c.report);
    EXPECT_EQ(r.exit_status, c.exit_status);
    EXPECT_EQ(r.bytes_in, c.bytes_in);
    EXPECT_EQ(r.bytes_written, c.bytes_written);
    const std::size_t header = c.settings.no_header ? 0 : 3;
    if (!c.code_stream.empty()) {
        EXPECT_EQ(hex(bytes(r.stream.begin() + static_cast<long>(header), r.stream.end())),
                  hex(c.code_stream));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Report,
    ::testing::Values(
        report_case{"Abab",
                    "abababab",
                    reporting(),
                    "Compression: -12.50%",
                    2,
                    8,
                    9,
                    {0x61, 0xC4, 0x04, 0x1C, 0x28, 0x06}},
        report_case{"Empty", "", reporting(), "Compression: -200.00%", 2, 1, 3, {}},
        report_case{"OneByte", "A", reporting(), "Compression: -400.00%", 2, 1, 5, {0x41, 0x00}},
        report_case{"SevenA", "aaaaaaa", reporting(), "Compression: -14.28%", 2, 7, 8, {}},
        // Output exactly as large as the input: the status stays as it was.
        report_case{"EightA", "aaaaaaaa", reporting(), "Compression: 0.00%", 0, 8, 8, {}},
        report_case{"ThousandA",
                    std::string(1000, 'a'),
                    reporting(),
                    "Compression: 94.60%",
                    0,
                    1000,
                    54,
                    {}},
        report_case{"ToStdout", "A", reporting(1, true), "", 2, 1, 5, {}},
        report_case{"Quiet", "A", reporting(1, false, true), "", 2, 1, 5, {}},
        // Without a header the three bytes still count.
        report_case{"NoHeader",
                    "A",
                    reporting(1, false, false, true),
                    "Compression: -400.00%",
                    2,
                    1,
                    5,
                    {0x41, 0x00}},
        report_case{"OneNewlineText", "\n", reporting(2), "Compression: -400.00%", 2, 1, 5, {}},
        report_case{"TwoNewlinesText", "\n\n", reporting(2), "Compression: -100.00%", 2, 3, 6, {}},
        report_case{
            "TwoNewlinesImage", "\n\n", reporting(1), "Compression: -200.00%", 2, 2, 6, {}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// --- check_ratio ---

struct check_case {
    long bytes_in;
    long bytes_written;
    long best_before;
    bool resets;
    long best_after;
};

class CheckRatio : public engine_fixture {};

TEST_F(CheckRatio, RecordsAHigherRatioAndResetsOnATieOrLower) {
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
        SCOPED_TRACE(::testing::Message()
                     << c.bytes_in << " in, " << c.bytes_written << " out, best " << c.best_before);
        job_settings s;
        s.hash_size = hash_size;
        apply(s);
        const auto full = front_end::run_settings.max_code_limit;
        for (std::int32_t slot = 0; slot <= std::min(hash_size, lzw::HASH_CAPACITY - 1); ++slot)
            lzw::set_hash_key(static_cast<lzw::hash_slot>(slot), 77);
        memory_job job({});
        engine_state.code_bits = static_cast<std::int16_t>(lzw::BUILD_BITS);
        engine_state.code_limit = full;
        engine_state.next_code = full;
        engine_state.buffer_bits = 0;
        engine_state.clear_pending = 0;
        engine_state.bytes_written = c.bytes_written;
        compressor_state.bytes_in = c.bytes_in;
        compressor_state.best_ratio = c.best_before;
        compressor_state.ratio_check_at = c.bytes_in;
        const group_bytes group = writer_group_now();

        lzw::check_ratio();

        EXPECT_EQ(compressor_state.ratio_check_at, c.bytes_in + 10000);
        EXPECT_EQ(compressor_state.best_ratio, c.best_after);
        if (!c.resets) {
            EXPECT_EQ(engine_state.next_code, full);
            EXPECT_EQ(engine_state.bytes_written, c.bytes_written);
            EXPECT_TRUE(job.out().empty());
            EXPECT_EQ(lzw::hash_key_at(0), 77);
            continue;
        }
        // The clear code alone in a group of the old width, sent whole; then 9-bit codes anew.
        bytes expected(group.begin(), group.begin() + lzw::BUILD_BITS);
        expected[0] = 0x00;
        expected[1] = 0x01;
        EXPECT_EQ(hex(job.out()), hex(expected));
        EXPECT_EQ(engine_state.bytes_written, c.bytes_written + lzw::BUILD_BITS);
        EXPECT_EQ(engine_state.next_code, 257);
        EXPECT_EQ(engine_state.clear_pending, 0);
        EXPECT_EQ(engine_state.code_bits, 9);
        EXPECT_EQ(engine_state.code_limit, 511);
        // That the table is empty afterwards shows in whole streams with resets, held against
        // the reference compressor below.
    }
}

// --- clear_hash_table ---

TEST(ClearHashTable, SetsExactlyTheFirstCountSlots) {
    ensure_tables();
    const std::int32_t capacity = lzw::HASH_CAPACITY;
    for (std::int32_t n :
         {16, 17, 31, 4999, 5003, 8191, 8192, 8193, 9001, 16400, 65536, 69000, 69001}) {
        if (n > capacity) continue;
        SCOPED_TRACE(n);
        const std::int32_t marked = std::min(n + 1, capacity);
        for (std::int32_t s = 0; s < marked; ++s)
            lzw::set_hash_key(static_cast<lzw::hash_slot>(s), s + 5);
        for (std::int32_t s = 0; s < 4; ++s) {
            lzw::set_code_at(s, static_cast<lzw::lzw_code>(1000 + s));
            lzw::set_slot_code(static_cast<lzw::hash_slot>(s),
                               static_cast<lzw::lzw_code>(2000 + s));
        }
        lzw::clear_hash_table(static_cast<lzw::hash_slot>(n));
        std::int32_t wrong = 0;
        for (std::int32_t s = 0; s < n; ++s)
            wrong += lzw::hash_key_at(static_cast<lzw::hash_slot>(s)) != lzw::EMPTY_KEY;
        EXPECT_EQ(wrong, 0);
        if (n < capacity) {
            EXPECT_EQ(lzw::hash_key_at(static_cast<lzw::hash_slot>(n)), n + 5);
        }
        for (std::int32_t s = 0; s < 4; ++s) {
            EXPECT_EQ(lzw::code_at(s), 1000 + s) << "code_table is left alone";
            EXPECT_EQ(lzw::slot_code_at(static_cast<lzw::hash_slot>(s)), 2000 + s)
                << "the codes of the slots too";
        }
    }
}

// --- Codes of small crafted inputs ---

struct codes_case {
    const char* name;
    bytes input;
    int max_bits;
    std::int32_t hash_size;
    codes expected;
};

void PrintTo(const codes_case& c, std::ostream* os) {
    *os << c.name;
}

class CompressorCodes : public engine_param_fixture<codes_case> {};

TEST_P(CompressorCodes, AreThese) {
    const auto& c = GetParam();
    job_settings s;
    s.max_bits = c.max_bits;
    s.hash_size = c.hash_size;
    const compressed r = compress(c.input, s);
    EXPECT_TRUE(reference_unpack(std::span(r.stream).subspan(3), c.max_bits, true) == c.expected);
    EXPECT_TRUE(reference_compress(c.input, s, r.group_before).list == c.expected)
        << "the model agrees";
    EXPECT_EQ(restore(r.stream), c.input);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompressorCodes,
    ::testing::Values(
        codes_case{"Abab", test_support::from_string("abababab"), 12, 5003, {97, 98, 257, 259, 98}},
        // The pair (0, 0) has the key 0; at its first slot, slot 0, it is found.
        codes_case{"KeyZeroAtItsFirstSlotIsFound", {0, 0, 0}, 12, 5003, {0, 257}},
        // (0, 0) holds slot 0; (0x10, 0x01) also starts there and must not take the key 0 for
        // free, so (0, 0) is still found afterwards.
        codes_case{"KeyZeroAtItsFirstSlotIsNotFree",
                   {0x00, 0x00, 0x10, 0x01, 0x00, 0x00, 0x00},
                   12,
                   5003,
                   {0x00, 0x00, 0x10, 0x01, 257, 0x00}},
        // (0x10, 0x01) takes slot 0, so (0, 0) probes on with step 1 into slot 5002. (0x20, 0x02)
        // also starts at slot 0, meets the key 0 in 5002, takes that as free and replaces it;
        // (0, 0) is then missed once more and entered again at 5001.
        codes_case{"KeyZeroLaterInAProbeCountsAsFree",
                   {0x10, 0x01, 0x00, 0x00, 0x20, 0x02, 0x00, 0x00, 0x00},
                   12,
                   5003,
                   {0x10, 0x01, 0x00, 0x00, 0x20, 0x02, 0x00, 263}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// --- Whole streams against the reference compressor ---

struct sweep_case {
    int max_bits;
    bool block_mode;
    int text_factor;
    std::int32_t hash_size;
};

void PrintTo(const sweep_case& c, std::ostream* os) {
    *os << c.max_bits << " bits, block " << c.block_mode << ", hash " << c.hash_size << ", factor "
        << c.text_factor;
}

std::vector<sweep_case> sweep_cases() {
    std::vector<sweep_case> out;
    for (int bits = 9; bits <= lzw::BUILD_BITS; ++bits)
        for (bool block : {true, false}) {
            out.push_back({bits, block, 1, class_hash_size(bits)});
            if (class_hash_size(bits) != lzw::HASH_CAPACITY)
                out.push_back({bits, block, 1, lzw::HASH_CAPACITY});
        }
    out.push_back({lzw::BUILD_BITS, true, 2, lzw::HASH_CAPACITY});
    out.push_back({9, true, 2, 5003});
    return out;
}

class CompressorStream : public engine_param_fixture<sweep_case> {};

TEST_P(CompressorStream, MatchesTheReferenceAndRestores) {
    const auto& c = GetParam();
    job_settings s;
    s.max_bits = c.max_bits;
    s.block_mode = c.block_mode;
    s.text_factor = c.text_factor;
    s.hash_size = c.hash_size;
    const bytes input = mixed_input();
    const compressed r = compress(input, s);
    const reference_result ref = reference_compress(input, s, r.group_before);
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
    EXPECT_EQ(r.bytes_in, ref.bytes_in);
    EXPECT_EQ(r.bytes_written, ref.bytes_written);
    if (c.block_mode) {
        EXPECT_GT(std::count(ref.list.begin(), ref.list.end(), CLEAR), 0) << "no table reset";
    }
    EXPECT_TRUE(restore(r.stream) == input);
}

INSTANTIATE_TEST_SUITE_P(Sweep, CompressorStream, ::testing::ValuesIn(sweep_cases()),
                         [](const auto& param_info) {
                             const auto& c = param_info.param;
                             return "Bits" + std::to_string(c.max_bits) +
                                    (c.block_mode ? "Block" : "NoBlock") + "Hash" +
                                    std::to_string(c.hash_size) + "Factor" +
                                    std::to_string(c.text_factor);
                         });

// --- Every hash size: the key 0 and tables too small for the input ---

class EveryHashSize : public engine_param_fixture<std::int32_t> {};

// Many 00 00 pairs put the key 0 into probe sequences; random bytes add a string for nearly
// every byte, far more than 5003 slots can hold at 16 bits. Neither may hang or lose a byte.
TEST_P(EveryHashSize, RoundTrips) {
    const std::int32_t hash_size = GetParam();
    if (hash_size > lzw::HASH_CAPACITY) GTEST_SKIP() << "not a hash size of this build";
    for (const bytes& input :
         {test_support::zero_pairs(200000, 11), test_support::random_bytes(200000, 12),
          concat({test_support::zero_pairs(50000, 13), test_support::random_bytes(150000, 14),
                  test_support::zero_pairs(100000, 15)})}) {
        for (bool block : {true, false}) {
            SCOPED_TRACE(::testing::Message()
                         << "block mode " << block << ", " << input.size() << " bytes");
            job_settings s;
            s.hash_size = hash_size;
            s.block_mode = block;
            const compressed r = compress(input, s);
            EXPECT_TRUE(restore(r.stream) == input);
        }
    }
}

// The compressor tells a first slot of 0 by a multiplication instead of the division; every
// number a first slot is computed from lies below 2^17.
TEST_P(EveryHashSize, Slot0TestAgreesWithTheDivision) {
    const std::int32_t hash_size = GetParam();
    const lzw::slot0_test t = lzw::slot0_test_for(hash_size);
    std::int32_t wrong = 0;
    for (std::int32_t s = 0; s < (1 << 17); ++s)
        wrong += lzw::is_slot0(t, s) != (s % hash_size == 0) ? 1 : 0;
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, EveryHashSize,
                         ::testing::Values(5003, 9001, 18013, 35023, 50021, 69001));

// --- The string index against the hash table alone ---

struct index_case {
    int max_bits;
    bool block_mode;
    std::int32_t hash_size;
};

void PrintTo(const index_case& c, std::ostream* os) {
    *os << c.max_bits << " bits, block " << c.block_mode << ", hash " << c.hash_size;
}

std::vector<index_case> index_cases() {
    std::vector<index_case> out;
    for (int bits = 9; bits <= lzw::BUILD_BITS; ++bits)
        for (bool block : {true, false})
            for (std::int32_t size : {5003, 9001, 18013, 35023, 50021, 69001})
                if (size <= lzw::HASH_CAPACITY) out.push_back({bits, block, size});
    return out;
}

// Both runs start from the same group buffer, whose old bytes a group closed early sends.
compressed compress_from(const group_bytes& group, const bytes& input, const job_settings& s,
                         bool indexed) {
    std::copy_n(group.begin(), lzw::GROUP_BUFFER_BYTES, engine_state.code_buffer);
    lzw::string_index_enabled = indexed;
    compressed r = compress(input, s);
    lzw::string_index_enabled = true;
    return r;
}

// Compresses the input with the index and with the hash table alone; returns the stream made
// with the index once both agree.
compressed compress_both_ways(const bytes& input, const job_settings& s) {
    const group_bytes group = writer_group_now();
    const compressed plain = compress_from(group, input, s, false);
    compressed indexed = compress_from(group, input, s, true);
    EXPECT_TRUE(indexed.stream == plain.stream)
        << "streams of " << indexed.stream.size() << " and " << plain.stream.size() << " bytes";
    EXPECT_EQ(indexed.bytes_in, plain.bytes_in);
    EXPECT_EQ(indexed.bytes_written, plain.bytes_written);
    EXPECT_EQ(indexed.exit_status, plain.exit_status);
    return indexed;
}

class IndexAgreement : public engine_param_fixture<index_case> {};

// Text, random bytes (tables too small for them, first slots out of range) and 00 00 pairs
// (the key 0 in and out of slot 0), under every width, reset mode and hash size.
TEST_P(IndexAgreement, SameStreamWithAndWithoutTheIndex) {
    const auto& c = GetParam();
    job_settings s;
    s.max_bits = c.max_bits;
    s.block_mode = c.block_mode;
    s.hash_size = c.hash_size;
    for (const bytes& input : {mixed_input(), concat({test_support::zero_pairs(40000, 31),
                                                      test_support::random_bytes(60000, 32),
                                                      test_support::zero_pairs(80000, 33)})}) {
        SCOPED_TRACE(::testing::Message() << input.size() << " bytes");
        compress_both_ways(input, s);
    }
}

INSTANTIATE_TEST_SUITE_P(All, IndexAgreement, ::testing::ValuesIn(index_cases()),
                         [](const auto& param_info) {
                             const auto& c = param_info.param;
                             return "Bits" + std::to_string(c.max_bits) +
                                    (c.block_mode ? "Block" : "NoBlock") + "Hash" +
                                    std::to_string(c.hash_size);
                         });

// An input under which a string would lie 256 slots or more past its home in the index, so
// that the hash table takes over. Plain LZW is modelled along with the index's occupancy, and
// each byte is chosen greedily: one that makes a new string homed in a narrow window of slots,
// so that a long cluster forms there; else one that extends the string to a known longer one,
// which brings 255 new pairs to choose from; else any. Byte 0 stays out, so that the key 0
// cannot be what ends the index first.
bytes far_from_home_input(int max_bits) {
    const lzw::index_shape shape = lzw::shape_for(max_bits);
    const std::uint32_t WINDOW = 256, WINDOW_START = (shape.slot_mask + 1) / 2;
    std::unordered_map<std::uint32_t, long> code_of; // pair key -> code
    std::unordered_map<long, lzw::string_hash> hash_of;
    for (int b = 0; b < 256; ++b)
        hash_of[b] = lzw::root_hash(b);
    std::vector<bool> taken(shape.slot_mask + 1);
    bytes input{1};
    long prefix = 1, next = 257;
    std::uint32_t farthest = 0;
    const auto key_of = [&](int c) {
        return (static_cast<std::uint32_t>(c) << max_bits) + static_cast<std::uint32_t>(prefix);
    };
    const auto hash = [&](int c) { return lzw::extended_hash(hash_of[prefix], c); };
    const auto home = [&](int c) { return lzw::home_of(hash(c), shape).slot; };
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

class IndexFarFromHome : public engine_param_fixture<int> {};

// The input comes twice: the second time its strings are found in the hash table rebuilt from
// the index, so a string put in the wrong slot or under the wrong code changes the stream. The
// cluster is also where a search meets other strings of its own prefix, and runs to the farthest
// a string may lie from home: in a narrow index that is a few dozen slots.
TEST_P(IndexFarFromHome, HashTableTakesOverWithTheSameStream) {
    job_settings s;
    s.max_bits = GetParam();
    s.hash_size = lzw::hash_capacity_for(s.max_bits);
    const bytes crafted = far_from_home_input(s.max_bits);
    const bytes input = concat({crafted, crafted});
    const compressed indexed = compress_both_ways(input, s);
    EXPECT_TRUE(restore(indexed.stream) == input);
}

std::vector<int> narrow_and_full_widths() {
    if (lzw::BUILD_BITS == 12) return {10, 12};
    return {12, lzw::BUILD_BITS};
}

INSTANTIATE_TEST_SUITE_P(NarrowAndFull, IndexFarFromHome,
                         ::testing::ValuesIn(narrow_and_full_widths()), [](const auto& param_info) {
                             return "Bits" + std::to_string(param_info.param);
                         });

// What lets a search skip the suffix: after any string, the 256 strings one byte longer have
// homes that lie farther apart than a search or an entry reaches from home, in the index of
// every width.
TEST(IndexHomes, OfOnePrefixLieFartherApartThanAnySearchReaches) {
    std::mt19937_64 random(5);
    std::vector<lzw::string_hash> prefixes;
    for (int b = 0; b < 256; ++b)
        prefixes.push_back(lzw::root_hash(b));
    for (int i = 0; i < 5000; ++i)
        prefixes.push_back(lzw::extended_hash(random(), static_cast<int>(random() & 255)));
    for (int max_bits = 9; max_bits <= lzw::BUILD_BITS; ++max_bits) {
        SCOPED_TRACE(max_bits);
        const lzw::index_shape shape = lzw::shape_for(max_bits);
        const std::uint32_t slots = shape.slot_mask + 1;
        std::uint32_t least = slots;
        for (const lzw::string_hash prefix : prefixes) {
            std::vector<std::uint32_t> homes;
            for (int c = 0; c < 256; ++c)
                homes.push_back(lzw::home_of(lzw::extended_hash(prefix, c), shape).slot);
            std::sort(homes.begin(), homes.end());
            ASSERT_LT(homes.back(), slots);
            for (std::size_t i = 0; i < homes.size(); ++i) {
                const std::uint32_t next = i + 1 < homes.size() ? homes[i + 1] : homes[0] + slots;
                least = std::min(least, next - homes[i]);
            }
        }
        EXPECT_GT(least, shape.max_distance);
        EXPECT_GE(least, lzw::least_home_gap(std::countr_zero(slots)));
    }
}

// --- Failures end the process ---

using CompressorDeathTest = engine_fixture;

void compress_with_failing_output() {
    const bytes input = test_support::crlf_text(3000, 21);
    apply(job_settings{});
    memory_job job(input, false);
    platform::standard_output.memory_sink = nullptr; // every write fails
    lzw::compress_stream();
}

void compress_with_failing_input() {
    apply(job_settings{});
    memory_job job({}, false);
    // A handle open for writing only: every read from it fails.
    platform::standard_input.handle = ::open("/dev/null", O_WRONLY);
    lzw::compress_stream();
}

TEST_F(CompressorDeathTest, FailedWriteEndsWithStatus1) {
    EXPECT_EXIT(compress_with_failing_output(), ::testing::ExitedWithCode(1), "");
}

// The input is not taken to end where it could not be read.
TEST_F(CompressorDeathTest, FailedReadEndsWithStatus1) {
    EXPECT_EXIT(compress_with_failing_input(), ::testing::ExitedWithCode(1), "stdin: ");
}

} // namespace
} // namespace engine_test
