// What the fuzz targets share: the variant of the build, the checks that end a run with abort()
// so that libFuzzer records the input, and the ways an input is taken apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <lzwcompress.hpp>

namespace fuzz {

// Each target is built once for each variant (FUZZ_BITS=16 or 12), so that its seeds, its
// dictionary and the tables its objects keep from one input to the next stay those of one
// variant.
inline constexpr int BITS = FUZZ_BITS;
static_assert(BITS == 16 || BITS == 12, "FUZZ_BITS is 16 or 12");
inline constexpr lzwcompress::variant VARIANT =
    BITS == 16 ? lzwcompress::variant::codes_16 : lzwcompress::variant::codes_12;

// Prints the message on the process's standard error and aborts.
[[noreturn, gnu::format(printf, 1, 2)]] void fail(const char* format, ...);

// Aborts with a message naming the first byte where the two differ.
void expect_same(std::span<const std::uint8_t> got, std::span<const std::uint8_t> want,
                 const char* what);

// The input cut at a separator into at most max_segments segments (the separator is dropped).
inline constexpr unsigned char SEGMENT_SEPARATOR[4] = {'#', 'L', 'Z', '#'};
std::size_t split_segments(std::span<const std::uint8_t> data,
                           std::span<const std::uint8_t>* segments, std::size_t max_segments);

// The two option bytes in front of the data of roundtrip_fuzz and chunking_fuzz:
//   byte 0   bits 0-2  max_bits = 9 + value % (BITS - 8)
//            bit 3     block mode
//            bit 4     no header (the restoring side is given the settings instead)
//            bit 5     each repetition of the data is varied by an XOR with its number
//            bit 6     text: line feeds count twice in the ratio (text_input)
//            bit 7     left to the target
//   byte 1   bits 0-2  the hash size: 5003, 9001, 18013, 35023, 50021, 69001 for 0 to 5, capped
//                      at the variant's capacity; 6: chosen from the data's size as a hint; 7:
//                      from a hint of an eighth of it, which the table outgrows
//            bits 3-7  how the data is repeated (repeat_body's size_code)
struct choice {
    lzwcompress::encoder_settings settings;
    bool vary = false;
    bool target_bit = false;
    unsigned hash_code = 0;
    unsigned size_code = 0;
};
choice read_choice(std::span<const std::uint8_t> options);
// The hash size or size hint of the choice for data of this size.
void choose_hash(lzwcompress::encoder_settings& s, unsigned hash_code, std::size_t data_size);
// The settings that restore a stream made with s.
lzwcompress::decoder_settings decoding(const lzwcompress::encoder_settings& s);

// The data of a round trip: body repeated, each repetition XORed with its number times 0x3B
// when vary is set. `size_code` (0..31) gives the size: below 24, 1 + size_code repetitions up
// to 4 KiB, so that most inputs stay small and quick; from 24 up, limit >> (31 - size_code)
// bytes, so that some inputs reach full tables, ratio checks and table resets. Never less than
// the body.
void repeat_body(std::span<const std::uint8_t> body, unsigned size_code, bool vary,
                 std::size_t limit, std::vector<std::uint8_t>& out);

// The bytes a stream of the widest codes `max_bits` needs to fill its table, run its ratio
// checks and reset it, with room to spare: the limit of repeat_body for that width.
std::size_t deep_size(int max_bits);

} // namespace fuzz
