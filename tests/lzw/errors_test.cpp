// Errors as values: every kind of error is returned, nothing is printed, and the process goes
// on; the error stays until the object is started again, and then the object gives correct
// streams. Out of memory is met in a child process under an address-space limit, so that this
// process keeps all it has. The sanitizer build's leak check sees that nothing is lost.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "lzw/codec_harness.hpp"
#include "lzw/pieces.hpp"

// Under AddressSanitizer an allocation that fails returns null, as it does without it, so that
// the library's handling of a failed allocation is what the test sees.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}

namespace codec_test {
namespace {

using lzwcompress::progress;
using lzwcompress::status;

// Whatever is written to standard output and standard error while it lives, gathered from a
// pipe. Enough for any message; a library that printed more than the pipe holds would have its
// writes fail, which the test would not miss either.
class output_capture {
  public:
    output_capture() {
        std::fflush(nullptr);
        std::cout.flush();
        std::cerr.flush();
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
        read_end_ = fds[0];
        saved_[0] = ::dup(1);
        saved_[1] = ::dup(2);
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        ::close(fds[1]);
    }
    ~output_capture() { finish(); }
    output_capture(const output_capture&) = delete;
    output_capture& operator=(const output_capture&) = delete;

    // Puts the streams back and gives what came.
    std::string finish() {
        if (read_end_ < 0) return text_;
        std::fflush(nullptr);
        std::cout.flush();
        std::cerr.flush();
        ::dup2(saved_[0], 1);
        ::dup2(saved_[1], 2);
        ::close(saved_[0]);
        ::close(saved_[1]);
        char block[4096];
        for (ssize_t got; (got = ::read(read_end_, block, sizeof block)) > 0;)
            text_.append(block, static_cast<std::size_t>(got));
        ::close(read_end_);
        read_end_ = -1;
        return text_;
    }

  private:
    int read_end_ = -1;
    int saved_[2] = {-1, -1};
    std::string text_;
};

bytes sample_input() {
    return concat({test_support::crlf_text(30000, 81), test_support::random_bytes(20000, 82)});
}

// After an error: the object started again with good settings restores or writes correctly.
void expect_encoder_works(lzwcompress::encoder& e, variant v) {
    const bytes input = sample_input();
    const encoded again = encode_with(e, default_settings(v), input);
    EXPECT_EQ(again.status, status::ok);
    EXPECT_TRUE(again.stream == encode(default_settings(v), input).stream);
}

void expect_decoder_works(lzwcompress::decoder& d, variant v) {
    const bytes input = sample_input();
    const decoded again =
        decode_with(d, default_settings(v), encode(default_settings(v), input).stream);
    EXPECT_EQ(again.status, status::ok);
    EXPECT_TRUE(again.restored == input);
}

// The error stays: later calls take nothing, give nothing and say it again.
void expect_error_stays(lzwcompress::decoder& d, status error) {
    const bytes more = {0x61, 0x62, 0x63};
    std::uint8_t out[16];
    const progress p = d.decompress(more, out, true);
    EXPECT_EQ(p.status, error);
    EXPECT_EQ(p.taken, 0u);
    EXPECT_EQ(p.given, 0u);
}

// --- The header ---

struct header_case {
    const char* label;
    bytes first;
    status verdict_16;
    status verdict_12;
    int max_bits; // as the decoder tells it afterwards; -1 where no flags byte is read
    bool block_mode;
};

void PrintTo(const header_case& c, std::ostream* os) {
    *os << c.label;
}

const header_case header_cases[] = {
    {"Empty", {}, status::not_compressed, status::not_compressed, -1, false},
    {"FirstByteOnly", {0x1F}, status::not_compressed, status::not_compressed, -1, false},
    {"NotTheMagic", {'a', 'b', 'c'}, status::not_compressed, status::not_compressed, -1, false},
    {"SecondByteWrong",
     {0x1F, 0x9E, 0x90},
     status::not_compressed,
     status::not_compressed,
     -1,
     false},
    // A missing flags byte reads as 31 bits.
    {"NoFlagsByte", {0x1F, 0x9D}, status::too_wide, status::too_wide, 31, true},
    {"SeventeenBits", {0x1F, 0x9D, 0x91}, status::too_wide, status::too_wide, 17, true},
    {"ThirteenBits", {0x1F, 0x9D, 0x8D}, status::ok, status::too_wide, 13, true},
    {"SixteenBitsNoBlock", {0x1F, 0x9D, 0x10}, status::ok, status::too_wide, 16, false},
    {"TwelveBits", {0x1F, 0x9D, 0x8C}, status::ok, status::ok, 12, true},
    // Widths below 9 are taken as they are; no encoder writes them.
    {"ZeroBits", {0x1F, 0x9D, 0x80}, status::ok, status::ok, 0, true},
    {"EightBits", {0x1F, 0x9D, 0x88}, status::ok, status::ok, 8, true},
    {"EightBitsNoBlock", {0x1F, 0x9D, 0x08}, status::ok, status::ok, 8, false},
};

class HeaderErrors : public testing::TestWithParam<std::tuple<header_case, variant>> {};

TEST_P(HeaderErrors, AreReturned) {
    const auto& [c, v] = GetParam();
    const status verdict = v == variant::codes_16 ? c.verdict_16 : c.verdict_12;
    output_capture capture;
    const lzwcompress::header_info h = lzwcompress::read_header(v, c.first, true);
    lzwcompress::decoder whole;
    const decoded r = decode_with(whole, default_settings(v), c.first);
    // In 1-byte pieces a wrong byte is told at once, before the input ends.
    lzwcompress::decoder cut;
    ASSERT_EQ(cut.start(default_settings(v)), status::ok);
    const piece_run bytewise = decompress_in_pieces(cut, c.first, {{1}}, {{1}});
    const std::string printed = capture.finish();

    EXPECT_EQ(h.status, verdict);
    EXPECT_EQ(r.status, verdict);
    EXPECT_TRUE(r.restored.empty());
    EXPECT_EQ(bytewise.fault, "");
    EXPECT_EQ(bytewise.status, verdict);
    if (c.max_bits >= 0) {
        EXPECT_EQ(h.max_bits, c.max_bits);
        EXPECT_EQ(h.block_mode, c.block_mode);
        EXPECT_EQ(whole.max_bits(), c.max_bits);
        EXPECT_EQ(whole.block_mode(), c.block_mode);
    }
    EXPECT_EQ(printed, "");
    if (verdict != status::ok) {
        expect_error_stays(whole, verdict);
        expect_decoder_works(whole, v);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HeaderErrors,
                         testing::Combine(testing::ValuesIn(header_cases),
                                          testing::ValuesIn(variants)),
                         label_and_variant<header_case>);

// Fewer than three bytes that may still begin a stream: more is needed.
TEST(HeaderErrors, ShortHeaderWaitsForMore) {
    for (const variant v : variants) {
        for (const bytes& first : {bytes{}, bytes{0x1F}, bytes{0x1F, 0x9D}}) {
            EXPECT_EQ(lzwcompress::read_header(v, first, false).status, status::need_input);
        }
        EXPECT_EQ(lzwcompress::read_header(v, bytes{0x1E}, false).status, status::not_compressed);
    }
}

// --- Damaged streams ---

struct corrupt_case {
    const char* label;
    codes damaged;
    bool block_mode;
    bytes restored; // what comes out ahead of the damage
    std::uint64_t offset;
};

void PrintTo(const corrupt_case& c, std::ostream* os) {
    *os << c.label;
}

codes runs_of_a(long last) {
    codes runs = {'a'};
    for (long code = 257; code <= last; ++code)
        runs.push_back(code);
    return runs;
}

// A prefix loop after n codes of runs of 'a', in 10-bit codes: n + 256 is above next_code, so it
// stands for the previous string and its first byte; n + 255 is then entered and read; the
// entry n + 256 gets the prefix n + 256 itself, and reading it never ends.
corrupt_case loop_in_a_later_group() {
    const long n = 300;
    codes list = runs_of_a(256 + n - 1);
    const long next = 256 + n; // the decoder's next_code before the code after the runs
    list.insert(list.end(), {next + 1, next});
    const bytes restored = model_restore(list, 16, true);
    reference_packer p(16, true, garbage_group());
    for (long code : list)
        p.put(code);
    const std::uint64_t offset = 3 + p.offset_of_next_code();
    list.push_back(next + 1);
    return {"PrefixLoopInALaterGroup", list, true, restored, offset};
}

std::vector<corrupt_case> corrupt_cases() {
    return {
        // 258 lies above next_code; entry 258 then gets prefix 258 itself. The fourth code
        // starts at bit 27: byte 3 of the codes, 6 of the stream.
        {"PrefixLoopWithinOneStream",
         {0x41, 258, 257, 258},
         true,
         test_support::from_string("AAAAA"),
         6},
        {"PrefixLoopWithoutBlockMode",
         {0x41, 257, 256, 257},
         false,
         test_support::from_string("AAAAA"),
         6},
        loop_in_a_later_group(),
    };
}

class CorruptInput : public testing::TestWithParam<std::tuple<corrupt_case, variant>> {};

TEST_P(CorruptInput, IsReturnedWithTheOffsetOfTheCode) {
    const auto& [c, v] = GetParam();
    const int b = widest(v);
    const bytes stream = concat({header_for(b, c.block_mode), pack(c.damaged, b, c.block_mode)});
    const std::pair<cut_pattern, cut_pattern> cuts[] = {
        {{{1 << 20}}, {{1 << 20}}}, {{{1}}, {{1}}}, {{{2, 3, 5, 7}}, {{11, 13}}}};
    for (const auto& [in, out] : cuts) {
        SCOPED_TRACE(testing::Message()
                     << "pieces of " << in.sizes[0] << ", room of " << out.sizes[0]);
        lzwcompress::decoder d;
        output_capture capture;
        ASSERT_EQ(d.start(default_settings(v)), status::ok);
        const piece_run r = decompress_in_pieces(d, stream, in, out);
        const std::uint64_t offset = d.corrupt_offset();
        EXPECT_EQ(capture.finish(), "");
        EXPECT_EQ(r.fault, "");
        EXPECT_EQ(r.status, status::corrupt_input);
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(hex(r.out), hex(c.restored));
        expect_error_stays(d, status::corrupt_input);
        expect_decoder_works(d, v);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CorruptInput,
                         testing::Combine(testing::ValuesIn(corrupt_cases()),
                                          testing::ValuesIn(variants)),
                         label_and_variant<corrupt_case>);

// --- Settings out of range ---

struct settings_case {
    const char* label;
    variant v;
    void (*change)(stream_settings&);
    status encoder;
    status decoder_with_header;
    status decoder_without_header;
};

void PrintTo(const settings_case& c, std::ostream* os) {
    *os << c.label;
}

constexpr status ok = status::ok;
constexpr status invalid = status::invalid_settings;

const settings_case settings_cases[] = {
    {"UnknownVariant", variant::codes_16,
     [](stream_settings& s) { s.variant = static_cast<variant>(2); }, invalid, invalid, invalid},
    {"MaxBits8", variant::codes_16, [](stream_settings& s) { s.max_bits = 8; }, invalid, ok,
     invalid},
    {"MaxBits0", variant::codes_16, [](stream_settings& s) { s.max_bits = 0; }, invalid, ok,
     invalid},
    {"MaxBitsNegative", variant::codes_16, [](stream_settings& s) { s.max_bits = -9; }, invalid, ok,
     invalid},
    {"MaxBits17", variant::codes_16, [](stream_settings& s) { s.max_bits = 17; }, invalid, ok,
     invalid},
    {"MaxBits99", variant::codes_16, [](stream_settings& s) { s.max_bits = 99; }, invalid, ok,
     invalid},
    {"MaxBits13Of12", variant::codes_12, [](stream_settings& s) { s.max_bits = 13; }, invalid, ok,
     invalid},
    {"MaxBits9", variant::codes_12, [](stream_settings& s) { s.max_bits = 9; }, ok, ok, ok},
    {"HashSizeNotOfTheList", variant::codes_16, [](stream_settings& s) { s.hash_size = 5002; },
     invalid, ok, ok},
    {"HashSizeNegative", variant::codes_16, [](stream_settings& s) { s.hash_size = -5003; },
     invalid, ok, ok},
    {"HashSizeAboveTheCapacity", variant::codes_16, [](stream_settings& s) { s.hash_size = 69002; },
     invalid, ok, ok},
    {"HashSizeAboveTheCapacityOf12", variant::codes_12,
     [](stream_settings& s) { s.hash_size = 9001; }, invalid, ok, ok},
    {"HashSize50021", variant::codes_16, [](stream_settings& s) { s.hash_size = 50021; }, ok, ok,
     ok},
    {"HashSize5003Of12", variant::codes_12, [](stream_settings& s) { s.hash_size = 5003; }, ok, ok,
     ok},
};

class InvalidSettings : public testing::TestWithParam<settings_case> {};

TEST_P(InvalidSettings, AreRefusedByStart) {
    const auto& c = GetParam();
    stream_settings s = default_settings(c.v);
    c.change(s);
    stream_settings bare = s;
    bare.header = false;
    const bytes input = sample_input();
    output_capture capture;
    lzwcompress::encoder e;
    const status encoder_start = e.start(s);
    std::uint8_t out[64];
    const progress encoder_call = e.compress(input, out, true);
    lzwcompress::decoder with_header;
    const status header_start = with_header.start(s);
    lzwcompress::decoder without_header;
    const status bare_start = without_header.start(bare);
    const progress decoder_call = without_header.decompress(input, out, true);
    bytes one_shot;
    const status one_shot_compress = lzwcompress::compress(s, input, one_shot);
    const status one_shot_decompress = lzwcompress::decompress(bare, input, one_shot);
    EXPECT_EQ(capture.finish(), "");

    EXPECT_EQ(encoder_start, c.encoder);
    EXPECT_EQ(header_start, c.decoder_with_header);
    EXPECT_EQ(bare_start, c.decoder_without_header);
    if (c.encoder != ok) {
        EXPECT_EQ(encoder_call.status, c.encoder);
        EXPECT_EQ(encoder_call.taken, 0u);
        EXPECT_EQ(encoder_call.given, 0u);
        EXPECT_EQ(one_shot_compress, c.encoder);
        expect_encoder_works(e, c.v);
    }
    // With a header, the stream's widths are the header's, whatever the settings say.
    if (c.decoder_with_header == ok) {
        const decoded r = decode_with(with_header, s, encode(default_settings(c.v), input).stream);
        EXPECT_EQ(r.status, ok);
        EXPECT_TRUE(r.restored == input);
        EXPECT_EQ(with_header.max_bits(), widest(c.v));
    }
    if (c.decoder_without_header != ok) {
        EXPECT_EQ(decoder_call.status, c.decoder_without_header);
        EXPECT_EQ(decoder_call.taken, 0u);
        EXPECT_EQ(decoder_call.given, 0u);
        EXPECT_EQ(one_shot_decompress, c.decoder_without_header);
        expect_decoder_works(without_header, c.v);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, InvalidSettings, testing::ValuesIn(settings_cases),
                         [](const testing::TestParamInfo<settings_case>& row) {
                             return std::string(row.param.label);
                         });

// --- Objects never started, moved from, and moved to ---

TEST(Objects, NeverStartedOrMovedFromRefuseToWorkUntilStarted) {
    output_capture capture;
    lzwcompress::encoder idle_encoder;
    lzwcompress::decoder idle_decoder;
    const bytes input = {1, 2, 3};
    std::uint8_t out[16];
    EXPECT_EQ(idle_encoder.compress(input, out, true).status, status::invalid_settings);
    EXPECT_EQ(idle_decoder.decompress(input, out, true).status, status::invalid_settings);
    EXPECT_EQ(idle_encoder.counted_in(), 0u);
    EXPECT_EQ(idle_encoder.counted_out(), 0u);
    EXPECT_EQ(idle_decoder.max_bits(), 0);
    EXPECT_EQ(idle_decoder.corrupt_offset(), 0u);
    const lzwcompress::lent_progress lent = idle_decoder.decompress_lent(input, true);
    EXPECT_EQ(lent.status, status::invalid_settings);
    EXPECT_EQ(lent.taken, 0u);
    EXPECT_TRUE(lent.lent.empty());

    lzwcompress::encoder e;
    ASSERT_EQ(e.start(default_settings()), status::ok);
    lzwcompress::encoder taker(std::move(e));
    EXPECT_EQ(e.compress(input, out, true).status, status::invalid_settings);
    lzwcompress::decoder d;
    ASSERT_EQ(d.start(default_settings()), status::ok);
    lzwcompress::decoder other;
    other = std::move(d);
    EXPECT_EQ(d.decompress(input, out, true).status, status::invalid_settings);
    EXPECT_EQ(capture.finish(), "");
    expect_encoder_works(e, variant::codes_16);
    expect_decoder_works(d, variant::codes_16);
    expect_encoder_works(idle_encoder, variant::codes_12);
    expect_decoder_works(idle_decoder, variant::codes_12);
}

// A start that fails leaves nothing of the stream before it to be read: the numbers are those
// of an object never started.
TEST(Objects, FailedStartTellsNothingOfTheStreamBefore) {
    for (const variant v : variants) {
        SCOPED_TRACE(variant_name(v));
        const bytes input = sample_input();
        lzwcompress::encoder e;
        ASSERT_EQ(encode_with(e, default_settings(v), input).status, status::ok);
        ASSERT_GT(e.counted_in(), 0u);
        stream_settings wrong = default_settings(v);
        wrong.max_bits = 99;
        EXPECT_EQ(e.start(wrong), status::invalid_settings);
        EXPECT_EQ(e.counted_in(), 0u);
        EXPECT_EQ(e.counted_out(), 0u);

        lzwcompress::decoder d;
        const bytes damaged = concat({header_for(12, true), pack({0x41, 258, 257, 258}, 12, true)});
        ASSERT_EQ(decode_with(d, default_settings(v), damaged).status, status::corrupt_input);
        ASSERT_GT(d.corrupt_offset(), 0u);
        wrong.header = false;
        EXPECT_EQ(d.start(wrong), status::invalid_settings);
        EXPECT_EQ(d.max_bits(), 0);
        EXPECT_FALSE(d.block_mode());
        EXPECT_EQ(d.corrupt_offset(), 0u);
    }
}

// An object moved in the middle of a stream goes on with it where it is now.
TEST(Objects, MovedInMidStreamGoOn) {
    for (const variant v : variants) {
        SCOPED_TRACE(variant_name(v));
        const bytes input = sample_input();
        const stream_settings s = default_settings(v);
        const bytes stream = encode(s, input).stream;
        const std::size_t half = input.size() / 2;

        lzwcompress::encoder first;
        ASSERT_EQ(first.start(s), status::ok);
        bytes out(lzwcompress::compress_bound(input.size()));
        const progress p = first.compress(std::span(input).first(half), out, false);
        EXPECT_EQ(p.status, status::need_input);
        lzwcompress::encoder second(std::move(first));
        const progress q =
            second.compress(std::span(input).subspan(half), std::span(out).subspan(p.given), true);
        EXPECT_EQ(q.status, status::ok);
        out.resize(p.given + q.given);
        EXPECT_TRUE(out == stream);

        lzwcompress::decoder d;
        ASSERT_EQ(d.start(s), status::ok);
        bytes restored(input.size());
        const progress r =
            d.decompress(std::span(stream).first(stream.size() / 2), restored, false);
        lzwcompress::decoder e;
        e = std::move(d);
        const progress t = e.decompress(std::span(stream).subspan(r.taken),
                                        std::span(restored).subspan(r.given), true);
        EXPECT_EQ(t.status, status::ok);
        EXPECT_EQ(r.given + t.given, input.size());
        EXPECT_TRUE(restored == input);
    }
}

// --- The texts of the results ---

TEST(StatusText, EveryStatusHasItsOwn) {
    const status all[] = {
        status::ok,       status::need_input,    status::need_output,   status::not_compressed,
        status::too_wide, status::corrupt_input, status::out_of_memory, status::invalid_settings};
    std::set<std::string> texts;
    for (const status s : all) {
        const std::string text = lzwcompress::status_text(s);
        EXPECT_FALSE(text.empty());
        texts.insert(text);
        EXPECT_EQ(lzwcompress::is_error(s), s >= status::not_compressed);
    }
    EXPECT_EQ(texts.size(), std::size(all));
    EXPECT_STREQ(lzwcompress::status_text(status::corrupt_input), "corrupt input");
    EXPECT_STREQ(lzwcompress::status_text(status::not_compressed), "not in compressed format");
}

// --- Out of memory ---

// The address space in use now, from the kernel's account of the process.
std::optional<rlim_t> address_space_in_use() {
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    if (!(statm >> pages)) return std::nullopt;
    return static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

// What the calls under the limit return, whether they print anything, and whether the same
// objects work once the memory is back; empty when all is as it should be.
std::string out_of_memory_findings() {
    const bytes input = sample_input();
    const std::optional<rlim_t> in_use = address_space_in_use();
    if (!in_use) return "no account of the address space";
    rlimit before{};
    ::getrlimit(RLIMIT_AS, &before);
    // Room for an object's own record, but less than the tables of any variant take.
    const rlimit tight{*in_use + 128 * 1024, before.rlim_max};
    constexpr int CALLS = 10;
    status got[CALLS];
    std::uint8_t out[64];
    lzwcompress::encoder e16, e12;
    lzwcompress::decoder d16, d12;
    const bytes stream = {0x1F, 0x9D, 0x8C, 0x41, 0x00};
    bytes one_shot;
    {
        output_capture capture;
        if (::setrlimit(RLIMIT_AS, &tight) != 0) return "no address-space limit";
        got[0] = e16.start(default_settings(variant::codes_16));
        got[1] = e16.compress(input, out, true).status;
        got[2] = e12.start(default_settings(variant::codes_12));
        got[3] = d16.start(default_settings(variant::codes_16));
        got[4] = d16.decompress(stream, out, true).status;
        got[5] = d12.start(default_settings(variant::codes_12));
        got[6] = lzwcompress::compress(default_settings(), input, one_shot);
        got[7] = lzwcompress::decompress(default_settings(), stream, one_shot);
        got[8] = lzwcompress::compress(default_settings(variant::codes_12), input, one_shot);
        got[9] = lzwcompress::decompress(default_settings(variant::codes_12), stream, one_shot);
        ::setrlimit(RLIMIT_AS, &before);
        const std::string printed = capture.finish();
        if (!printed.empty()) return "printed: " + printed;
    }
    std::string faults;
    for (int i = 0; i < CALLS; ++i)
        if (got[i] != status::out_of_memory)
            faults += "call " + std::to_string(i) + ": " + lzwcompress::status_text(got[i]) + "; ";
    // With the memory back, the same objects work.
    for (const auto& [e, d, v] :
         {std::tuple{&e16, &d16, variant::codes_16}, std::tuple{&e12, &d12, variant::codes_12}}) {
        const encoded again = encode_with(*e, default_settings(v), input);
        if (again.status != status::ok || again.stream != encode(default_settings(v), input).stream)
            faults += variant_name(v) + " encoder fails once there is memory; ";
        if (decode_with(*d, default_settings(v), again.stream).restored != input)
            faults += variant_name(v) + " decoder fails once there is memory; ";
    }
    return faults;
}

// The calls are made in a new process, started afresh for the test: in a child forked from
// this one, memory that this process has freed would be there for the tables to take.
TEST(OutOfMemoryDeathTest, IsReturnedAndTheObjectsWorkOnceThereIsMemory) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string findings = out_of_memory_findings();
            std::fputs(findings.c_str(), stderr);
            std::_Exit(findings.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace codec_test
