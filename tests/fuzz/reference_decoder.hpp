// A second decoder, written independently of src/lzw from the stream format alone, for the
// differential check of decoder_fuzz. It keeps a string table of its own that sees exactly the
// streams the engine sees, so that even the stale entries a damaged stream runs into agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace fuzz::reference {

struct settings {
    int max_bits = 16;
    std::int32_t max_code_limit = 1 << 16;
    bool block_mode = true;
    // A string longer than this ends the stream as corrupt.
    std::int32_t stack_capacity = 0;
};

struct outcome {
    bool corrupt = false;        // ended at a string longer than the stack
    bool output_complete = true; // false once the output passed the budget
    std::int32_t next_code = 0;
    int code_bits = 0;
};

// Restores the code stream (header already taken off) into out, keeping at most budget bytes.
outcome decode(std::span<const std::uint8_t> codes, const settings& s,
               std::vector<std::uint8_t>& out, std::size_t budget);

// The table after the last stream, for codes 0 .. 2^BITS - 1.
std::uint16_t prefix_of(std::int32_t code);
std::uint8_t suffix_of(std::int32_t code);

} // namespace fuzz::reference
