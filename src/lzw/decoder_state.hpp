// Everything a decoder keeps for its streams.
#pragma once

#include <cstdint>

#include "capacities.hpp"
#include "code_packing.hpp"
#include "dos_text.hpp"
#include "lzwcompress.hpp"
#include "stream_format.hpp"
#include "table_memory.hpp"

namespace lzwcompress::detail {

// Where the decoder last restored a code's string and how long it is there, counted in the
// bytes its history holds (with text output a line feed takes two) modulo 2^32; when unknown, a
// start far ahead of the count. Side by side, so that one memory access finds both, in eight
// bytes, which an index reaches without a multiplication. In block mode the place of the clear
// code is unknown from the stream's start on: it is entered only right after a clear code, from
// a string of the old table, and not read as a string again, so a code whose place is known is
// never the clear code.
struct string_place {
    std::uint32_t start;
    std::uint16_t length;
};
static_assert(sizeof(string_place) == 8);

// A place whose start lies this far ahead of the count is never within the history, whatever
// the history holds: a string whose place is unknown gets one.
inline constexpr std::uint32_t FAR_AHEAD = std::uint32_t{1} << 31;

// The decoder restores into a history and copies a string from where it last came out while
// that still lies in the history. Once more than HISTORY_FULL bytes are held and given out,
// the last HISTORY_WINDOW of them are kept. A window wider than the distance a string is mostly
// copied from spares walks along chains, and a long span between slides spares the moves of
// the window.
inline constexpr std::int32_t HISTORY_WINDOW = 256 * 1024;
inline constexpr std::int32_t HISTORY_SPAN = 768 * 1024;
inline constexpr std::int32_t HISTORY_FULL = HISTORY_WINDOW + HISTORY_SPAN;

// The decoder's tables of a variant (table_memory.hpp), so that one pointer reaches them all: each
// code's place, prefix and suffix, the stack on which a chain of prefixes is walked, and the
// history. Behind HISTORY_FULL the history has room for the longest string a chain can give
// with each of its bytes widened to two, and for the strings of a group that the loop over whole
// groups may put behind it.
template <variant v> struct decoder_tables {
    using caps = capacities<v>;
    static constexpr std::int32_t HISTORY_BYTES = HISTORY_FULL +
                                                  WIDENED_LINE_FEED_BYTES * caps::STACK_CAPACITY +
                                                  (CODES_PER_GROUP + 1) * STRING_SLACK;
    alignas(CACHE_LINE) string_place places[caps::MAX_CODE_LIMIT];
    alignas(CACHE_LINE) std::uint16_t prefixes[caps::MAX_CODE_LIMIT];
    alignas(CACHE_LINE) unsigned char suffixes[caps::MAX_CODE_LIMIT];
    alignas(CACHE_LINE) unsigned char stack[caps::STACK_CAPACITY + STRING_SLACK];
    alignas(CACHE_LINE) unsigned char history[HISTORY_BYTES];
};

// A string as it came out, and its first byte. Exact when it is its code's string in the table
// and every code on its chain belongs to the current table generation: then the chain cannot
// change before the code itself is entered anew, and the bytes can stand for the code until
// then. A length below 0 says that the chain of prefixes was longer than any well-formed string.
struct restored_string {
    std::uint32_t start;
    std::int32_t length;
    unsigned char first;
    bool exact;
};

enum class decoder_stage : std::uint8_t { header, first_code, codes, ended, failed };

// Why a decoder restoring a stretch of a stream alone paused (see stretch_restoring.hpp); it
// goes on once the reason is cleared.
enum class pause_reason : std::uint8_t {
    none,
    // The next code reaches entries of an earlier table generation, or the code before its
    // clear code, which the decoder does not hold.
    reaches_back,
    // A clear code was restored, and the reader stands at the group boundary after it.
    after_clear_code
};

struct decoder_state;
struct input_piece;
enum class restore_stop : std::uint8_t;
// What a stream's decoding loops do, in the variant that the stream's start chose
// (decoding_loop.hpp).
struct decoder_calls {
    // The start of the string table and the history, once the stream's settings are known.
    void (*start)(decoder_state&);
    // Restores codes from the piece until one of the stops.
    restore_stop (*restore)(decoder_state&, input_piece&);
    // Keeps the last window of the history, once everything it holds has been given out.
    void (*slide)(decoder_state&);
};

struct decoder_state {
    // The tables of the variant they were last obtained for (decoder_tables), the calls of the
    // stream's variant, which its start chooses, and the history in the tables, from which the
    // restored bytes are given.
    table_block memory;
    variant tables_for = variant::codes_16;
    decoder_calls calls = {};
    unsigned char* history = nullptr;
    // One past the highest code that has an entry in the tables: what the streams since they
    // were obtained or last cleared have made, up to the code restored last.
    lzw_code entries_end = 0;

    // The stream's settings, from its header or from the caller.
    bool header = true;
    int max_bits = MAX_CODE_BITS;
    lzw_code max_code_limit = lzw_code{1} << MAX_CODE_BITS;
    bool block_mode = true;
    // Line feeds are widened to carriage return and line feed as they are restored: the history
    // holds the bytes as they are given out.
    bool widen = false;
    std::uint8_t header_bytes[HEADER_BYTES] = {};
    std::size_t header_have = 0;

    // The code reader: the width schedule and the group in hand, which lies in the caller's
    // input while a call lasts and in read_buffer between calls.
    int code_bits = MIN_CODE_BITS;
    lzw_code code_limit = 0;
    lzw_code next_code = 0;
    bool clear_pending = false;
    group_buffer read_buffer = {};
    const std::uint8_t* group = nullptr;
    std::int32_t read_offset = 0;
    std::int32_t read_limit = 0;
    std::int32_t gathered = 0; // bytes of a group that came in an earlier piece
    // The restoring stopped right after a clear code, whose next code is restored whatever it
    // is.
    bool after_clear = false;
    // Stream offsets: of the input taken in earlier calls, and of the group in hand.
    std::uint64_t taken_before = 0;
    std::uint64_t group_start = 0;

    // The history: bytes [0, fill) are held, of which [0, sent) have been given out, and byte
    // fill is number `position` of the bytes it has held, counted modulo 2^32.
    std::int32_t fill = 0;
    std::int32_t sent = 0;
    std::uint32_t position = 0;
    // Which quarter of the 32-bit count the places were last checked in.
    std::uint32_t checked_quarter = 0;

    // The code restored last and its string.
    lzw_code prev_code = 0;
    restored_string prev = {};

    // Restoring a stretch of a stream alone: the loop pauses before a code that reaches back
    // while watch_generation is set, and after the first clear code in a group that begins at
    // pause_after_clear_from or later. generations_reach is the most entries that a table
    // generation restored since the start reached before its clear code.
    bool watch_generation = false;
    std::uint64_t pause_after_clear_from = ~std::uint64_t{0};
    lzw_code generations_reach = 0;
    pause_reason paused_for = pause_reason::none;

    decoder_stage stage = decoder_stage::failed;
    status failure = status::invalid_settings;
    std::uint64_t corrupt_at = 0;
};

template <variant v> decoder_tables<v>& tables_of(const decoder_state& s) {
    return s.memory.as<decoder_tables<v>>();
}

} // namespace lzwcompress::detail
