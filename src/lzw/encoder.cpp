// The encoder's streaming interface: pieces of input in, pieces of the stream out. It starts
// each stream, choosing the loops of the stream's variant there, and moves the input and the
// output between the caller and the encoding loops (encoding_loop.cpp), which do the work.
//
//   caller's input --> [region of a piece] --> encoding loops --> output buffer --> caller's out
//                      [its last byte, staged]
//
// The loops look one byte past the region they are given, so a piece is taken in place up to
// its last byte, which is moved into the object first. Each run of the loops starts with the
// output buffer empty and takes no more input than the buffer can take the codes of.
#include <algorithm>
#include <cstring>
#include <new>

#include "code_writer.hpp"
#include "encoding_loop.hpp"
#include "hash_table.hpp"
#include "internal_access.hpp"
#include "output_bound.hpp"
#include "settings_check.hpp"
#include "table_generations.hpp"

namespace lzwcompress {
namespace {

using detail::encoder_stage;
using detail::encoder_state;

// The most input one run of the loops takes for an output of `room` bytes: a group is moved
// with MAX_GROUP_BYTES whatever its length, which may reach past the room's last code.
constexpr std::size_t run_input_for(std::size_t room) {
    return detail::input_for_room(room, detail::MAX_GROUP_BYTES);
}
// A caller's output with this much room takes the loops' codes directly.
constexpr std::size_t DIRECT_OUTPUT_BYTES = 4096;

void configure(encoder_state& s, const encoder_settings& c, bool use_index) {
    s.max_bits = c.max_bits;
    s.max_code_limit = detail::lzw_code{1} << c.max_bits;
    detail::use_hash_size(s,
                          c.hash_size != 0 ? c.hash_size : hash_size_for(c.variant, c.size_hint));
    s.block_mode = c.block_mode;
    s.header = c.header;
    s.newline_extra = c.text_input ? detail::WIDENED_LINE_FEED_BYTES - 1 : 0;
    s.use_index = use_index;
}

void put_header(encoder_state& s) {
    std::uint8_t* const at = s.output + s.output_fill;
    at[0] = detail::HEADER_MAGIC[0];
    at[1] = detail::HEADER_MAGIC[1];
    at[2] = static_cast<std::uint8_t>(s.max_bits | (s.block_mode ? detail::BLOCK_MODE_FLAG : 0));
    s.output_fill += detail::HEADER_BYTES;
}

std::size_t drain(encoder_state& s, std::span<std::uint8_t> out) {
    const std::size_t count = std::min(out.size(), s.output_fill - s.output_sent);
    if (count > 0) std::memcpy(out.data(), s.output + s.output_sent, count);
    s.output_sent += count;
    if (s.output_sent == s.output_fill) s.output_sent = s.output_fill = 0;
    return count;
}

// Codes the input given from where it has been taken to, into the room of the caller's output
// when it has enough; the output buffer is empty. The bytes taken, and given into the room.
struct run_result {
    std::size_t taken;
    std::size_t given;
};
run_result take_input(encoder_state& s, std::span<const std::uint8_t> rest,
                      std::span<std::uint8_t> room) {
    const bool direct = room.size() >= DIRECT_OUTPUT_BYTES;
    if (direct) s.output = room.data();
    const std::size_t most = run_input_for(direct ? room.size() : detail::OUTPUT_BYTES);
    detail::input_region r;
    run_result done{0, 0};
    if (rest.size() == 1) {
        s.staged[0] = rest[0];
        r = {s.staged, s.staged, s.staged + 1};
        done.taken = 1;
    } else {
        done.taken = std::min(rest.size() - 1, most);
        r = {rest.data(), rest.data(), rest.data() + done.taken};
    }
    s.prefix = s.code_region(s, r, s.prefix);
    if (direct) {
        done.given = s.output_fill;
        s.output_fill = 0;
        s.output = s.output_buffer;
    }
    return done;
}

// Obtains the variant's tables unless the encoder holds them, and chooses its loops.
template <variant v>
status start_variant(encoder_state& s, const encoder_settings& c, bool use_index) {
    if (!s.memory || s.tables_for != v) {
        s.tables_for = v;
        if (!s.memory.obtain<detail::encoder_tables<v>>()) return status::out_of_memory;
    }
    s.output = s.output_buffer = detail::tables_of<v>(s).output;
    s.code_region = detail::compress_region<v>;
    configure(s, c, use_index);
    detail::start_codes<v>(s);
    return status::ok;
}

status start_stream(std::unique_ptr<encoder_state>& state, const encoder_settings& c,
                    bool use_index) {
    if (!state) {
        state.reset(new (std::nothrow) encoder_state);
        if (!state) return status::out_of_memory;
    }
    encoder_state& s = *state;
    s.stage = encoder_stage::failed;
    s.output_fill = s.output_sent = 0;
    s.bytes_in = s.bytes_written = 0;
    if (!detail::encoder_settings_valid(c))
        s.failure = status::invalid_settings;
    else
        s.failure = c.variant == variant::codes_16
                        ? start_variant<variant::codes_16>(s, c, use_index)
                        : start_variant<variant::codes_12>(s, c, use_index);
    if (s.failure != status::ok) return s.failure;
    s.stage = encoder_stage::header;
    return status::ok;
}

} // namespace

status detail::internal_access::start_hash_table_only(encoder& e,
                                                      const encoder_settings& s) noexcept {
    return start_stream(e.state_, s, false);
}

encoder::encoder() noexcept = default;
encoder::~encoder() = default;
encoder::encoder(encoder&&) noexcept = default;
encoder& encoder::operator=(encoder&&) noexcept = default;

status encoder::start(const encoder_settings& c) noexcept {
    return start_stream(state_, c, true);
}

progress encoder::compress(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                           bool input_ends) noexcept {
    progress p;
    if (!state_) return {status::invalid_settings, 0, 0};
    encoder_state& s = *state_;
    for (;;) {
        p.given += drain(s, out.subspan(p.given));
        if (s.output_fill != 0) {
            p.status = status::need_output;
            return p;
        }
        const std::span<const std::uint8_t> rest = in.subspan(p.taken);
        switch (s.stage) {
        case encoder_stage::failed: p.status = s.failure; return p;
        case encoder_stage::header:
            if (s.header) put_header(s);
            s.stage = encoder_stage::first_byte;
            break;
        case encoder_stage::first_byte:
            if (rest.empty()) {
                if (!input_ends) {
                    p.status = status::need_input;
                    return p;
                }
                // No input: the stream is the header alone.
                s.stage = encoder_stage::ended;
                break;
            }
            s.prefix = rest[0];
            ++p.taken;
            s.stage = encoder_stage::codes;
            break;
        case encoder_stage::codes:
            if (!rest.empty()) {
                const run_result done = take_input(s, rest, out.subspan(p.given));
                p.taken += done.taken;
                p.given += done.given;
                break;
            }
            if (!input_ends) {
                p.status = status::need_input;
                return p;
            }
            detail::write_code(s, s.prefix);
            detail::end_codes(s);
            s.stage = encoder_stage::ended;
            break;
        case encoder_stage::ended: p.status = status::ok; return p;
        }
    }
}

std::uint64_t encoder::counted_in() const noexcept {
    return state_ ? static_cast<std::uint64_t>(state_->bytes_in) : 0;
}

std::uint64_t encoder::counted_out() const noexcept {
    return state_ ? static_cast<std::uint64_t>(state_->bytes_written) : 0;
}

} // namespace lzwcompress
