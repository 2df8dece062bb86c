// The encoder's string index as a part of its state.
#pragma once

#include "encoder_state.hpp"
#include "string_index.hpp"

namespace lzwcompress::detail {

// Frees the slots of the shape and makes it the stream's index.
void start_index(encoder_state& s, const index_shape& shape);
// Writes the hash key of every string in the index, (last byte << max_bits) + prefix, to
// keys[code - first_code].
void keys_in_code_order(const encoder_state& s, std::int32_t* keys, lzw_code first_code);

} // namespace lzwcompress::detail
