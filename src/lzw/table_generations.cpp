#include "table_generations.hpp"

#include <limits>

#include "code_writer.hpp"
#include "hash_table.hpp"
#include "stream_format.hpp"

namespace lzwcompress::detail {
namespace {

// At the start of a stream and at every table reset.
template <variant v> void start_generation(encoder_state& s) {
    s.indexed = s.use_index;
    s.indexed_count = 0;
    s.slot0_taken = false;
    if (!s.indexed) {
        start_hash_table<v>(s);
        return;
    }
    s.index_shape = shape_for(s.max_bits);
    clear_index(tables_of<v>(s).index, s.index_shape);
}

} // namespace

template <variant v> void start_codes(encoder_state& s) {
    s.bytes_written = COUNTED_HEADER_BYTES;
    s.bytes_in = 1;
    s.best_ratio = 0;
    s.ratio_check_at = RATIO_CHECK_INTERVAL;
    start_writer(s);
    s.next_code = first_table_code(s.block_mode);
    start_generation<v>(s);
}

template <variant v> void check_ratio(encoder_state& s) {
    s.ratio_check_at = s.bytes_in + RATIO_CHECK_INTERVAL;
    byte_count ratio;
    if (s.bytes_in > 8388607) {
        const byte_count shifted = s.bytes_written >> 8;
        ratio = shifted == 0 ? std::numeric_limits<std::int32_t>::max() : s.bytes_in / shifted;
    } else {
        ratio = s.bytes_in * 256 / s.bytes_written;
    }
    if (ratio > s.best_ratio) {
        s.best_ratio = ratio;
        return;
    }
    s.best_ratio = 0;
    start_generation<v>(s);
    s.next_code = FIRST_FREE_CODE;
    s.clear_pending = true;
    write_code(s, CLEAR_CODE);
}

// Entered in code order, the strings of the index take the slots they would have taken had they
// been entered there from the start.
template <variant v> void leave_index(encoder_state& s) {
    encoder_tables<v>& t = tables_of<v>(s);
    const lzw_code first = s.next_code - s.indexed_count;
    for_each_string<v>(t.index, s.index_shape, [&](lzw_code code, lzw_code prefix) {
        t.spare_keys[code - first] = pair_key(s.max_bits, prefix, t.suffixes[code]);
    });
    start_hash_table<v>(s);
    fill_hash_table<v>(s, t.spare_keys, first, s.indexed_count);
    s.indexed = false;
}

// Then the key 0, which always starts at slot 0, can be met later in a probe, where it counts as
// free: from then on slot positions change the stream.
bool claim_slot0(encoder_state& s, std::int32_t key) {
    if (key == 0 && s.slot0_taken) return false;
    s.slot0_taken = true;
    return true;
}

template void start_codes<variant::codes_16>(encoder_state&);
template void start_codes<variant::codes_12>(encoder_state&);
template void check_ratio<variant::codes_16>(encoder_state&);
template void check_ratio<variant::codes_12>(encoder_state&);
template void leave_index<variant::codes_16>(encoder_state&);
template void leave_index<variant::codes_12>(encoder_state&);

} // namespace lzwcompress::detail
