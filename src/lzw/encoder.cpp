// The encoder's streaming interface: pieces of input in, pieces of the stream out.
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
#include "compressor.hpp"
#include "hash_table.hpp"
#include "internal_access.hpp"
#include "settings_check.hpp"

namespace lzwcompress {
namespace {

using detail::encoder_stage;
using detail::encoder_state;

// The most input one run of the loops takes for an output of `room` bytes: every byte can end a
// string and send a code of up to two bytes, and each table generation closes up to nine groups
// early, 16 bytes each, at most one generation in each 5000 bytes; a group is moved with 16
// bytes whatever its length.
constexpr std::size_t run_input_for(std::size_t room) {
    return (room - 512) / 3;
}
// A caller's output with this much room takes the loops' codes directly.
constexpr std::size_t DIRECT_OUTPUT_BYTES = 4096;

template <variant v> detail::table_block obtain_tables(detail::encoder_tables& t) {
    using caps = detail::capacities<v>;
    detail::table_layout layout;
    // The hash table's slots share the index's, behind its bits.
    const auto index_memory = layout.add<std::uint8_t>(std::max<std::size_t>(
        detail::INDEX_MEMORY_BYTES<v>,
        detail::BITMAP_BYTES<v> + caps::HASH_CAPACITY * sizeof(detail::hash_entry)));
    const auto suffixes = layout.add<unsigned char>(caps::MAX_CODE_LIMIT);
    const auto spare_keys = layout.add<std::int32_t>(caps::HASH_CAPACITY);
    const auto spare_codes = layout.add<std::uint16_t>(caps::HASH_CAPACITY);
    const auto output = layout.add<std::uint8_t>(detail::OUTPUT_BYTES + detail::MAX_GROUP_BYTES);
    detail::table_block block = detail::obtain_zeroed(layout.size());
    if (!block) return block;
    t.index = detail::at_offset<std::uint8_t>(block, index_memory);
    t.entries =
        detail::at_offset<detail::hash_entry>(block, index_memory + detail::BITMAP_BYTES<v>);
    t.suffixes = detail::at_offset<unsigned char>(block, suffixes);
    t.spare_keys = detail::at_offset<std::int32_t>(block, spare_keys);
    t.spare_codes = detail::at_offset<std::uint16_t>(block, spare_codes);
    t.output = detail::at_offset<std::uint8_t>(block, output);
    return block;
}

bool have_tables(encoder_state& s, variant v) {
    if (s.memory && s.tables_for == v) return true;
    s.memory.reset();
    s.memory = v == variant::codes_16 ? obtain_tables<variant::codes_16>(s.tables)
                                      : obtain_tables<variant::codes_12>(s.tables);
    s.tables_for = v;
    return s.memory != nullptr;
}

void configure(encoder_state& s, const encoder_settings& c, bool use_index) {
    s.build = c.variant;
    s.max_bits = c.max_bits;
    s.max_code_limit = detail::lzw_code{1} << c.max_bits;
    s.hash_capacity = hash_capacity(c.variant);
    detail::use_hash_size(s,
                          c.hash_size != 0 ? c.hash_size : hash_size_for(c.variant, c.size_hint));
    s.block_mode = c.block_mode;
    s.header = c.header;
    s.newline_extra = c.text_input ? 1 : 0;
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
    s.prefix = detail::compress_region(s, r, s.prefix);
    if (direct) {
        done.given = s.output_fill;
        s.output_fill = 0;
        s.output = s.tables.output;
    }
    return done;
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
    s.failure = detail::encoder_settings_valid(c) ? status::ok : status::invalid_settings;
    if (s.failure == status::ok && !have_tables(s, c.variant)) s.failure = status::out_of_memory;
    if (s.failure != status::ok) return s.failure;
    s.output = s.tables.output;
    configure(s, c, use_index);
    detail::start_codes(s);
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
