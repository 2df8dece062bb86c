// A second decoder, written independently of src/lzw from the stream format alone, for the
// differential check of decoder_fuzz. Each stream starts with a string table of zeros beyond
// the single bytes, as a new decoder's, whatever streams came before: a damaged stream's codes
// that reach entries it never made find zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace fuzz::reference {

struct settings {
    int max_bits = 16;
    bool block_mode = true;
    // Bytes in front of the codes, counted in the offset of a damaged code.
    std::size_t header_bytes = 3;
};

struct outcome {
    bool corrupt = false;         // ended at a string longer than the decoder's stack
    std::uint64_t corrupt_at = 0; // then the offset of the first byte of that code
    bool stopped = false;         // stopped once the output reached the budget
};

// Restores the code stream (header already taken off) into out, until it ends or out holds at
// least budget bytes.
outcome decode(std::span<const std::uint8_t> codes, const settings& s,
               std::vector<std::uint8_t>& out, std::size_t budget);

} // namespace fuzz::reference
