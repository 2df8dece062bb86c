// Round trips through both programs in filter mode: what one run compresses from standard
// input, a second run restores, in image and text mode, at every code width, with and without
// block mode and header, and across the two builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "support/process.hpp"
#include "support/test_data.hpp"

namespace {

using test_support::bytes;
using args_t = std::vector<std::string>;

struct build {
    int bits;
    const char* name;
    std::filesystem::path (*program)();
};
const build build16{16, "b16", test_support::program16};
const build build12{12, "b12", test_support::program12};

void PrintTo(const build& b, std::ostream* os) {
    *os << b.bits << "-bit build";
}

// --- What the plain side looks like through the translation modes ---

// Reading in text mode: carriage returns dropped, Ctrl-Z ends the input.
bytes as_read_in_text_mode(const bytes& data) {
    bytes out;
    for (unsigned char b : data) {
        if (b == 0x1A) break;
        if (b != 0x0D) out.push_back(b);
    }
    return out;
}

// Writing in text mode: each line feed goes out as carriage return and line feed.
bytes as_written_in_text_mode(const bytes& data) {
    bytes out;
    for (unsigned char b : data) {
        if (b == 0x0A) out.push_back(0x0D);
        out.push_back(b);
    }
    return out;
}

bytes without_carriage_returns(const bytes& data) {
    bytes out;
    std::copy_if(data.begin(), data.end(), std::back_inserter(out),
                 [](unsigned char b) { return b != 0x0D; });
    return out;
}

// The input count of the ratio: the first byte counts 1, a later line feed counts the text
// factor, every other byte 1; an empty input counts 1.
long counted_bytes(const bytes& as_read, int text_factor) {
    long count = 1;
    for (std::size_t i = 1; i < as_read.size(); ++i)
        count += as_read[i] == 0x0A ? text_factor : 1;
    return count;
}

// Two zero bytes in a row make the pair whose key is 0, the one case in which where the hash
// table keeps a string can change the codes. Streams of builds with different hash sizes are
// only compared on data without it.
bool has_zero_pair(const bytes& data) {
    for (std::size_t i = 1; i < data.size(); ++i) {
        if (data[i] == 0 && data[i - 1] == 0) return true;
    }
    return false;
}

bytes without_zero_pairs(bytes data) {
    for (std::size_t i = 1; i < data.size(); ++i) {
        if (data[i] == 0 && data[i - 1] == 0) data[i] = 1;
    }
    return data;
}

bytes concat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::string command(const build& b, const args_t& args) {
    std::string text = b.bits == 16 ? "compress" : "compress12";
    for (const auto& a : args)
        text += " " + a;
    return text;
}

bool has(const args_t& args, const std::string& flag) {
    return std::find(args.begin(), args.end(), flag) != args.end();
}

// Compresses with the given options and checks what every compression must give: nothing on
// standard error, and status 2 exactly when the stream (counted with a header even when -n
// leaves it out) is larger than the input count.
bytes compress(const build& b, const args_t& args, const bytes& input) {
    test_support::run_options options;
    options.input = input;
    const auto result = test_support::run(b.program(), args, options);
    const bool image = has(args, "-i");
    const bytes as_read = image ? input : as_read_in_text_mode(input);
    const long written = static_cast<long>(result.out.size()) + (has(args, "-n") ? 3 : 0);
    const int expected_status = written > counted_bytes(as_read, image ? 1 : 2) ? 2 : 0;
    EXPECT_EQ(result.err, "") << command(b, args);
    EXPECT_EQ(result.status, expected_status)
        << command(b, args) << ": " << written << " bytes written for " << input.size();
    return result.out;
}

bytes restore(const build& b, args_t args, const bytes& stream) {
    args.insert(args.begin(), "-d");
    test_support::run_options options;
    options.input = stream;
    const auto result = test_support::run(b.program(), args, options);
    EXPECT_EQ(result.err, "") << command(b, args);
    EXPECT_EQ(result.status, 0) << command(b, args);
    return result.out;
}

// Equality of large buffers without a flood of bytes in the message.
testing::AssertionResult same_bytes(const bytes& actual, const bytes& expected) {
    if (actual == expected) return testing::AssertionSuccess();
    const auto diff = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    const auto at = static_cast<std::size_t>(diff.first - actual.begin());
    auto around = [at](const bytes& data) {
        const std::size_t from = at >= 8 ? at - 8 : 0;
        const std::size_t to = std::min(data.size(), at + 8);
        return test_support::hex(bytes(data.begin() + static_cast<long>(std::min(from, to)),
                                       data.begin() + static_cast<long>(to)));
    };
    return testing::AssertionFailure()
           << actual.size() << " bytes, expected " << expected.size() << "; first difference at "
           << at << ": [" << around(actual) << "] where [" << around(expected) << "] was expected";
}

// --- Data sets made here, so that every case runs without the shared corpus ---

struct data_set {
    const char* name;
    std::function<bytes()> make;
};

void PrintTo(const data_set& set, std::ostream* os) {
    *os << set.name;
}

// Sizes: small cases, sizes around the first ratio checks (every 10000 counted bytes once
// the table is full), and sizes well past the point where the largest table fills and the
// compressor resets it.
const std::vector<data_set>& data_sets() {
    using namespace test_support;
    static const std::vector<data_set> sets = {
        {"empty", [] { return bytes{}; }},
        {"one_byte", [] { return bytes{0x41}; }},
        {"one_zero_byte", [] { return bytes{0x00}; }},
        {"two_zero_bytes",
         [] {
             return bytes{0x00, 0x00};
         }},
        {"every_byte_value",
         [] {
             bytes b(512);
             for (std::size_t i = 0; i < b.size(); ++i)
                 b[i] = static_cast<unsigned char>(i);
             return b;
         }},
        {"one_long_run", [] { return bytes(100000, 0x61); }},
        {"crlf_text_9999", [] { return crlf_text(9999, 1); }},
        {"crlf_text_10001", [] { return crlf_text(10001, 2); }},
        {"random_9999", [] { return random_bytes(9999, 3); }},
        {"random_10000", [] { return random_bytes(10000, 4); }},
        {"random_20001", [] { return random_bytes(20001, 5); }},
        {"runs_30000", [] { return byte_runs(30000, 40, 6); }},
        {"zero_pairs_30000", [] { return zero_pairs(30000, 7); }},
        // Fills the 16-bit table, which then stays full: the ratio keeps rising.
        {"crlf_text_700000", [] { return crlf_text(700000, 8); }},
        // Fills the 16-bit table and resets it, more than once.
        {"random_320000", [] { return random_bytes(320000, 9); }},
        {"runs_350000", [] { return byte_runs(350000, 12, 10); }},
        {"zero_pairs_350000", [] { return zero_pairs(350000, 11); }},
        {"mixed_450000",
         [] {
             return concat({crlf_text(150000, 12), random_bytes(100000, 13),
                            byte_runs(100000, 200, 14), zero_pairs(100000, 15)});
         }},
    };
    return sets;
}

const bytes& cached(const data_set& set) {
    static std::map<std::string, bytes> cache;
    auto it = cache.find(set.name);
    if (it == cache.end()) it = cache.emplace(set.name, set.make()).first;
    return it->second;
}

const bytes header16{0x1F, 0x9D, 0x90};
const bytes header12{0x1F, 0x9D, 0x8C};

bytes header_of(const bytes& stream) {
    return bytes(stream.begin(),
                 stream.begin() + static_cast<long>(std::min<std::size_t>(3, stream.size())));
}

// --- Image mode: every data set, both builds ---

class ImageRoundTrip : public testing::TestWithParam<std::tuple<build, data_set>> {};

TEST_P(ImageRoundTrip, GivesTheBytesBack) {
    const auto& [b, set] = GetParam();
    const bytes& data = cached(set);
    const bytes stream = compress(b, {"-i"}, data);
    EXPECT_EQ(test_support::hex(header_of(stream)),
              test_support::hex(b.bits == 16 ? header16 : header12));
    EXPECT_TRUE(same_bytes(restore(b, {"-i"}, stream), data));
    // Everything the small build writes, the large build reads.
    if (b.bits == 12) {
        EXPECT_TRUE(same_bytes(restore(build16, {"-i"}, stream), data));
    }
}

std::string build_and_data_name(const testing::TestParamInfo<std::tuple<build, data_set>>& info) {
    return std::string(std::get<1>(info.param).name) + "_" + std::get<0>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Generated, ImageRoundTrip,
                         testing::Combine(testing::Values(build16, build12),
                                          testing::ValuesIn(data_sets())),
                         build_and_data_name);

// --- Text mode ---

class TextMode : public testing::TestWithParam<build> {};

TEST_P(TextMode, CrLfTextComesBackExactly) {
    const build& b = GetParam();
    for (const bytes& text : {test_support::crlf_text(2, 20), test_support::crlf_text(30000, 21),
                              test_support::crlf_text(400000, 22)}) {
        SCOPED_TRACE(text.size());
        const bytes stream = compress(b, {}, text);
        // The stream holds bare line feeds: the same stream as for the text without its CRs.
        EXPECT_TRUE(same_bytes(compress(b, {}, without_carriage_returns(text)), stream));
        EXPECT_TRUE(same_bytes(restore(b, {}, stream), text));
        EXPECT_TRUE(same_bytes(restore(b, {"-i"}, stream), without_carriage_returns(text)));
    }
}

TEST_P(TextMode, BareLineFeedsComeBackAsCrLf) {
    const build& b = GetParam();
    const bytes text = without_carriage_returns(test_support::crlf_text(50000, 23));
    const bytes stream = compress(b, {}, text);
    EXPECT_TRUE(same_bytes(restore(b, {}, stream), as_written_in_text_mode(text)));
    EXPECT_TRUE(same_bytes(restore(b, {"-i"}, stream), text));
}

TEST_P(TextMode, CtrlZEndsTheInput) {
    const build& b = GetParam();
    const bytes before = test_support::crlf_text(20000, 24);
    const bytes data = concat({before, {0x1A}, test_support::crlf_text(5000, 25)});
    const bytes stream = compress(b, {}, data);
    EXPECT_TRUE(same_bytes(stream, compress(b, {}, before)));
    EXPECT_TRUE(same_bytes(restore(b, {}, stream), before));
    // Image mode passes the Ctrl-Z and what follows it.
    EXPECT_TRUE(same_bytes(restore(b, {"-i"}, compress(b, {"-i"}, data)), data));
}

// Binary data through text mode on both sides: CRs are lost, the first Ctrl-Z ends it, and
// every line feed comes back with a CR before it.
TEST_P(TextMode, BinaryDataGoesThroughTheTranslation) {
    const build& b = GetParam();
    for (const bytes& data :
         {test_support::random_bytes(3000, 26), test_support::byte_runs(60000, 6, 27)}) {
        EXPECT_TRUE(same_bytes(restore(b, {}, compress(b, {}, data)),
                               as_written_in_text_mode(as_read_in_text_mode(data))));
    }
}

std::string build_name(const testing::TestParamInfo<build>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Builds, TextMode, testing::Values(build16, build12), build_name);

// --- Inputs that end around a ratio check ---

class RatioChecks : public testing::TestWithParam<build> {};

// With 9-bit codes the table is full almost at once, so the ratio is checked at the first
// miss from 10000 counted bytes on, and a reset can follow 10000 bytes later.
TEST_P(RatioChecks, InputsEndingAroundACheckRoundTrip) {
    const build& b = GetParam();
    for (const std::size_t size : {9999u, 10000u, 10001u, 19999u, 20000u, 20001u, 30002u}) {
        SCOPED_TRACE(size);
        for (const bytes& data :
             {test_support::random_bytes(size, 60), test_support::crlf_text(size, 61)}) {
            EXPECT_TRUE(same_bytes(restore(b, {"-i"}, compress(b, {"-i", "-b9"}, data)), data));
            EXPECT_TRUE(same_bytes(restore(b, {}, compress(b, {"-b9"}, data)),
                                   as_written_in_text_mode(as_read_in_text_mode(data))));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, RatioChecks, testing::Values(build16, build12), build_name);

// --- Code widths, block mode and header ---

struct width_case {
    build b;
    int bits;
    bool block_mode;
};

std::vector<width_case> width_cases() {
    std::vector<width_case> cases;
    for (const build& b : {build16, build12}) {
        for (int bits = 9; bits <= b.bits; ++bits) {
            cases.push_back({b, bits, true});
            cases.push_back({b, bits, false});
        }
    }
    return cases;
}

void PrintTo(const width_case& c, std::ostream* os) {
    *os << c.b.bits << "-bit build, -b" << c.bits << (c.block_mode ? "" : " -C");
}

class Widths : public testing::TestWithParam<width_case> {};

// Enough data to fill the table at every width (so that -b9 grows to 10 bits, and the
// ratio checks and resets run), yet small enough to keep the runs quick.
const bytes& width_data() {
    static const bytes data =
        concat({test_support::crlf_text(60000, 30), test_support::random_bytes(25000, 31),
                test_support::zero_pairs(15000, 32), test_support::byte_runs(20000, 30, 33)});
    return data;
}

TEST_P(Widths, RoundTripWithAndWithoutHeader) {
    const auto& [b, bits, block_mode] = GetParam();
    const bytes& data = width_data();
    args_t args = {"-i", "-b", std::to_string(bits)};
    if (!block_mode) args.push_back("-C");

    const bytes stream = compress(b, args, data);
    ASSERT_GE(stream.size(), 3u);
    const auto flags = static_cast<unsigned char>((block_mode ? 0x80 : 0) | bits);
    EXPECT_EQ(test_support::hex(header_of(stream)), test_support::hex({0x1F, 0x9D, flags}));
    // The header tells the restorer the width and the block mode.
    EXPECT_TRUE(same_bytes(restore(b, {"-i"}, stream), data));

    // -n leaves out the header and nothing else; the restorer then needs the same options.
    args_t no_header = args;
    no_header.push_back("-n");
    const bytes codes = compress(b, no_header, data);
    EXPECT_TRUE(same_bytes(codes, bytes(stream.begin() + 3, stream.end())));
    EXPECT_TRUE(same_bytes(restore(b, no_header, codes), data));
}

std::string width_name(const testing::TestParamInfo<width_case>& info) {
    return std::string(info.param.b.name) + "_bits" + std::to_string(info.param.bits) +
           (info.param.block_mode ? "_block" : "_no_block");
}

INSTANTIATE_TEST_SUITE_P(AllWidths, Widths, testing::ValuesIn(width_cases()), width_name);

// --- The two builds against each other ---

struct cross_case {
    const char* name;
    args_t options; // given to both compressors; the 16-bit one gets -b12 when none is here
};

void PrintTo(const cross_case& c, std::ostream* os) {
    *os << c.name;
}

class CrossBuild : public testing::TestWithParam<cross_case> {};

// With the same options and widths of at most 12 bits, both builds write the same stream,
// and the 16-bit program restores what the 12-bit one wrote.
TEST_P(CrossBuild, SmallBuildStreamsMatchAndRestoreInTheLargeBuild) {
    const auto& [name, options] = GetParam();
    args_t options16 = options;
    const bool width_given = std::any_of(
        options.begin(), options.end(), [](const std::string& a) { return a.rfind("-b", 0) == 0; });
    if (!width_given) options16.insert(options16.end(), {"-b", "12"});
    args_t restore_options = {"-i"};
    if (has(options, "-n")) restore_options = options16;

    for (const bytes& data :
         {test_support::crlf_text(40000, 40),
          without_zero_pairs(test_support::random_bytes(30000, 41)),
          test_support::byte_runs(60000, 20, 42), test_support::zero_pairs(40000, 43),
          without_zero_pairs(test_support::random_bytes(320000, 44))}) {
        SCOPED_TRACE(data.size());
        const bytes stream12 = compress(build12, options, data);
        const bytes stream16 = compress(build16, options16, data);
        if (!has_zero_pair(data)) {
            EXPECT_TRUE(same_bytes(stream16, stream12));
        }
        EXPECT_TRUE(same_bytes(restore(build16, restore_options, stream12), data));
        EXPECT_TRUE(same_bytes(restore(build12, restore_options, stream16), data));
    }
}

std::string cross_name(const testing::TestParamInfo<cross_case>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Options, CrossBuild,
                         testing::Values(cross_case{"default_width", {"-i"}},
                                         cross_case{"bits9", {"-i", "-b", "9"}},
                                         cross_case{"bits10", {"-i", "-b10"}},
                                         cross_case{"bits11", {"-i", "-b11"}},
                                         cross_case{"block_mode_off", {"-i", "-C"}},
                                         cross_case{"bits9_block_mode_off", {"-i", "-C", "-b9"}},
                                         cross_case{"no_header", {"-i", "-n"}}),
                         cross_name);

TEST(CrossBuildRefusal, SmallBuildRefusesWiderStreams) {
    const bytes data = test_support::crlf_text(20000, 50);
    for (int bits = 13; bits <= 16; ++bits) {
        const bytes stream = compress(build16, {"-b", std::to_string(bits)}, data);
        test_support::run_options options;
        options.input = stream;
        const auto result = test_support::run(test_support::program12(), {"-d"}, options);
        EXPECT_EQ(result.status, 1) << bits;
        EXPECT_EQ(result.err, "stdin: compressed with " + std::to_string(bits) +
                                  " bits, can only handle 12 bits\n");
        EXPECT_EQ(test_support::hex(result.out), "");
    }
}

// --- A corpus: seeded files of its kinds, and the shared corpus where it is present ---

struct corpus_file {
    std::string name;
    bytes data;
};

// DOS text that ends in its end-of-file mark, a binary file of runs and zeros, random bytes.
std::vector<corpus_file> corpus_files() {
    bytes dos_text = test_support::crlf_text(300000, 60);
    dos_text.push_back(0x1A);
    bytes binary = test_support::zero_pairs(200000, 61);
    const bytes runs = test_support::byte_runs(200000, 40, 62);
    binary.insert(binary.end(), runs.begin(), runs.end());
    std::vector<corpus_file> files = {{"seeded DOS text", dos_text},
                                      {"seeded binary", binary},
                                      {"seeded random", test_support::random_bytes(10240, 63)}};
    const auto dir = test_support::corpus_dir();
    if (!dir) return files;
    std::vector<std::filesystem::path> shared;
    for (const auto& entry : std::filesystem::directory_iterator(*dir))
        if (entry.is_regular_file()) shared.push_back(entry.path());
    std::sort(shared.begin(), shared.end());
    for (const auto& file : shared)
        files.push_back({file.filename().string(), test_support::read_file(file)});
    return files;
}

TEST(Corpus, RoundTripsInBothBuildsAndModes) {
    for (const auto& [name, data] : corpus_files()) {
        SCOPED_TRACE(name);
        const bytes stream12 = compress(build12, {"-i"}, data);
        const bytes stream16 = compress(build16, {"-i"}, data);
        EXPECT_TRUE(same_bytes(restore(build16, {"-i"}, stream16), data));
        EXPECT_TRUE(same_bytes(restore(build12, {"-i"}, stream12), data));
        EXPECT_TRUE(same_bytes(restore(build16, {"-i"}, stream12), data));
        if (!has_zero_pair(data)) {
            EXPECT_TRUE(same_bytes(compress(build16, {"-i", "-b12"}, data), stream12));
        }
        // Text mode on both sides.
        const bytes expected_text = as_written_in_text_mode(as_read_in_text_mode(data));
        EXPECT_TRUE(same_bytes(restore(build16, {}, compress(build16, {}, data)), expected_text));
        EXPECT_TRUE(same_bytes(restore(build12, {}, compress(build12, {}, data)), expected_text));
    }
}

} // namespace
