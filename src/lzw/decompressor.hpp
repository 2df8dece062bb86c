// The decoder's work on one stream: codes taken from the input, strings restored into the
// history.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoder_state.hpp"

namespace lzwcompress::detail {

// The caller's piece of input, as far as it has been taken.
struct input_piece {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;
    bool ends; // no input follows the piece
};

enum class restore_stop : std::uint8_t {
    need_input,   // the next group is not all there yet
    end_of_data,  // no whole code is left
    history_full, // what the history holds must be given out before it slides
    corrupt       // a chain of prefixes longer than any well-formed string
};

// The start of a stream's string table and history, once its settings are known.
void start_restoring(decoder_state& s);
// Restores codes from the piece until one of the stops.
restore_stop restore_codes(decoder_state& s, input_piece& in);
// Keeps the last window of the history, which makes room for the longest string; everything
// it holds has been given out.
void slide_history(decoder_state& s);
// Whether the history must slide before the next string.
bool history_is_full(const decoder_state& s);
// The history's bytes.
unsigned char* history_of(const decoder_state& s);

} // namespace lzwcompress::detail
