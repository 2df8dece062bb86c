// The encoder's string table from one reset to the next: a stream's start, the ratio checks
// that end a generation, and the hand-over from the string index to the hash table within one.
#pragma once

#include <cstdint>

#include "encoder_state.hpp"

namespace lzwcompress::detail {

// The start values of a stream, its first table generation included; the settings and the
// hash size are in place.
template <variant v> void start_codes(encoder_state& s);
// Watches the ratio once the table is full, and resets the table when it has stopped rising.
template <variant v> void check_ratio(encoder_state& s);
// From here on the slots of the hash table decide: the strings of the index move there.
template <variant v> void leave_index(encoder_state& s);
// Whether a string whose first hash slot is slot 0 may be entered in the index, which it then
// holds: not the key 0 once another string holds the slot.
bool claim_slot0(encoder_state& s, std::int32_t key);

} // namespace lzwcompress::detail
