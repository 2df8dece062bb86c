// The decoder's loop over the codes of a stream (decoding_loop.cpp): codes taken from the input,
// strings restored into the history. Its fast form for whole groups is group_decoding_loop.cpp;
// the streaming interface around them is decoder.cpp.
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
    corrupt,      // a chain of prefixes longer than any well-formed string
    paused        // as the stretch restoring asked: decoder_state::paused_for says why
};

// The calls of a variant (decoder_calls).
template <variant v> void start_restoring(decoder_state& s);
template <variant v> restore_stop restore_codes(decoder_state& s, input_piece& in);
template <variant v> void slide_history(decoder_state& s);

template <variant v> constexpr decoder_calls calls_of() {
    return {start_restoring<v>, restore_codes<v>, slide_history<v>};
}

// Whether the history must slide before the next string.
inline bool history_is_full(const decoder_state& s) {
    return s.fill > HISTORY_FULL;
}

} // namespace lzwcompress::detail
