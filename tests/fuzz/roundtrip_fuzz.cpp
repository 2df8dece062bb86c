// Fuzz target: arbitrary bytes compressed, then restored; the result must equal the input.
//
// Input:
//   byte 0   bits 0-2  max_bits = 9 + value % (BITS - 8)
//            bit 3     block mode
//            bit 4     no header (the restoring side is given the settings instead)
//            bit 5     each repetition of the data (byte 1) is varied by an XOR with its number
//            bit 6     newlines count twice in the ratio (as in text mode; the bytes pass
//                      untranslated all the same)
//            bit 7     the compression report is printed (to standard error, kept in memory)
//   byte 1   bits 0-2  hash_size from 5003, 9001, 18013, 35023, 50021, 69001 (value % 6),
//                      capped at the build's capacity
//            bits 3-7  the data is repeated 1 + value times for values below 16, else
//                      2^(value - 11) times (32 to 2^20), up to 512 KiB in all, so that short
//                      inputs reach full tables, ratio checks and table resets
//   then the data.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "front_end/header_check.hpp"
#include "front_end/run_settings.hpp"
#include "fuzz_abnormal_end.hpp"
#include "fuzz_support.hpp"
#include "lzw/build_config.hpp"
#include "lzw/compressor.hpp"
#include "lzw/decompressor.hpp"
#include "lzw/engine_state.hpp"
#include "lzw/stream_format.hpp"
#include "platform/stream.hpp"

namespace {

constexpr std::int32_t HASH_SIZES[6] = {5003, 9001, 18013, 35023, 50021, 69001};
constexpr std::size_t MAX_PLAIN_BYTES = 512 * 1024;

std::vector<std::uint8_t> plain;
std::vector<std::uint8_t> compressed;
std::vector<std::uint8_t> compressed_without_index;
std::vector<std::uint8_t> restored;

struct choice {
    std::int16_t max_bits = lzw::BUILD_BITS;
    std::uint16_t block_mode = lzw::BLOCK_MODE_FLAG;
    bool no_header = false;
    std::uint16_t text_factor = 1;
    bool report = false;
    lzw::hash_slot hash_size = lzw::HASH_CAPACITY;
};

choice read_choice(std::span<const std::uint8_t> data) {
    choice c;
    const unsigned b0 = data.size() > 0 ? data[0] : 0;
    const unsigned b1 = data.size() > 1 ? data[1] : 0;
    c.max_bits = static_cast<std::int16_t>(9 + (b0 & 0x07) % (lzw::BUILD_BITS - 8));
    c.block_mode = (b0 & 0x08) != 0 ? lzw::BLOCK_MODE_FLAG : 0;
    c.no_header = (b0 & 0x10) != 0;
    c.text_factor = (b0 & 0x40) != 0 ? 2 : 1;
    c.report = (b0 & 0x80) != 0;
    c.hash_size = static_cast<lzw::hash_slot>(
        std::min<std::int32_t>(HASH_SIZES[(b1 & 0x07) % 6], lzw::HASH_CAPACITY));
    return c;
}

void build_plain(std::span<const std::uint8_t> data) {
    const unsigned b0 = data.size() > 0 ? data[0] : 0;
    const unsigned b1 = data.size() > 1 ? data[1] : 0;
    const bool vary = (b0 & 0x20) != 0;
    const unsigned v = b1 >> 3;
    const std::size_t repeat = v < 16 ? 1 + v : std::size_t{1} << (v - 11);
    const auto body = data.subspan(std::min<std::size_t>(2, data.size()));
    plain.clear();
    if (body.empty()) return;
    for (std::size_t k = 0; k < repeat && plain.size() + body.size() <= MAX_PLAIN_BYTES; ++k) {
        const auto mask = static_cast<std::uint8_t>(vary ? k * 0x3B : 0);
        for (const std::uint8_t byte : body)
            plain.push_back(static_cast<std::uint8_t>(byte ^ mask));
    }
}

void apply(const choice& c) {
    fuzz::reset_run_settings();
    auto& s = front_end::run_settings;
    s.max_bits = c.max_bits;
    s.max_code_limit = static_cast<lzw::lzw_code>(lzw::lzw_code{1} << c.max_bits);
    s.block_mode = c.block_mode;
    s.no_header = c.no_header ? 1 : 0;
    s.text_factor = c.text_factor;
    s.hash_size = c.hash_size;
    if (c.report) {
        s.to_stdout = 0;
        s.quiet_mode = 0;
    }
}

lzw::byte_count counted_bytes(const choice& c) {
    if (plain.empty()) return 1;
    lzw::byte_count count = 1;
    for (std::size_t i = 1; i < plain.size(); ++i)
        count += plain[i] == '\n' ? c.text_factor : 1;
    return count;
}

void compress_into(const choice& c, std::vector<std::uint8_t>& out) {
    apply(c);
    fuzz::clear_messages();
    fuzz::bind_input(plain);
    out.clear();
    platform::bind_output_to_memory(platform::standard_output, out, platform::translation::binary);
    try {
        lzw::compress_stream();
    } catch (const fuzz::abnormal_end& end) {
        fuzz::fail("compress_stream ended through %s", fuzz::end_name(end.kind));
    }
    fuzz::check_engine_state("compress_stream");
}

// The string index must leave every stream as the hash table alone makes it. Both runs start
// from the same group buffer, whose old bytes a group closed early sends.
void compress(const choice& c) {
    std::uint8_t group[lzw::GROUP_BUFFER_BYTES];
    std::copy_n(lzw::engine_state.code_buffer, lzw::GROUP_BUFFER_BYTES, group);
    lzw::string_index_enabled = false;
    compress_into(c, compressed_without_index);
    lzw::string_index_enabled = true;
    std::copy_n(group, lzw::GROUP_BUFFER_BYTES, lzw::engine_state.code_buffer);
    compress_into(c, compressed);
    if (compressed != compressed_without_index)
        fuzz::fail("the string index changed the stream: %zu bytes against %zu", compressed.size(),
                   compressed_without_index.size());

    const auto& e = lzw::engine_state;
    const auto header = static_cast<lzw::byte_count>(c.no_header ? 0 : 3);
    if (e.bytes_written != static_cast<lzw::byte_count>(compressed.size()) - header + 3)
        fuzz::fail("bytes_written %lld, but %zu bytes were written",
                   static_cast<long long>(e.bytes_written), compressed.size());
    const lzw::byte_count counted = counted_bytes(c);
    if (lzw::compressor_state.bytes_in != counted)
        fuzz::fail("bytes_in %lld, expected %lld",
                   static_cast<long long>(lzw::compressor_state.bytes_in),
                   static_cast<long long>(counted));
    const bool grew = e.bytes_written > counted;
    if (grew != (front_end::run_settings.exit_status == 2))
        fuzz::fail("exit_status %u with %lld bytes written for %lld counted",
                   front_end::run_settings.exit_status, static_cast<long long>(e.bytes_written),
                   static_cast<long long>(counted));
    if (!c.no_header) {
        const auto flags = static_cast<std::uint8_t>(c.max_bits | c.block_mode);
        if (compressed.size() < 3 || compressed[0] != lzw::HEADER_MAGIC[0] ||
            compressed[1] != lzw::HEADER_MAGIC[1] || compressed[2] != flags)
            fuzz::fail("wrong header for max_bits %d, block mode %u", c.max_bits, c.block_mode);
    }
}

void restore(const choice& c) {
    apply(c);
    auto& s = front_end::run_settings;
    s.decompress_mode = 1;
    fuzz::clear_messages();
    fuzz::bind_input(compressed);
    if (!c.no_header) {
        // The header alone must bring the settings back.
        s.max_bits = 0;
        s.max_code_limit = 0;
        s.block_mode = 0x55;
        if (!front_end::read_stream_header("fuzz")) fuzz::fail("the header was refused");
        if (s.max_bits != c.max_bits || s.block_mode != c.block_mode ||
            s.max_code_limit != (lzw::lzw_code{1} << c.max_bits))
            fuzz::fail("the header gave max_bits %d, block mode %u", s.max_bits, s.block_mode);
    }
    restored.clear();
    platform::bind_output_to_memory(platform::standard_output, restored,
                                    platform::translation::binary);
    try {
        lzw::decompress_stream();
    } catch (const fuzz::abnormal_end& end) {
        fuzz::fail("decompress_stream of a compressed stream ended through %s",
                   fuzz::end_name(end.kind));
    }
    fuzz::check_engine_state("decompress_stream");
    if (platform::read_byte(platform::standard_input) >= 0)
        fuzz::fail("decompress_stream returned before the end of its input");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start_process();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::start_process();
    const std::span<const std::uint8_t> input{data, size};
    const choice c = read_choice(input);
    build_plain(input);
    compress(c);
    restore(c);
    if (restored != plain) {
        std::size_t at = 0;
        while (at < restored.size() && at < plain.size() && restored[at] == plain[at])
            ++at;
        fuzz::fail(
            "restored %zu bytes for %zu, first difference at %zu (max_bits %d, block mode %u, "
            "hash_size %d, no header %d)",
            restored.size(), plain.size(), at, c.max_bits, c.block_mode,
            static_cast<int>(c.hash_size), c.no_header ? 1 : 0);
    }
    return 0;
}
