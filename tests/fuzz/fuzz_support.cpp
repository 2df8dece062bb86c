/*
 * Turns the bytes of a fuzz input into settings and data for the coders, and ends the process with
 * a message when a check fails. The settings are made in two steps: read_choice decodes the option
 * bytes, and choose_hash fills in the hash fields once repeat_body has fixed the size of the data.
 * Nothing is kept between calls, so one input gives the same settings and data on each run.
 */
#include "fuzz_support.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz {

void fail(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::fputs("FUZZ CHECK FAILED: ", stderr);
    std::vfprintf(stderr, format, arguments);
    std::fputc('\n', stderr);
    va_end(arguments);
    std::abort();
}

void expect_same(std::span<const std::uint8_t> got, std::span<const std::uint8_t> want,
                 const char* what) {
    if (got.size() == want.size() && std::equal(got.begin(), got.end(), want.begin())) return;
    // The four-iterator form stops at the shorter end, so when one side is a prefix of the other
    // the offset told is the shorter length.
    const auto [at, unused] = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    fail("%s: %zu bytes against %zu, first difference at %zu", what, got.size(), want.size(),
         static_cast<std::size_t>(at - got.begin()));
}

std::size_t split_segments(std::span<const std::uint8_t> data,
                           std::span<const std::uint8_t>* segments, std::size_t max_segments) {
    std::size_t count = 0;
    // One slot stays free for the remainder stored after the loop, so segments needs room for at
    // least one even when data is empty.
    while (count + 1 < max_segments && data.size() >= sizeof SEGMENT_SEPARATOR) {
        // memmem, so that libFuzzer sees the separator it is compared with.
        const void* at =
            memmem(data.data(), data.size(), SEGMENT_SEPARATOR, sizeof SEGMENT_SEPARATOR);
        if (at == nullptr) break;
        const auto length =
            static_cast<std::size_t>(static_cast<const std::uint8_t*>(at) - data.data());
        segments[count++] = data.first(length);
        data = data.subspan(length + sizeof SEGMENT_SEPARATOR);
    }
    segments[count++] = data;
    return count;
}

choice read_choice(std::span<const std::uint8_t> options) {
    // A missing option byte counts as 0, so an empty input still gives valid settings: width 9,
    // header on, block mode off.
    const unsigned b0 = options.size() > 0 ? options[0] : 0;
    const unsigned b1 = options.size() > 1 ? options[1] : 0;
    choice c;
    lzwcompress::encoder_settings& s = c.settings;
    s = lzwcompress::default_encoder_settings(VARIANT);
    // The remainder keeps the width within the variant: a value of 6 gives 15 with 16 bits, but 9
    // + 6 % 4 = 11 with 12.
    s.max_bits = 9 + static_cast<int>((b0 & 0x07) % (BITS - 8));
    s.block_mode = (b0 & 0x08) != 0;
    s.header = (b0 & 0x10) == 0;
    c.vary = (b0 & 0x20) != 0;
    s.text_input = (b0 & 0x40) != 0;
    c.target_bit = (b0 & 0x80) != 0;
    c.hash_code = b1 & 0x07;
    c.size_code = b1 >> 3;
    return c;
}

void choose_hash(lzwcompress::encoder_settings& s, unsigned hash_code, std::size_t data_size) {
    constexpr std::int32_t HASH_SIZES[6] = {5003, 9001, 18013, 35023, 50021, 69001};
    s.hash_size = 0;
    s.size_hint = lzwcompress::unknown_size;
    if (hash_code < 6)
        s.hash_size = std::min(HASH_SIZES[hash_code], lzwcompress::hash_capacity(VARIANT));
    else
        s.size_hint = hash_code == 6 ? data_size : data_size / 8;
}

lzwcompress::decoder_settings decoding(const lzwcompress::encoder_settings& s) {
    lzwcompress::decoder_settings d = lzwcompress::default_decoder_settings(VARIANT);
    d.header = s.header;
    d.max_bits = s.max_bits;
    d.block_mode = s.block_mode;
    return d;
}

void repeat_body(std::span<const std::uint8_t> body, unsigned size_code, bool vary,
                 std::size_t limit, std::vector<std::uint8_t>& out) {
    constexpr unsigned FIRST_DEEP_CODE = 24;
    constexpr std::size_t SHALLOW_LIMIT = 4 * 1024;
    out.clear();
    // An empty body would never advance the loop below.
    if (body.empty()) return;
    // With a limit of 41536, code 24 gives 41536 >> 7 = 324 bytes and code 31 all 41536.
    const std::size_t wanted = size_code < FIRST_DEEP_CODE
                                   ? std::min(body.size() * (1 + size_code), SHALLOW_LIMIT)
                                   : limit >> (31 - std::min(size_code, 31U));
    // A body longer than the limit is kept whole, not cut.
    const std::size_t total = std::max(std::min(wanted, limit), body.size());
    out.resize(total);
    for (std::size_t at = 0, k = 0; at < total; at += body.size(), ++k) {
        // The product wraps at 256: repetition 0 stays unchanged, 1 gets 0x3B, 5 gets 0x27. As
        // 0x3B is odd, masks recur only after 256 repetitions.
        const auto mask = static_cast<std::uint8_t>(vary ? k * 0x3B : 0);
        const auto from = body.first(std::min(body.size(), total - at));
        const auto to = out.begin() + static_cast<std::ptrdiff_t>(at);
        if (mask == 0)
            std::copy(from.begin(), from.end(), to);
        else
            std::transform(from.begin(), from.end(), to, [mask](std::uint8_t byte) {
                return static_cast<std::uint8_t>(byte ^ mask);
            });
    }
}

std::size_t deep_size(int max_bits) {
    // Random bytes fill a table of 2^max_bits codes in about twice as many bytes. Once it is
    // full, the ratio is checked every 10000 bytes, and it still rises for a while as the table's
    // strings lengthen; it has stopped rising, and the table is reset, a few checks later.
    constexpr std::size_t RATIO_CHECKS = 4 * 10000;
    // For 9 bits this is 1536 + 40000 = 41536 bytes, for 16 bits 236608.
    return (std::size_t{3} << max_bits) + RATIO_CHECKS;
}

} // namespace fuzz
