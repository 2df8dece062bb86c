#include "stretch_restoring.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "decoder_on_state.hpp"

namespace lzwcompress::detail {
namespace {

template <variant v> constexpr lzw_code TABLE_SIZE = capacities<v>::MAX_CODE_LIMIT;

lzw_code table_size(variant v) {
    return v == variant::codes_16 ? TABLE_SIZE<variant::codes_16> : TABLE_SIZE<variant::codes_12>;
}

void copy_entries(std::uint16_t* to_prefixes, std::uint8_t* to_suffixes,
                  const std::uint16_t* prefixes, const std::uint8_t* suffixes, lzw_code from,
                  lzw_code to) {
    if (from >= to) return;
    const auto count = static_cast<std::size_t>(to - from);
    std::memcpy(to_prefixes + from, prefixes + from, count * sizeof *prefixes);
    std::memcpy(to_suffixes + from, suffixes + from, count);
}

// The decoder's entries [from, table size), and 256 unless made_256: those below
// `earlier.reach` as it holds them, the rest as a new decoder holds them.
template <variant v>
void adopt_entries(decoder_tables<v>& t, const earlier_tables& earlier, lzw_code from,
                   bool made_256) {
    const lzw_code held = std::max(from, std::min(earlier.reach, TABLE_SIZE<v>));
    copy_entries(t.prefixes, t.suffixes, earlier.prefixes.get(), earlier.suffixes.get(), from,
                 held);
    std::fill(t.prefixes + held, t.prefixes + TABLE_SIZE<v>, std::uint16_t{0});
    std::fill(t.suffixes + held, t.suffixes + TABLE_SIZE<v>, std::uint8_t{0});
    if (made_256 || from == CLEAR_CODE) return;
    const bool held_256 = earlier.reach > CLEAR_CODE;
    t.prefixes[CLEAR_CODE] = held_256 ? earlier.prefixes[CLEAR_CODE] : 0;
    t.suffixes[CLEAR_CODE] = held_256 ? earlier.suffixes[CLEAR_CODE] : 0;
}

template <variant v>
void export_from(const decoder_tables<v>& t, earlier_tables& to, lzw_code reach) {
    copy_entries(to.prefixes.get(), to.suffixes.get(), t.prefixes, t.suffixes, CLEAR_CODE, reach);
}

} // namespace

bool earlier_tables::start(variant v) {
    if (!prefixes || of != v) {
        const auto size = static_cast<std::size_t>(table_size(v));
        prefixes.reset(new (std::nothrow) std::uint16_t[size]);
        suffixes.reset(new (std::nothrow) std::uint8_t[size]);
        of = v;
        if (!prefixes || !suffixes) {
            prefixes.reset();
            suffixes.reset();
            return false;
        }
    }
    reach = CLEAR_CODE;
    last_code = 0;
    last_first = 0;
    return true;
}

void earlier_tables::take_on(earlier_tables& later) {
    if (later.reach >= reach) {
        // Every entry held here lies under the later ones.
        prefixes.swap(later.prefixes);
        suffixes.swap(later.suffixes);
    } else {
        copy_entries(prefixes.get(), suffixes.get(), later.prefixes.get(), later.suffixes.get(),
                     CLEAR_CODE, later.reach);
    }
    reach = std::max(reach, later.reach);
    last_code = later.last_code;
    last_first = later.last_first;
}

stretch_restorer::stretch_restorer() noexcept = default;
stretch_restorer::~stretch_restorer() = default;

status stretch_restorer::start(const decoder_settings& s) {
    if (!s_) {
        s_.reset(new (std::nothrow) decoder_state);
        if (!s_) return status::out_of_memory;
    }
    const status started = start_decoder(*s_, s);
    if (started != status::ok) return started;
    s_->watch_generation = true;
    began_after_clear_ = false;
    exact_to_ = CLEAR_CODE;
    return status::ok;
}

status stretch_restorer::start_after_clear(const decoder_settings& s, std::uint64_t offset) {
    const status started = start(s);
    if (started != status::ok) return started;
    decoder_state& d = *s_;
    d.taken_before = offset;
    // As the loop leaves a clear code: the code before it is not known here, and is taken from
    // the earlier tables if a code reaches back to it.
    d.next_code = CLEAR_CODE;
    d.after_clear = true;
    d.stage = decoder_stage::codes;
    d.prev_code = 0;
    d.prev = {d.position, 0, 0, false};
    began_after_clear_ = true;
    return status::ok;
}

progress stretch_restorer::restore(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                   bool input_ends) {
    return decompress_state(*s_, in, out, input_ends);
}

lent_progress stretch_restorer::restore_lent(std::span<const std::uint8_t> in, bool input_ends) {
    return decompress_state_lent(*s_, in, input_ends);
}

pause_reason stretch_restorer::paused() const {
    return s_->paused_for;
}

void stretch_restorer::pause_after_clear_from(std::uint64_t offset) {
    s_->pause_after_clear_from = offset;
}

void stretch_restorer::go_on() {
    s_->pause_after_clear_from = ~std::uint64_t{0};
    s_->paused_for = pause_reason::none;
}

void stretch_restorer::adopt(const earlier_tables& earlier) {
    decoder_state& d = *s_;
    // Entries from 256 or 257 up to `from` were made by this restoring; in block mode 256 is
    // not made before the first clear code of a stream. (An entry 256 that was made after a
    // clear code whose next code was a single byte is never read.)
    const lzw_code from = std::max({d.generations_reach, d.next_code, CLEAR_CODE});
    const bool made_256 = !d.block_mode || began_after_clear_ || d.generations_reach > 0;
    if (d.tables_for == variant::codes_16)
        adopt_entries<variant::codes_16>(tables_of<variant::codes_16>(d), earlier, from, made_256);
    else
        adopt_entries<variant::codes_12>(tables_of<variant::codes_12>(d), earlier, from, made_256);
    exact_to_ = table_size(d.tables_for);
    // Every entry now holds what the one-thread decoder holds; the next start clears them all.
    d.entries_end = exact_to_;
    // At the first code after the clear code the restoring began at: the code before it.
    if (began_after_clear_ && d.generations_reach == 0 && d.next_code == CLEAR_CODE) {
        d.prev_code = earlier.last_code;
        d.prev.first = earlier.last_first;
        d.prev.exact = false;
    }
    d.watch_generation = false;
    d.paused_for = pause_reason::none;
}

void stretch_restorer::export_entries(earlier_tables& to) const {
    const decoder_state& d = *s_;
    const lzw_code reach = std::max({exact_to_, d.generations_reach, d.next_code});
    if (d.tables_for == variant::codes_16)
        export_from<variant::codes_16>(tables_of<variant::codes_16>(d), to, reach);
    else
        export_from<variant::codes_12>(tables_of<variant::codes_12>(d), to, reach);
    to.reach = reach;
    to.last_code = d.prev_code;
    to.last_first = d.prev.first;
}

std::uint64_t stretch_restorer::offset() const {
    return s_->taken_before;
}

std::uint64_t stretch_restorer::corrupt_offset() const {
    return s_->corrupt_at;
}

int stretch_restorer::max_bits() const {
    return s_->max_bits;
}

bool stretch_restorer::block_mode() const {
    return s_->block_mode;
}

bool stretch_restorer::text_output() const {
    return s_->widen;
}

variant stretch_restorer::of() const {
    return s_->tables_for;
}

} // namespace lzwcompress::detail
