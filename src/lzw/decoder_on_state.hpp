// The decoder's public calls on a state of the caller's, for the parts of the library that drive
// a decoder's state of their own.
#pragma once

#include <cstdint>
#include <span>

#include "decoder_state.hpp"

namespace lzwcompress::detail {

// decoder::start, decoder::decompress and decoder::decompress_lent.
status start_decoder(decoder_state& s, const decoder_settings& c);
progress decompress_state(decoder_state& s, std::span<const std::uint8_t> in,
                          std::span<std::uint8_t> out, bool input_ends);
lent_progress decompress_state_lent(decoder_state& s, std::span<const std::uint8_t> in,
                                    bool input_ends);

} // namespace lzwcompress::detail
