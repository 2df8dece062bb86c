// The decoder's loop over whole groups, the fast form of the code-by-code loop of
// decoding_loop.cpp (group_decoding_loop.hpp says when it runs).
#include "group_decoding_loop.hpp"

#include <bit>
#include <cstring>
#include <utility>

#include "code_packing.hpp"
#include "decoding_steps.hpp"

namespace lzwcompress::detail {
namespace {

template <int bits, int index> lzw_code code_in_group(const std::uint8_t* group) {
    constexpr int offset = index * bits;
    std::uint32_t four = four_bytes_at(group + offset / 8);
    // The compiler does not always merge the byte loads of four_bytes_at into one.
    if constexpr (std::endian::native == std::endian::little)
        std::memcpy(&four, group + offset / 8, sizeof four);
    return static_cast<lzw_code>((four >> (offset % 8)) & code_mask(bits));
}

// The codes of whole groups, with the state of the loop in the members of an object that lives
// in registers: every step is inlined, so that its address is never taken. The history has
// room for the strings of a group behind HISTORY_FULL: a group starts only below it, and a
// string longer than a block goes on only below it too.
template <variant v, bool filling, bool widen> struct group_steps {
    decoder_tables<v>& t;
    std::int32_t fill;
    std::uint32_t position;
    lzw_code next_code;
    lzw_code prev_code;
    std::int32_t prev_length;
    // The codes of the group in hand that were restored, once the loop stops in it.
    int taken = CODES_PER_GROUP;

    static constexpr std::int32_t GOING_ON = longest_going_on<v>(widen);

    // Ends the loop before the code at `index`.
    bool stop_at(int index) {
        taken = index;
        return false;
    }

    template <int index> [[gnu::always_inline]] bool step(lzw_code code) {
        unsigned char* const to = t.history + fill;
        std::int32_t length;
        unit first;
        bool go_on = true;
        if (code < next_code) [[likely]] {
            const string_place place = t.places[code];
            const std::uint32_t back = position - place.start;
            // An unknown place's chain is walked by the code-by-code loop: a call from here
            // would cost the loop its registers.
            if (back > static_cast<std::uint32_t>(fill)) [[unlikely]]
                return stop_at(index);
            const unsigned char* const from = to - back;
            length = place.length;
            first = first_unit_of(from, length, widen);
            copy_block(to, from);
            if (length > STRING_SLACK) [[unlikely]] {
                if (fill > HISTORY_FULL) return stop_at(index);
                copy_long_string(to, from, length);
                go_on = length <= GOING_ON;
            }
        } else {
            if (!filling || code != next_code || fill > HISTORY_FULL) return stop_at(index);
            first = first_unit_of(to - prev_length, prev_length, widen);
            copy_string(to, to - prev_length, prev_length);
            length = prev_length + put_unit(to + prev_length, first.byte, widen);
            go_on = length <= GOING_ON;
        }
        if constexpr (filling) {
            t.prefixes[next_code] = static_cast<std::uint16_t>(prev_code);
            t.suffixes[next_code] = first.byte;
            t.places[next_code] = {position - static_cast<std::uint32_t>(prev_length),
                                   static_cast<std::uint16_t>(prev_length + first.length)};
            ++next_code;
        }
        t.places[code] = {position, static_cast<std::uint16_t>(length)};
        prev_code = code;
        prev_length = length;
        position += static_cast<std::uint32_t>(length);
        fill += length;
        return go_on || stop_at(index + 1);
    }

    template <int bits, int... i>
    [[gnu::always_inline]] bool group(const std::uint8_t* codes, std::integer_sequence<int, i...>) {
        return (step<i>(code_in_group<bits, i>(codes)) && ...);
    }
};

template <variant v, int bits, bool filling, bool widen>
void restore_groups_of(decoder_tables<v>& t, group_run& r) {
    const std::uint8_t* group = r.input;
    // A group is read where it lies as long as the input holds as many bytes behind it as a
    // group buffer has spare, which its last code's four-byte load may touch. The bounds are
    // taken into locals: the stores of restored bytes could alias the record.
    constexpr std::ptrdiff_t NEEDED = bits + GROUP_SPARE_BYTES;
    if (r.input_end - group < NEEDED) return;
    const std::uint8_t* const last_group = r.input_end - NEEDED;
    group_steps<v, filling, widen> g{t,           r.fill,      r.position,
                                     r.next_code, r.prev_code, r.prev_length};
    for (; group <= last_group && g.fill <= HISTORY_FULL; group += bits) {
        if (filling && g.next_code > r.entry_bound - CODES_PER_GROUP) break;
        if (!g.template group<bits>(group, std::make_integer_sequence<int, CODES_PER_GROUP>{})) {
            group += bits;
            break;
        }
    }
    r.input = group;
    r.fill = g.fill;
    r.position = g.position;
    r.next_code = g.next_code;
    r.prev_code = g.prev_code;
    r.prev_length = g.prev_length;
    r.taken = g.taken;
}

// A form of the loop for each width, with the table filling or full, and with text output or
// not: each pays for itself (docs/performance.md).
template <variant v, int bits>
void restore_groups_of_width(decoder_tables<v>& t, group_run& r, bool filling, bool widen) {
    if (filling)
        widen ? restore_groups_of<v, bits, true, true>(t, r)
              : restore_groups_of<v, bits, true, false>(t, r);
    else
        widen ? restore_groups_of<v, bits, false, true>(t, r)
              : restore_groups_of<v, bits, false, false>(t, r);
}

template <variant v, int... widths>
void restore_groups_by_width(decoder_tables<v>& t, group_run& r, int bits, bool filling, bool widen,
                             std::integer_sequence<int, widths...>) {
    ((bits == MIN_CODE_BITS + widths
          ? restore_groups_of_width<v, MIN_CODE_BITS + widths>(t, r, filling, widen)
          : void()),
     ...);
}

} // namespace

template <variant v>
void restore_whole_groups(decoder_tables<v>& t, group_run& r, int bits, bool filling, bool widen) {
    restore_groups_by_width<v>(
        t, r, bits, filling, widen,
        std::make_integer_sequence<int, capacities<v>::BITS - MIN_CODE_BITS + 1>{});
}

template void restore_whole_groups<variant::codes_16>(decoder_tables<variant::codes_16>&,
                                                      group_run&, int, bool, bool);
template void restore_whole_groups<variant::codes_12>(decoder_tables<variant::codes_12>&,
                                                      group_run&, int, bool, bool);

} // namespace lzwcompress::detail
