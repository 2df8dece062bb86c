// The decoder's streaming interface: pieces of the stream in, pieces of restored bytes out. It
// starts each stream, choosing the decoding loop of the stream's variant there, reads the header,
// and moves the input and the restored bytes between the caller and the decoding loop
// (decoding_loop.cpp), which does the work.
//
//   caller's input --> [header] --> decoding loop --> history --> caller's out
//
// The loop restores into the history and stops once it holds more than HISTORY_FULL bytes;
// when all of them have been given out, the history slides back to its last window and the
// loop goes on. The bytes are given by a copy into the caller's output, or lent where they lie.
#include <algorithm>
#include <cstring>
#include <new>

#include "decoder_on_state.hpp"
#include "decoding_loop.hpp"
#include "settings_check.hpp"
#include "stream_format.hpp"

namespace lzwcompress {
namespace {

using detail::decoder_stage;
using detail::decoder_state;

// Obtains the variant's tables unless the decoder holds them, and chooses its calls.
template <variant v> status start_variant(decoder_state& s) {
    if (!s.memory || s.tables_for != v) {
        s.tables_for = v;
        s.entries_end = 0;
        if (!s.memory.obtain<detail::decoder_tables<v>>()) return status::out_of_memory;
    }
    s.calls = detail::calls_of<v>();
    s.history = detail::tables_of<v>(s).history;
    return status::ok;
}

void use_widths(decoder_state& s, int max_bits, bool block_mode) {
    s.max_bits = max_bits;
    s.max_code_limit = detail::lzw_code{1} << max_bits;
    s.block_mode = block_mode;
}

void begin_codes(decoder_state& s) {
    s.calls.start(s);
    s.stage = decoder_stage::first_code;
}

std::size_t drain(decoder_state& s, std::span<std::uint8_t> out) {
    const std::size_t count = std::min(out.size(), static_cast<std::size_t>(s.fill - s.sent));
    if (count > 0) std::memcpy(out.data(), s.history + s.sent, count);
    s.sent += static_cast<std::int32_t>(count);
    return count;
}

std::span<const std::uint8_t> lend(decoder_state& s) {
    const std::span<const std::uint8_t> lent{s.history + s.sent,
                                             static_cast<std::size_t>(s.fill - s.sent)};
    s.sent = s.fill;
    return lent;
}

// Takes header bytes from the front of the input; returns how many.
std::size_t take_header(decoder_state& s, std::span<const std::uint8_t> rest, bool input_ends) {
    const std::size_t count = std::min(rest.size(), detail::HEADER_BYTES - s.header_have);
    // An empty piece may have no memory behind it, which memcpy must not be given.
    if (count > 0) std::memcpy(s.header_bytes + s.header_have, rest.data(), count);
    s.header_have += count;
    const bool ended = input_ends && count == rest.size();
    const header_info h = read_header(s.tables_for, {s.header_bytes, s.header_have}, ended);
    if (h.status == status::need_input) return count;
    if (h.status != status::not_compressed) use_widths(s, h.max_bits, h.block_mode);
    if (h.status != status::ok) {
        s.failure = h.status;
        s.stage = decoder_stage::failed;
        return count;
    }
    begin_codes(s);
    return count;
}

void restore(decoder_state& s, std::span<const std::uint8_t> in, progress& p, bool input_ends) {
    if (detail::history_is_full(s)) s.calls.slide(s);
    detail::input_piece piece{in.data(), in.size(), p.taken, input_ends};
    const detail::restore_stop stop = s.calls.restore(s, piece);
    p.taken = piece.position;
    switch (stop) {
    case detail::restore_stop::need_input: p.status = status::need_input; break;
    case detail::restore_stop::history_full: break;
    case detail::restore_stop::end_of_data: s.stage = decoder_stage::ended; break;
    case detail::restore_stop::corrupt:
        s.failure = status::corrupt_input;
        s.stage = decoder_stage::failed;
        break;
    case detail::restore_stop::paused: break;
    }
}

// Takes the stream on by one step: the header, or one run of the restoring loop.
void advance(decoder_state& s, std::span<const std::uint8_t> in, progress& p, bool input_ends) {
    if (s.paused_for != detail::pause_reason::none) return;
    switch (s.stage) {
    case decoder_stage::header:
        if (p.taken == in.size() && !input_ends) {
            p.status = status::need_input;
            return;
        }
        p.taken += take_header(s, in.subspan(p.taken), input_ends);
        return;
    case decoder_stage::first_code:
    case decoder_stage::codes: restore(s, in, p, input_ends); return;
    case decoder_stage::ended: p.status = status::ok; return;
    case decoder_stage::failed: p.status = s.failure; return;
    }
}

// Or paused, until the stretch restoring lets it go on.
bool stream_over(const decoder_state& s) {
    return s.stage == decoder_stage::ended || s.stage == decoder_stage::failed ||
           s.paused_for != detail::pause_reason::none;
}

progress decompress_from(decoder_state& s, std::span<const std::uint8_t> in,
                         std::span<std::uint8_t> out, bool input_ends) {
    progress p;
    for (;;) {
        p.given += drain(s, out.subspan(p.given));
        if (s.sent < s.fill) {
            p.status = status::need_output;
            return p;
        }
        if (p.status == status::need_input) return p;
        if (stream_over(s)) {
            advance(s, in, p, input_ends);
            return p;
        }
        advance(s, in, p, input_ends);
    }
}

// Runs the stream on until it has restored bytes, needs input, or is over; then lends what it
// restored.
lent_progress decompress_lent_from(decoder_state& s, std::span<const std::uint8_t> in,
                                   bool input_ends) {
    progress p;
    while (s.sent == s.fill && p.status != status::need_input && !stream_over(s))
        advance(s, in, p, input_ends);
    lent_progress l;
    if (s.sent < s.fill) l.lent = lend(s);
    if (stream_over(s))
        advance(s, in, p, input_ends);
    else if (p.status != status::need_input)
        p.status = status::need_output;
    l.status = p.status;
    l.taken = p.taken;
    return l;
}

} // namespace

namespace detail {

status start_decoder(decoder_state& s, const decoder_settings& c) {
    s.stage = decoder_stage::failed;
    s.header_have = 0;
    s.taken_before = 0;
    s.corrupt_at = 0;
    s.fill = s.sent = 0;
    s.max_bits = 0;
    s.block_mode = false;
    if (!detail::decoder_settings_valid(c))
        s.failure = status::invalid_settings;
    else
        s.failure = c.variant == variant::codes_16 ? start_variant<variant::codes_16>(s)
                                                   : start_variant<variant::codes_12>(s);
    if (s.failure != status::ok) return s.failure;
    s.header = c.header;
    s.widen = c.text_output;
    s.watch_generation = false;
    s.pause_after_clear_from = ~std::uint64_t{0};
    s.generations_reach = 0;
    s.paused_for = pause_reason::none;
    if (s.header) {
        // The header brings the widths; until it is read, those of the settings, which may be
        // anything, are only told.
        s.max_bits = c.max_bits;
        s.block_mode = c.block_mode;
        s.stage = decoder_stage::header;
    } else {
        use_widths(s, c.max_bits, c.block_mode);
        begin_codes(s);
    }
    return status::ok;
}

progress decompress_state(decoder_state& s, std::span<const std::uint8_t> in,
                          std::span<std::uint8_t> out, bool input_ends) {
    const progress p = decompress_from(s, in, out, input_ends);
    s.taken_before += p.taken;
    return p;
}

lent_progress decompress_state_lent(decoder_state& s, std::span<const std::uint8_t> in,
                                    bool input_ends) {
    const lent_progress p = decompress_lent_from(s, in, input_ends);
    s.taken_before += p.taken;
    return p;
}

} // namespace detail

decoder::decoder() noexcept = default;
decoder::~decoder() = default;
decoder::decoder(decoder&&) noexcept = default;
decoder& decoder::operator=(decoder&&) noexcept = default;

status decoder::start(const decoder_settings& c) noexcept {
    if (!state_) {
        state_.reset(new (std::nothrow) decoder_state);
        if (!state_) return status::out_of_memory;
    }
    return detail::start_decoder(*state_, c);
}

progress decoder::decompress(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                             bool input_ends) noexcept {
    if (!state_) return {status::invalid_settings, 0, 0};
    return detail::decompress_state(*state_, in, out, input_ends);
}

lent_progress decoder::decompress_lent(std::span<const std::uint8_t> in, bool input_ends) noexcept {
    if (!state_) return {status::invalid_settings, 0, {}};
    return detail::decompress_state_lent(*state_, in, input_ends);
}

int decoder::max_bits() const noexcept {
    return state_ ? state_->max_bits : 0;
}

bool decoder::block_mode() const noexcept {
    return state_ && state_->block_mode;
}

std::uint64_t decoder::corrupt_offset() const noexcept {
    return state_ ? state_->corrupt_at : 0;
}

header_info read_header(variant v, std::span<const std::uint8_t> first, bool input_ends) noexcept {
    using detail::HEADER_MAGIC;
    header_info h;
    if ((!first.empty() && first[0] != HEADER_MAGIC[0]) ||
        (first.size() > 1 && first[1] != HEADER_MAGIC[1])) {
        h.status = status::not_compressed;
        return h;
    }
    if (first.size() < detail::HEADER_BYTES && !input_ends) return h;
    if (first.size() < 2) {
        h.status = status::not_compressed;
        return h;
    }
    // The end of the input in place of the flags byte reads as all bits set.
    const std::uint8_t flags = first.size() > 2 ? first[2] : 0xFF;
    h.max_bits = flags & detail::BITS_FIELD_MASK;
    h.block_mode = (flags & detail::BLOCK_MODE_FLAG) != 0;
    h.status = h.max_bits > widest_codes(v) ? status::too_wide : status::ok;
    return h;
}

} // namespace lzwcompress
