// The C interface against the C++ one it stands for: the same streams, statuses and counts,
// through whole buffers and through pieces, and the checks of its pointers and settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <lzwcompress.h>
#include <lzwcompress.hpp>
#include <memory>
#include <string>
#include <vector>

#include "support/test_data.hpp"

namespace {

using test_support::bytes;

// Each deleter is an empty type, so a handle made with it costs no more than the raw pointer. A
// unique_ptr skips its deleter when it holds null, so what the free calls do with null is tested
// apart from these handles, by direct calls.
struct free_encoder {
    void operator()(lzwc_encoder* e) const { lzwc_encoder_free(e); }
};
struct free_decoder {
    void operator()(lzwc_decoder* d) const { lzwc_decoder_free(d); }
};
struct free_threaded {
    void operator()(lzwc_threaded_decoder* d) const { lzwc_threaded_decoder_free(d); }
};
struct free_reader {
    void operator()(lzwc_text_reader* r) const { lzwc_text_reader_free(r); }
};
struct free_writer {
    void operator()(lzwc_text_writer* w) const { lzwc_text_writer_free(w); }
};
using encoder_handle = std::unique_ptr<lzwc_encoder, free_encoder>;
using decoder_handle = std::unique_ptr<lzwc_decoder, free_decoder>;
using threaded_handle = std::unique_ptr<lzwc_threaded_decoder, free_threaded>;
using reader_handle = std::unique_ptr<lzwc_text_reader, free_reader>;
using writer_handle = std::unique_ptr<lzwc_text_writer, free_writer>;

// The loops of the tests run over this array, so a variant added here also needs its own branch in
// cpp_variant, which takes whatever it does not know for codes_16.
constexpr int C_VARIANTS[] = {LZWC_CODES_16, LZWC_CODES_12};

// A number other than LZWC_CODES_12 comes out as codes_16, with no error. Pass only known
// variants; the tests of refused numbers go straight to the C calls and do not come through here.
lzwcompress::variant cpp_variant(int v) {
    return v == LZWC_CODES_12 ? lzwcompress::variant::codes_12 : lzwcompress::variant::codes_16;
}

// Gives the C defaults of a known variant, which tests then alter field by field. The check inside
// is EXPECT_EQ because a fatal ASSERT returns without a value and so cannot stand in a function
// that returns one.
lzwc_encoder_settings c_encoding(int v) {
    lzwc_encoder_settings s;
    EXPECT_EQ(lzwc_encoder_settings_init(&s, v), LZWC_OK);
    return s;
}

lzwc_decoder_settings c_decoding(int v) {
    lzwc_decoder_settings s;
    EXPECT_EQ(lzwc_decoder_settings_init(&s, v), LZWC_OK);
    return s;
}

// Makes the expected stream for most comparisons: the C++ interface with its default settings, the
// whole input in one call. A C result compared with it must come from settings that c_encoding
// left at their defaults, or the two differ for a reason that is no fault.
bytes cpp_compress(int v, const bytes& in) {
    bytes out;
    EXPECT_EQ(lzwcompress::compress(lzwcompress::default_encoder_settings(cpp_variant(v)), in, out),
              lzwcompress::status::ok);
    return out;
}

// 9-bit codes 97, 258, 97, 258: entry 258 becomes its own prefix, a loop that no encoder makes.
const bytes CORRUPT_STREAM = {0x1F, 0x9D, 0x89, 0x61, 0x04, 0x86, 0x11, 0x08};

// Text comes first and random bytes after it, so one input takes the coder from data that repeats
// to data that hardly does. The arguments are fixed, and the tests compare results with the input
// they hold, not with stored bytes.
bytes sample_input() {
    bytes in = test_support::crlf_text(40000, 7);
    const bytes noise = test_support::random_bytes(3000, 8);
    in.insert(in.end(), noise.begin(), noise.end());
    return in;
}

// The C codes are taken to be the numbers of the C++ enumeration, so the cast below is the whole
// mapping. Reordering the enumeration on one side alone would pair a code with the wrong text
// here.
TEST(CInterfaceStatus, CodesAndTextsAreTheCppOnes) {
    using lzwcompress::status;
    for (const status s : {status::ok, status::need_input, status::need_output,
                           status::not_compressed, status::too_wide, status::corrupt_input,
                           status::out_of_memory, status::invalid_settings}) {
        const int code = static_cast<int>(s);
        EXPECT_STREQ(lzwc_status_text(code), lzwcompress::status_text(s)) << code;
        EXPECT_EQ(lzwc_is_error(code) != 0, lzwcompress::is_error(s)) << code;
    }
    // These numbers lie outside the known codes. 256 is the telling one: cut to one byte it would
    // be 0 and pass for a known code. An unknown number has a text of its own and does not count
    // as an error.
    for (const int unknown : {-1, 8, 256, 1000}) {
        EXPECT_STREQ(lzwc_status_text(unknown), "unknown status") << unknown;
        EXPECT_EQ(lzwc_is_error(unknown), 0) << unknown;
    }
}

// The version of the library linked is that of its header, in both interfaces.
TEST(CInterfaceVersion, IsTheHeadersInBothInterfaces) {
    // The macro is compiled into this test from the header, while the function answers from the
    // library that was linked. A stale library beside a newer header therefore shows up as a
    // difference.
    EXPECT_STREQ(lzwc_version(), LZWC_VERSION_STRING);
    EXPECT_STREQ(lzwcompress::version(), LZWC_VERSION_STRING);
    // The header holds the version both as a string and as three numbers. Parts 1, 2 and 3, for
    // example, must go with the string "1.2.3", so a change of version has to touch both.
    EXPECT_EQ(std::string(LZWC_VERSION_STRING), std::to_string(LZWC_VERSION_MAJOR) + "." +
                                                    std::to_string(LZWC_VERSION_MINOR) + "." +
                                                    std::to_string(LZWC_VERSION_PATCH));
    EXPECT_EQ(lzwcompress::version_major, LZWC_VERSION_MAJOR);
    EXPECT_EQ(lzwcompress::version_minor, LZWC_VERSION_MINOR);
    EXPECT_EQ(lzwcompress::version_patch, LZWC_VERSION_PATCH);
}

TEST(CInterfaceSettings, InitGivesEachVariantsDefaults) {
    for (const int v : C_VARIANTS) {
        const lzwc_encoder_settings e = c_encoding(v);
        const lzwcompress::encoder_settings cpp_e =
            lzwcompress::default_encoder_settings(cpp_variant(v));
        EXPECT_EQ(e.variant, v);
        EXPECT_EQ(e.max_bits, cpp_e.max_bits);
        // Flags are int in C and bool in C++. Comparing with 0 first makes any nonzero int count
        // as true, so the test does not depend on which nonzero value is used.
        EXPECT_EQ(e.block_mode != 0, cpp_e.block_mode);
        EXPECT_EQ(e.header != 0, cpp_e.header);
        EXPECT_EQ(e.hash_size, cpp_e.hash_size);
        // These two are checked against fixed values rather than against the C++ settings: the
        // size starts as unknown and text translation starts off.
        EXPECT_EQ(e.size_hint, LZWC_UNKNOWN_SIZE);
        EXPECT_EQ(e.text_input, 0);
        const lzwc_decoder_settings d = c_decoding(v);
        const lzwcompress::decoder_settings cpp_d =
            lzwcompress::default_decoder_settings(cpp_variant(v));
        EXPECT_EQ(d.variant, v);
        EXPECT_EQ(d.header != 0, cpp_d.header);
        EXPECT_EQ(d.max_bits, cpp_d.max_bits);
        EXPECT_EQ(d.block_mode != 0, cpp_d.block_mode);
        EXPECT_EQ(d.text_output, 0);
    }
}

// A variant number that wraps to a known one in a narrower type is refused all the same.
TEST(CInterfaceSettings, UnknownVariantsAndRangesAreRefused) {
    lzwc_encoder_settings e = c_encoding(LZWC_CODES_16);
    lzwc_decoder_settings d = c_decoding(LZWC_CODES_16);
    for (const int v : {-1, 2, 256}) {
        EXPECT_EQ(lzwc_encoder_settings_init(&e, v), LZWC_INVALID_SETTINGS) << v;
        EXPECT_EQ(lzwc_decoder_settings_init(&d, v), LZWC_INVALID_SETTINGS) << v;
        // Init refuses these numbers, so the field is set by hand to reach the check that the
        // compressing and decompressing calls make themselves.
        e.variant = d.variant = v;
        std::uint8_t out[64];
        // Starts at 1 so that the 0 expected below can only have been written by the call. The
        // null input of length 0 is allowed, which leaves the variant as the reason for the
        // refusal.
        std::size_t size = 1;
        EXPECT_EQ(lzwc_compress(&e, nullptr, 0, out, sizeof out, &size), LZWC_INVALID_SETTINGS);
        EXPECT_EQ(size, 0u);
        size = 1;
        EXPECT_EQ(lzwc_decompress(&d, nullptr, 0, out, sizeof out, &size), LZWC_INVALID_SETTINGS);
        EXPECT_EQ(size, 0u);
    }
    struct refused {
        int variant;
        int max_bits;
        std::int32_t hash_size;
    };
    // The first three rows have a width outside the variant's range: 17 is above 16, 8 is below
    // the 9 bits that codes start with, and 13 is above 12. The last two keep a good width and
    // spoil the hash size.
    for (const refused r : {refused{LZWC_CODES_16, 17, 0}, refused{LZWC_CODES_16, 8, 0},
                            refused{LZWC_CODES_12, 13, 0}, refused{LZWC_CODES_16, 16, 1234},
                            refused{LZWC_CODES_12, 12, 9001}}) {
        // Starting again from the defaults for every row keeps the refusal down to the two fields
        // set next, with nothing left over from the row before.
        e = c_encoding(r.variant);
        e.max_bits = r.max_bits;
        e.hash_size = r.hash_size;
        const encoder_handle encoder(lzwc_encoder_create());
        EXPECT_EQ(lzwc_encoder_start(encoder.get(), &e), LZWC_INVALID_SETTINGS)
            << r.variant << " " << r.max_bits << " " << r.hash_size;
        // Without a header the decoder takes the widths from its settings; the rows refused
        // for their hash size have widths it takes.
        d = c_decoding(r.variant);
        d.header = 0;
        d.max_bits = r.max_bits;
        const decoder_handle decoder(lzwc_decoder_create());
        // A hash size of 0 marks the rows whose width is at fault. {LZWC_CODES_16, 17, 0} must be
        // refused here too, while {LZWC_CODES_16, 16, 1234} must start, because decoder settings
        // have no hash size.
        EXPECT_EQ(lzwc_decoder_start(decoder.get(), &d),
                  r.hash_size == 0 ? LZWC_INVALID_SETTINGS : LZWC_OK)
            << r.variant << " " << r.max_bits;
    }
}

// Each call given a null handle or a null pointer where it needs one, and what it returns.
TEST(CInterfacePointers, NullPointersAreRefusedAndChangeNothing) {
    const void* lent = nullptr;
    const lzwc_encoder_settings s = c_encoding(LZWC_CODES_16);
    const lzwc_decoder_settings ds = c_decoding(LZWC_CODES_16);
    const encoder_handle e(lzwc_encoder_create());
    const decoder_handle d(lzwc_decoder_create());
    const threaded_handle t(lzwc_threaded_decoder_create());
    const reader_handle r(lzwc_text_reader_create());
    const writer_handle w(lzwc_text_writer_create());
    // The objects are started before the refused calls for two reasons: an unstarted object gives
    // the same status, which would hide a missing null check, and the end of the test needs
    // streams that were already open.
    ASSERT_EQ(lzwc_encoder_start(e.get(), &s), LZWC_OK);
    ASSERT_EQ(lzwc_decoder_start(d.get(), &ds), LZWC_OK);
    ASSERT_EQ(lzwc_threaded_decoder_start(t.get(), &ds, 2, LZWC_UNKNOWN_SIZE), LZWC_OK);
    std::uint8_t in[4] = {1, 2, 3, 4};
    std::uint8_t out[64];
    // These variables are shared by the calls below, whose lambdas capture them by reference.
    // Their values after the table has run mean nothing, so they are set afresh before anything is
    // checked in them.
    std::size_t n = 0;
    std::size_t m = 0;
    int a = 0;
    int b = 0;
    // Each entry pairs a label, naming the call and the argument that is null, with a call whose
    // other arguments are usable. Keep it so when adding entries: a second bad argument would let
    // the entry pass without its null being noticed. Entries on e, d, t, r and w must be ones that
    // are refused, since these objects are used again afterwards.
    const std::vector<std::pair<const char*, std::function<lzwc_status()>>> calls = {
        {"encoder_settings_init",
         [] { return lzwc_encoder_settings_init(nullptr, LZWC_CODES_16); }},
        {"decoder_settings_init",
         [] { return lzwc_decoder_settings_init(nullptr, LZWC_CODES_16); }},
        {"compress settings", [&] { return lzwc_compress(nullptr, in, 4, out, 64, &n); }},
        {"compress in", [&] { return lzwc_compress(&s, nullptr, 4, out, 64, &n); }},
        {"compress out", [&] { return lzwc_compress(&s, in, 4, nullptr, 64, &n); }},
        {"compress size", [&] { return lzwc_compress(&s, in, 4, out, 64, nullptr); }},
        {"decompress settings", [&] { return lzwc_decompress(nullptr, in, 4, out, 64, &n); }},
        {"decompress size", [&] { return lzwc_decompress(&ds, in, 4, out, 64, nullptr); }},
        {"threaded whole settings",
         [&] { return lzwc_decompress_threaded(nullptr, 2, in, 4, out, 64, &n); }},
        {"threaded whole size",
         [&] { return lzwc_decompress_threaded(&ds, 2, in, 4, out, 64, nullptr); }},
        {"read_header first", [&] { return lzwc_read_header(0, nullptr, 3, 1, &a, &b); }},
        {"read_header bits", [&] { return lzwc_read_header(0, in, 3, 1, nullptr, &b); }},
        {"read_header mode", [&] { return lzwc_read_header(0, in, 3, 1, &a, nullptr); }},
        {"encoder_start handle", [&] { return lzwc_encoder_start(nullptr, &s); }},
        {"encoder_start settings", [&] { return lzwc_encoder_start(e.get(), nullptr); }},
        {"encoder handle",
         [&] { return lzwc_encoder_compress(nullptr, in, 4, &n, out, 64, &m, 1); }},
        {"encoder in",
         [&] { return lzwc_encoder_compress(e.get(), nullptr, 4, &n, out, 64, &m, 1); }},
        {"encoder taken",
         [&] { return lzwc_encoder_compress(e.get(), in, 4, nullptr, out, 64, &m, 1); }},
        {"encoder out",
         [&] { return lzwc_encoder_compress(e.get(), in, 4, &n, nullptr, 64, &m, 1); }},
        {"encoder given",
         [&] { return lzwc_encoder_compress(e.get(), in, 4, &n, out, 64, nullptr, 1); }},
        {"decoder_start handle", [&] { return lzwc_decoder_start(nullptr, &ds); }},
        {"decoder_start settings", [&] { return lzwc_decoder_start(d.get(), nullptr); }},
        {"decoder handle",
         [&] { return lzwc_decoder_decompress(nullptr, in, 4, &n, out, 64, &m, 1); }},
        {"decoder in",
         [&] { return lzwc_decoder_decompress(d.get(), nullptr, 4, &n, out, 64, &m, 1); }},
        {"decoder given",
         [&] { return lzwc_decoder_decompress(d.get(), in, 4, &n, out, 64, nullptr, 1); }},
        {"lending decoder handle",
         [&] { return lzwc_decoder_decompress_lent(nullptr, in, 4, &n, &lent, &m, 1); }},
        {"lending decoder lent",
         [&] { return lzwc_decoder_decompress_lent(d.get(), in, 4, &n, nullptr, &m, 1); }},
        {"threaded_start handle",
         [&] { return lzwc_threaded_decoder_start(nullptr, &ds, 2, LZWC_UNKNOWN_SIZE); }},
        {"threaded_start settings",
         [&] { return lzwc_threaded_decoder_start(t.get(), nullptr, 2, LZWC_UNKNOWN_SIZE); }},
        {"threaded handle",
         [&] { return lzwc_threaded_decoder_decompress(nullptr, in, 4, &n, out, 64, &m, 1); }},
        {"threaded out",
         [&] { return lzwc_threaded_decoder_decompress(t.get(), in, 4, &n, nullptr, 64, &m, 1); }},
        {"lending threaded lent",
         [&] { return lzwc_threaded_decoder_decompress_lent(t.get(), in, 4, &n, nullptr, &m, 1); }},
        {"reader handle",
         [&] { return lzwc_text_reader_translate(nullptr, in, 4, &n, out, 64, &m); }},
        {"reader out",
         [&] { return lzwc_text_reader_translate(r.get(), in, 4, &n, nullptr, 4, &m); }},
        {"reader end", [] { return lzwc_text_reader_end(nullptr); }},
        {"writer handle",
         [&] { return lzwc_text_writer_translate(nullptr, in, 4, &n, out, 64, &m); }},
        {"writer taken",
         [&] { return lzwc_text_writer_translate(w.get(), in, 4, nullptr, out, 64, &m); }},
    };
    // A failed entry is reported by its label and the rest still run, so one missing check does
    // not hide another.
    for (const auto& [name, call] : calls)
        EXPECT_EQ(call(), LZWC_INVALID_SETTINGS) << name;

    // The counts that could be reached are 0.
    n = m = 99;
    // The sentinels make an untouched count visible. With both counts left alone the sum would be
    // 198, with one left alone 99; 0 needs both to have been written.
    EXPECT_EQ(lzwc_encoder_compress(nullptr, in, 4, &n, out, 64, &m, 1), LZWC_INVALID_SETTINGS);
    EXPECT_EQ(n + m, 0u);
    n = 99;
    EXPECT_EQ(lzwc_compress(&s, in, 4, nullptr, 64, &n), LZWC_INVALID_SETTINGS);
    EXPECT_EQ(n, 0u);
    a = b = 99;
    // Here the pointers are good and the variant, 7, is not. The refusal must still clear both
    // results, so a caller does not read old values from them.
    EXPECT_EQ(lzwc_read_header(7, in, 3, 1, &a, &b), LZWC_INVALID_SETTINGS);
    EXPECT_EQ(a + b, 0);

    // The objects were left as they were: each still gives its whole stream.
    std::size_t packed = 0;
    // This encoder was handed null input, null output and null settings above. Had one of those
    // calls taken bytes, written the header or restarted the object, the stream would differ from
    // the one made fresh by cpp_compress. The size goes to its own variable because the decoders
    // below need it after n and m are overwritten.
    EXPECT_EQ(lzwc_encoder_compress(e.get(), in, 4, &n, out, 64, &packed, 1), LZWC_OK);
    EXPECT_EQ(bytes(out, out + packed), cpp_compress(LZWC_CODES_16, bytes(in, in + 4)));
    std::uint8_t restored[8];
    // The same holds for both decoders: they were started before the refused calls and are not
    // started again here, so a right result shows that no byte of those calls was kept.
    EXPECT_EQ(lzwc_decoder_decompress(d.get(), out, packed, &n, restored, 8, &m, 1), LZWC_OK);
    EXPECT_EQ(bytes(restored, restored + m), bytes(in, in + 4));
    EXPECT_EQ(lzwc_threaded_decoder_decompress(t.get(), out, packed, &n, restored, 8, &m, 1),
              LZWC_OK);
    EXPECT_EQ(bytes(restored, restored + m), bytes(in, in + 4));
    EXPECT_EQ(lzwc_text_reader_ended(r.get()), 0);

    // Null byte pointers with nothing to point at are no fault, and free takes null.
    EXPECT_EQ(lzwc_compress(&s, nullptr, 0, out, 64, &n), LZWC_OK);
    EXPECT_EQ(bytes(out, out + n), cpp_compress(LZWC_CODES_16, {}));
    // Null output with room for 0 bytes is an ordinary buffer that is too small, so the answer is
    // LZWC_NEED_OUTPUT. The same null with a room of 64 was refused above; the length decides
    // between the two.
    EXPECT_EQ(lzwc_compress(&s, in, 4, nullptr, 0, &n), LZWC_NEED_OUTPUT);
    EXPECT_EQ(n, 0u);
    lzwc_encoder_free(nullptr);
    lzwc_decoder_free(nullptr);
    lzwc_threaded_decoder_free(nullptr);
    lzwc_text_reader_free(nullptr);
    lzwc_text_writer_free(nullptr);
    // These calls return a value and no status, so they have no way to report a null handle. They
    // answer 0, which a caller cannot tell apart from a real count of 0.
    EXPECT_EQ(lzwc_encoder_counted_in(nullptr), 0u);
    EXPECT_EQ(lzwc_encoder_counted_out(nullptr), 0u);
    EXPECT_EQ(lzwc_decoder_max_bits(nullptr), 0);
    EXPECT_EQ(lzwc_decoder_block_mode(nullptr), 0);
    EXPECT_EQ(lzwc_decoder_corrupt_offset(nullptr), 0u);
    EXPECT_EQ(lzwc_threaded_decoder_max_bits(nullptr), 0);
    EXPECT_EQ(lzwc_threaded_decoder_block_mode(nullptr), 0);
    EXPECT_EQ(lzwc_threaded_decoder_corrupt_offset(nullptr), 0u);
    EXPECT_EQ(lzwc_threaded_decoder_threads(nullptr), 0u);
    EXPECT_EQ(lzwc_text_reader_ended(nullptr), 0);
    EXPECT_EQ(lzwc_text_reader_dropped_data(nullptr), 0);
    EXPECT_EQ(lzwc_text_writer_pending(nullptr), 0);
}

// An object that has not been started refuses to work, as the C++ one does.
TEST(CInterfacePointers, UnstartedObjectsRefuseToWork) {
    const encoder_handle e(lzwc_encoder_create());
    const decoder_handle d(lzwc_decoder_create());
    std::uint8_t out[16];
    // Both counts start at 9 so that the sum of 0 checked below proves they were cleared. The null
    // input has length 0 and is allowed, so the missing start is what gets refused.
    std::size_t taken = 9;
    std::size_t given = 9;
    EXPECT_EQ(lzwc_encoder_compress(e.get(), nullptr, 0, &taken, out, 16, &given, 1),
              LZWC_INVALID_SETTINGS);
    EXPECT_EQ(taken + given, 0u);
    EXPECT_EQ(lzwc_decoder_decompress(d.get(), nullptr, 0, &taken, out, 16, &given, 1),
              LZWC_INVALID_SETTINGS);
    const threaded_handle t(lzwc_threaded_decoder_create());
    EXPECT_EQ(lzwc_threaded_decoder_decompress(t.get(), nullptr, 0, &taken, out, 16, &given, 1),
              LZWC_INVALID_SETTINGS);
    // The number of threads is settled by start, so before it the answer is 0 even for a good
    // handle.
    EXPECT_EQ(lzwc_threaded_decoder_threads(t.get()), 0u);
}

TEST(CInterfaceWhole, StreamsAreTheCppOnesAndRestore) {
    // The empty and the one-byte input cover the shortest streams. For the empty one, data() may
    // be null with a length of 0, which the calls accept.
    const std::vector<bytes> inputs = {
        {}, {'x'}, sample_input(), test_support::byte_runs(70000, 300, 3)};
    for (const int v : C_VARIANTS) {
        const lzwc_encoder_settings s = c_encoding(v);
        const lzwc_decoder_settings ds = c_decoding(v);
        for (const bytes& in : inputs) {
            // The bound is computed from the input length alone, before compressing, and a buffer
            // of that size must do for a whole stream in one call. The size the call reports then
            // cuts the buffer down to the real stream.
            bytes packed(lzwc_compress_bound(in.size()));
            std::size_t size = 0;
            ASSERT_EQ(lzwc_compress(&s, in.data(), in.size(), packed.data(), packed.size(), &size),
                      LZWC_OK);
            packed.resize(size);
            EXPECT_EQ(packed, cpp_compress(v, in)) << v << " " << in.size();

            // The room is exactly that of the original, without a spare byte. Output that just
            // fits must end in LZWC_OK and not ask for more room.
            bytes restored(in.size());
            ASSERT_EQ(lzwc_decompress(&ds, packed.data(), packed.size(), restored.data(),
                                      restored.size(), &size),
                      LZWC_OK);
            EXPECT_EQ(size, in.size());
            EXPECT_EQ(restored, in) << v << " " << in.size();
        }
    }
}

// Too small a buffer holds the front of the output, and says so.
TEST(CInterfaceWhole, TooSmallBuffersHoldTheFront) {
    const bytes in = sample_input();
    const bytes whole = cpp_compress(LZWC_CODES_16, in);
    const lzwc_encoder_settings s = c_encoding(LZWC_CODES_16);
    const lzwc_decoder_settings ds = c_decoding(LZWC_CODES_16);
    // A room of 1 or 2 ends inside the three header bytes, and the last one lacks a single byte of
    // the stream. Each must give LZWC_NEED_OUTPUT and never LZWC_OK.
    for (const std::size_t room :
         {std::size_t{1}, std::size_t{2}, whole.size() / 2, whole.size() - 1}) {
        bytes out(room);
        std::size_t size = 0;
        EXPECT_EQ(lzwc_compress(&s, in.data(), in.size(), out.data(), room, &size),
                  LZWC_NEED_OUTPUT)
            << room;
        // Fatal, because the comparison below forms an iterator from size: a larger value would
        // reach past the end of out.
        ASSERT_LE(size, room);
        EXPECT_GT(size, 0u);
        EXPECT_TRUE(
            std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size), whole.begin()))
            << room;
    }
    // The same rule while decompressing, measured against the original input. With room for all
    // but one byte, the call must still tell that the output is cut short.
    for (const std::size_t room : {std::size_t{1}, in.size() / 3, in.size() - 1}) {
        bytes out(room);
        std::size_t size = 0;
        EXPECT_EQ(lzwc_decompress(&ds, whole.data(), whole.size(), out.data(), room, &size),
                  LZWC_NEED_OUTPUT)
            << room;
        ASSERT_LE(size, room);
        EXPECT_GT(size, 0u);
        EXPECT_TRUE(
            std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size), in.begin()))
            << room;
    }
}

TEST(CInterfaceWhole, ErrorsOfTheStream) {
    // A stream with the default 16-bit width, which a decoder for the 12-bit variant must refuse
    // from its header with LZWC_TOO_WIDE.
    const bytes wide = cpp_compress(LZWC_CODES_16, sample_input());
    struct error_case {
        const char* name;
        int variant;
        bytes stream;
        lzwc_status expected;
    };
    const error_case cases[] = {
        {"plain text", LZWC_CODES_16, test_support::from_string("plain text"), LZWC_NOT_COMPRESSED},
        {"one byte", LZWC_CODES_16, {0x1F}, LZWC_NOT_COMPRESSED},
        {"16 bits for 12", LZWC_CODES_12, wide, LZWC_TOO_WIDE},
        {"unknown entry", LZWC_CODES_16, CORRUPT_STREAM, LZWC_CORRUPT_INPUT},
    };
    for (const error_case& c : cases) {
        const lzwc_decoder_settings s = c_decoding(c.variant);
        // One mebibyte is ample room, so a lack of room cannot answer in place of the error that
        // is expected.
        bytes out(1 << 20);
        std::size_t size = 0;
        EXPECT_EQ(
            lzwc_decompress(&s, c.stream.data(), c.stream.size(), out.data(), out.size(), &size),
            c.expected)
            << c.name;
    }
}

// The C streaming calls with their input and output cut into pieces.
struct cuts {
    // in_piece and out_piece are the most that one call is offered; a call may use less, and pump
    // then offers the remainder again.
    const char* name;
    std::size_t in_piece;
    std::size_t out_piece;
    bool empty_between; // an empty piece of input and of output between the others
};
// The threaded test picks the patterns at index 2 and 3 by position, so add new ones at the end.
// With pieces of one byte, even the three header bytes arrive in separate calls.
constexpr cuts CUT_PATTERNS[] = {
    {"bytes", 1, 1, false},
    {"empty between", 5, 3, true},
    {"odd sizes", 7, 4099, false},
    {"large", 65536, 65536, false},
};

// Drives a streaming call to its end. Each round offers a piece of input and a fresh output
// buffer, then moves on by what the call says it took and gave, never by what was offered. LZWC_OK
// ends the loop as the end of the stream, an error ends it with a failure, and the two statuses
// that ask for more lead to another round.
template <typename call> bytes pump(const bytes& in, const cuts& c, call step) {
    bytes result;
    std::size_t at = 0;
    for (std::size_t round = 0;; ++round) {
        // Odd rounds are the empty ones. Their output vector has no elements, so its pointer may
        // be null as well, which is allowed with a length of 0.
        const bool empty = c.empty_between && round % 2 == 1;
        const std::size_t piece = empty ? 0 : std::min(c.in_piece, in.size() - at);
        bytes out(empty ? 0 : c.out_piece);
        std::size_t taken = 0;
        std::size_t given = 0;
        // The flag speaks of the bytes offered in this call. With 12 bytes in pieces of 5, it is
        // set when the last 2 are offered from position 10. If just 1 of them is taken, an empty
        // round at position 11 passes 0 again. Once everything is taken it stays set, so the call
        // can go on giving what it still holds.
        const bool ends = at + piece == in.size();
        const lzwc_status st =
            step(in.data() + at, piece, &taken, out.data(), out.size(), &given, ends ? 1 : 0);
        // The counts are checked on every round because both are used just below, one to move
        // through the input and one to copy from out.
        EXPECT_LE(taken, piece);
        EXPECT_LE(given, out.size());
        at += taken;
        result.insert(result.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(given));
        // An error returns the bytes gathered so far, so the caller's comparison will usually fail
        // as well; the check here names the pattern.
        if (st == LZWC_OK || lzwc_is_error(st)) {
            EXPECT_EQ(st, LZWC_OK) << c.name;
            return result;
        }
        // Stops a call that makes no progress instead of hanging the test. For 1000 input bytes
        // the limit is 110000 rounds. The factor of 100 is needed for decompression, where
        // one-byte output pieces cost a round for each restored byte and the restored data is
        // longer than the stream.
        if (round > 100 * (in.size() + 100)) {
            ADD_FAILURE() << c.name << ": no end";
            return result;
        }
    }
}

// The whole stream given at once to a lending call, and the bytes it lends until it ends.
template <typename call> bytes drain_lent(const bytes& stream, call lend) {
    bytes result;
    std::size_t at = 0;
    // The status starts as LZWC_NEED_OUTPUT just to enter the loop; LZWC_OK or an error leaves it.
    // There is no limit on rounds here, unlike in pump, so a call that never ended would hang.
    for (lzwc_status status = LZWC_NEED_OUTPUT; status != LZWC_OK;) {
        std::size_t taken = 0;
        std::size_t given = 0;
        const void* lent = nullptr;
        status = lend(stream.data() + at, stream.size() - at, &taken, &lent, &given, 1);
        if (lzwc_is_error(status)) {
            ADD_FAILURE() << lzwc_status_text(status);
            return result;
        }
        at += taken;
        const auto* first = static_cast<const std::uint8_t*>(lent);
        // The bytes belong to the decoder, so they are copied before it is called again. When
        // nothing was given, the pointer may still be null and is not used.
        if (given > 0) result.insert(result.end(), first, first + given);
    }
    return result;
}

TEST(CInterfaceStreaming, PiecesGiveTheWholeStreamBothWays) {
    const bytes in = sample_input();
    for (const int v : C_VARIANTS) {
        const lzwc_encoder_settings s = c_encoding(v);
        const lzwc_decoder_settings ds = c_decoding(v);
        const bytes whole = cpp_compress(v, in);
        for (const cuts& c : CUT_PATTERNS) {
            // A fresh object for each pattern, so nothing from an earlier way of cutting can help
            // or harm this one.
            const encoder_handle e(lzwc_encoder_create());
            ASSERT_EQ(lzwc_encoder_start(e.get(), &s), LZWC_OK);
            EXPECT_EQ(pump(in, c,
                           [&](const void* i, std::size_t is, std::size_t* t, void* o,
                               std::size_t os, std::size_t* g, int ends) {
                               return lzwc_encoder_compress(e.get(), i, is, t, o, os, g, ends);
                           }),
                      whole)
                << v << " " << c.name;
            // The C++ encoder gets the whole input in one call, while the C one got it in pieces.
            // Equal counters therefore show that they depend on the data and not on how it was
            // cut.
            lzwcompress::encoder cpp;
            ASSERT_EQ(cpp.start(lzwcompress::default_encoder_settings(cpp_variant(v))),
                      lzwcompress::status::ok);
            bytes out(lzwcompress::compress_bound(in.size()));
            ASSERT_EQ(cpp.compress(in, out, true).status, lzwcompress::status::ok);
            EXPECT_EQ(lzwc_encoder_counted_in(e.get()), cpp.counted_in());
            EXPECT_EQ(lzwc_encoder_counted_out(e.get()), cpp.counted_out());

            const decoder_handle d(lzwc_decoder_create());
            ASSERT_EQ(lzwc_decoder_start(d.get(), &ds), LZWC_OK);
            EXPECT_EQ(pump(whole, c,
                           [&](const void* i, std::size_t is, std::size_t* t, void* o,
                               std::size_t os, std::size_t* g, int ends) {
                               return lzwc_decoder_decompress(d.get(), i, is, t, o, os, g, ends);
                           }),
                      in)
                << v << " " << c.name;
            // Both values come from the header of the stream, which cpp_compress wrote with the
            // variant's defaults: the widest codes, and block mode on.
            EXPECT_EQ(lzwc_decoder_max_bits(d.get()), lzwcompress::widest_codes(cpp_variant(v)));
            EXPECT_EQ(lzwc_decoder_block_mode(d.get()), 1);
        }
    }
}

TEST(CInterfaceStreaming, DecoderTellsTheStreamsWidthsAndDamage) {
    lzwc_encoder_settings e = c_encoding(LZWC_CODES_16);
    // Both values differ from what the decoder below is started with, so reading them back shows
    // that they came from the stream.
    e.max_bits = 11;
    e.block_mode = 0;
    const bytes in = sample_input();
    bytes narrow(lzwc_compress_bound(in.size()));
    std::size_t size = 0;
    ASSERT_EQ(lzwc_compress(&e, in.data(), in.size(), narrow.data(), narrow.size(), &size),
              LZWC_OK);
    narrow.resize(size);

    // Started for the widest codes with block mode, it takes the stream's own from the header.
    const lzwc_decoder_settings s = c_decoding(LZWC_CODES_16);
    const decoder_handle d(lzwc_decoder_create());
    ASSERT_EQ(lzwc_decoder_start(d.get(), &s), LZWC_OK);
    std::size_t taken = 0;
    std::size_t given = 0;
    std::uint8_t out[8];
    // Exactly the three header bytes are offered, with no room for output. The header needs none,
    // so the answer is LZWC_NEED_INPUT, and the width and mode can be read before any data is
    // restored.
    EXPECT_EQ(lzwc_decoder_decompress(d.get(), narrow.data(), 3, &taken, out, 0, &given, 0),
              LZWC_NEED_INPUT);
    EXPECT_EQ(lzwc_decoder_max_bits(d.get()), 11);
    EXPECT_EQ(lzwc_decoder_block_mode(d.get()), 0);

    // Damage found where the C++ decoder finds it, after the header.
    lzwcompress::decoder cpp;
    ASSERT_EQ(cpp.start(lzwcompress::default_decoder_settings()), lzwcompress::status::ok);
    bytes cpp_out(64);
    ASSERT_EQ(cpp.decompress(CORRUPT_STREAM, cpp_out, true).status,
              lzwcompress::status::corrupt_input);
    // The decoder is still in the middle of the narrow stream. Starting it again must drop that
    // state, including the width of 11 and the mode, before the damaged stream is read.
    ASSERT_EQ(lzwc_decoder_start(d.get(), &s), LZWC_OK);
    bytes c_out(64);
    EXPECT_EQ(lzwc_decoder_decompress(d.get(), CORRUPT_STREAM.data(), CORRUPT_STREAM.size(), &taken,
                                      c_out.data(), c_out.size(), &given, 1),
              LZWC_CORRUPT_INPUT);
    // The offset counts from the start of the stream with the header included, so damage in the
    // codes lies beyond 3. Both decoders must name the same place.
    EXPECT_EQ(lzwc_decoder_corrupt_offset(d.get()), cpp.corrupt_offset());
    EXPECT_GT(lzwc_decoder_corrupt_offset(d.get()), 3u);
    // The error stays until the next start.
    EXPECT_EQ(lzwc_decoder_decompress(d.get(), nullptr, 0, &taken, c_out.data(), 1, &given, 1),
              LZWC_CORRUPT_INPUT);
}

// Lent bytes are those the copying call gives, in image output and in text output alike.
TEST(CInterfaceStreaming, LentBytesAreTheCopiedOnes) {
    const bytes in = sample_input();
    for (const int text : {0, 1}) {
        const lzwc_encoder_settings e = c_encoding(LZWC_CODES_16);
        bytes stream(lzwc_compress_bound(in.size()));
        std::size_t size = 0;
        ASSERT_EQ(lzwc_compress(&e, in.data(), in.size(), stream.data(), stream.size(), &size),
                  LZWC_OK);
        stream.resize(size);
        lzwc_decoder_settings s = c_decoding(LZWC_CODES_16);
        s.text_output = text;
        // Text output can be longer than the input, because line ends may grow, so the buffer is
        // made much larger than the data and cut to the reported size afterwards.
        bytes copied(4 * in.size() + 64);
        ASSERT_EQ(
            lzwc_decompress(&s, stream.data(), stream.size(), copied.data(), copied.size(), &size),
            LZWC_OK);
        copied.resize(size);
        const decoder_handle d(lzwc_decoder_create());
        ASSERT_EQ(lzwc_decoder_start(d.get(), &s), LZWC_OK);
        // The lambda puts the handle in front and passes the arguments of drain_lent on unchanged,
        // so the order of arguments there must stay that of the C call.
        const bytes lent_bytes = drain_lent(
            stream, [&](auto... call) { return lzwc_decoder_decompress_lent(d.get(), call...); });
        EXPECT_TRUE(lent_bytes == copied) << "text output " << text;
        // Plain output must also be the original. Text output is held against the copying call
        // alone, since translation may change the bytes.
        if (text == 0) {
            EXPECT_TRUE(copied == in);
        }
    }
}

// The threaded decoder through its handle against the C++ one-thread decoder, on a stream long
// enough to be shared out: whole, in pieces copied and lent, and on damage.
TEST(CInterfaceThreaded, RestoresAsTheDecoder) {
    // Text and random bytes take turns over 220 parts, with k passed on as the last argument. The
    // length matters more than the content: shortening this input could leave the threads without
    // any work and the test would still pass.
    bytes in;
    // Longer than the start that a stream of unknown length is restored alone for.
    for (std::uint32_t k = 0; k < 220; ++k) {
        const bytes part =
            k % 2 == 0 ? test_support::crlf_text(30000, k) : test_support::random_bytes(20000, k);
        in.insert(in.end(), part.begin(), part.end());
    }
    for (const int v : C_VARIANTS) {
        const bytes stream = cpp_compress(v, in);
        lzwc_decoder_settings s = c_decoding(v);
        s.text_output = 1;
        // The expected output comes from the C++ decoder with the same text setting. The C result
        // cannot be compared with the input itself, because both sides translate their output.
        bytes want;
        lzwcompress::decoder_settings cpp = lzwcompress::default_decoder_settings(cpp_variant(v));
        cpp.text_output = true;
        ASSERT_EQ(lzwcompress::decompress(cpp, stream, want), lzwcompress::status::ok);

        // Room for exactly the expected bytes, so the threaded call must find the end of the
        // stream without space to spare.
        bytes whole(want.size());
        std::size_t size = 0;
        EXPECT_EQ(lzwc_decompress_threaded(&s, 3, stream.data(), stream.size(), whole.data(),
                                           whole.size(), &size),
                  LZWC_OK);
        EXPECT_TRUE(whole == want);
        // One handle serves both patterns and the lending run after them. Each start comes after a
        // finished stream, so this also covers using the object again.
        const threaded_handle t(lzwc_threaded_decoder_create());
        for (const cuts& c : {CUT_PATTERNS[2], CUT_PATTERNS[3]}) {
            ASSERT_EQ(lzwc_threaded_decoder_start(t.get(), &s, 2, LZWC_UNKNOWN_SIZE), LZWC_OK);
            EXPECT_EQ(lzwc_threaded_decoder_threads(t.get()), 2u);
            EXPECT_TRUE(pump(stream, c,
                             [&](const void* i, std::size_t is, std::size_t* tk, void* o,
                                 std::size_t os, std::size_t* g, int ends) {
                                 return lzwc_threaded_decoder_decompress(t.get(), i, is, tk, o, os,
                                                                         g, ends);
                             }) == want)
                << v << " " << c.name;
        }
        // A thread count of 0 is accepted by start, and the restored bytes must not depend on the
        // count.
        ASSERT_EQ(lzwc_threaded_decoder_start(t.get(), &s, 0, LZWC_UNKNOWN_SIZE), LZWC_OK);
        EXPECT_TRUE(drain_lent(stream, [&](auto... call) {
                        return lzwc_threaded_decoder_decompress_lent(t.get(), call...);
                    }) == want);
        EXPECT_EQ(lzwc_threaded_decoder_max_bits(t.get()),
                  lzwcompress::widest_codes(cpp_variant(v)));
        EXPECT_EQ(lzwc_threaded_decoder_block_mode(t.get()), 1);
    }
    const lzwc_decoder_settings s = c_decoding(LZWC_CODES_16);
    const threaded_handle t(lzwc_threaded_decoder_create());
    ASSERT_EQ(lzwc_threaded_decoder_start(t.get(), &s, 2, LZWC_UNKNOWN_SIZE), LZWC_OK);
    std::size_t taken = 0;
    std::size_t given = 0;
    bytes out(64);
    // This stream is far too short to be worth sharing out, yet the error and its offset must be
    // those of the one-thread decoder.
    EXPECT_EQ(lzwc_threaded_decoder_decompress(t.get(), CORRUPT_STREAM.data(),
                                               CORRUPT_STREAM.size(), &taken, out.data(),
                                               out.size(), &given, 1),
              LZWC_CORRUPT_INPUT);
    lzwcompress::decoder cpp;
    ASSERT_EQ(cpp.start(lzwcompress::default_decoder_settings()), lzwcompress::status::ok);
    // The buffer is used a second time, which does no harm: for the damaged stream the status and
    // the offset are compared, not the bytes.
    ASSERT_EQ(cpp.decompress(CORRUPT_STREAM, out, true).status, lzwcompress::status::corrupt_input);
    EXPECT_EQ(lzwc_threaded_decoder_corrupt_offset(t.get()), cpp.corrupt_offset());
    EXPECT_GE(lzwc_available_threads(), 1u);
}

TEST(CInterfaceHeader, VerdictsAreTheCppOnes) {
    // ends tells whether the stream stops after these bytes. The same short start can then be a
    // header still on its way or a stream that is no good, so several starts appear with both
    // values.
    struct header_case {
        bytes first;
        bool ends;
    };
    // The third byte holds the width in its low bits and block mode in 0x80: 0x90 is 16 with the
    // mode on, 0x0C is 12 with it off, and 0x8D is 13 with it on. So 0x8D fits the 16-bit variant
    // but not the 12-bit one. The row with 0x9E spoils the second byte instead.
    const header_case cases[] = {
        {{}, false},
        {{}, true},
        {{0x1F}, false},
        {{0x1F}, true},
        {{0x1F, 0x9D}, false},
        {{0x1F, 0x9D}, true},
        {{0x1F, 0x9D, 0x90}, false},
        {{0x1F, 0x9D, 0x0C}, true},
        {{0x1F, 0x9D, 0x8D}, false},
        {{0x1F, 0x9E, 0x90}, false},
        {{'a', 'b', 'c'}, false},
    };
    for (const int v : C_VARIANTS) {
        for (const header_case& c : cases) {
            // Both start at -1 so that a result left unwritten is noticed. An untouched mode would
            // count as true below and differ wherever the C++ verdict says false.
            int max_bits = -1;
            int block_mode = -1;
            const lzwc_status st = lzwc_read_header(v, c.first.data(), c.first.size(),
                                                    c.ends ? 1 : 0, &max_bits, &block_mode);
            const lzwcompress::header_info h =
                lzwcompress::read_header(cpp_variant(v), c.first, c.ends);
            const std::string which = test_support::hex(c.first) + (c.ends ? " ends" : "");
            EXPECT_EQ(st, static_cast<int>(h.status)) << v << " " << which;
            EXPECT_EQ(max_bits, h.max_bits) << v << " " << which;
            EXPECT_EQ(block_mode != 0, h.block_mode) << v << " " << which;
        }
    }
    int max_bits = 0;
    int block_mode = 0;
    // The three bytes are a good header, so the unknown variant number 2 is what is refused.
    EXPECT_EQ(lzwc_read_header(2, CORRUPT_STREAM.data(), 3, 1, &max_bits, &block_mode),
              LZWC_INVALID_SETTINGS);
}

// The translations through the C handles, in small pieces, give what the C++ objects give.
TEST(CInterfaceText, TranslationsAreTheCppOnes) {
    bytes text = test_support::crlf_text(5000, 11);
    // This extra carriage return is one the reader drops and the writer does not bring back, so it
    // is taken out again before the last comparison.
    text.insert(text.begin() + 100, '\r');
    // 0x1A ends the text for the reader. The byte after it is what the check of dropped data
    // needs; with 0x1A as the last byte nothing would have been dropped.
    text.push_back(0x1A);
    text.push_back('!');

    lzwcompress::text_reader cpp_reader;
    // A buffer as long as the input is enough, because reading drops bytes and adds none. The
    // count given cuts it to the real length.
    bytes cpp_read(text.size());
    const lzwcompress::progress p = cpp_reader.translate(text, cpp_read);
    cpp_read.resize(p.given);

    const reader_handle r(lzwc_text_reader_create());
    bytes c_read;
    // Moves on by what was taken, with the last piece shorter than 5 when the length does not
    // divide evenly.
    for (std::size_t at = 0; at < text.size();) {
        std::uint8_t piece[5];
        const std::size_t count = std::min(sizeof piece, text.size() - at);
        std::copy_n(text.begin() + static_cast<std::ptrdiff_t>(at), count, piece);
        std::size_t taken = 0;
        std::size_t given = 0;
        // Input and output are the same array, so the reader must never write ahead of the place
        // it has read up to. The status is not needed here, as the counts tell how far the call
        // got.
        lzwc_text_reader_translate(r.get(), piece, count, &taken, piece, count, &given);
        // Fatal because the loop would never end if nothing were taken. The byte after 0x1A must
        // be taken too, though it gives no output.
        ASSERT_GT(taken, 0u);
        at += taken;
        c_read.insert(c_read.end(), piece, piece + given);
    }
    EXPECT_EQ(lzwc_text_reader_end(r.get()), LZWC_OK);
    EXPECT_EQ(c_read, cpp_read);
    EXPECT_EQ(lzwc_text_reader_ended(r.get()), 1);
    EXPECT_EQ(lzwc_text_reader_dropped_data(r.get()), 1);

    const writer_handle w(lzwc_text_writer_create());
    bytes c_written;
    std::size_t at = 0;
    // Enters the loop even for empty input and keeps it going after the last byte was taken, for
    // as long as the writer says that it still has output to give.
    lzwc_status st = LZWC_NEED_OUTPUT;
    while (at < c_read.size() || st == LZWC_NEED_OUTPUT) {
        // The room is too small on purpose for some pieces: two line feeds become two pairs of
        // carriage return and line feed, 4 bytes for 3 places. The writer then stops in the middle
        // of a pair and must give the other half in the next call.
        std::uint8_t out[3];
        std::size_t taken = 0;
        std::size_t given = 0;
        st = lzwc_text_writer_translate(w.get(), c_read.data() + at,
                                        std::min<std::size_t>(2, c_read.size() - at), &taken, out,
                                        sizeof out, &given);
        at += taken;
        c_written.insert(c_written.end(), out, out + given);
    }
    // Nothing may be left inside the writer once the loop ends; a line feed still held back would
    // be missing from the result.
    EXPECT_EQ(lzwc_text_writer_pending(w.get()), 0);
    // Takes off 0x1A and the byte after it, then the carriage return put in at 100. What remains
    // is the text as first made, which reading and writing must give back unchanged.
    text.resize(text.size() - 2);
    text.erase(text.begin() + 100);
    EXPECT_EQ(c_written, text);
}

} // namespace
