// Whole buffers through a new object each.
#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

#include "lzwcompress.hpp"
#include "output_bound.hpp"
#include "stream_format.hpp"

namespace lzwcompress {
namespace {

constexpr std::size_t MIN_GROWN_BYTES = 4096;

// Fills `out` as `fill` does; where it cannot grow (out of memory, or an output longer than a
// vector can be), out_of_memory and nothing in `out`.
template <typename filling> status growing(std::vector<std::uint8_t>& out, filling fill) {
    try {
        return fill();
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    out.clear();
    return status::out_of_memory;
}

template <typename coder, typename coder_settings, typename call>
status run_whole(coder& c, const coder_settings& s, std::span<const std::uint8_t> in,
                 std::vector<std::uint8_t>& out, std::size_t first_size, call step) {
    const status started = c.start(s);
    if (started != status::ok) return started;
    return growing(out, [&] {
        out.resize(first_size);
        std::size_t given = 0;
        for (;;) {
            const progress p = step(c, in, std::span{out}.subspan(given));
            in = in.subspan(p.taken);
            given += p.given;
            if (p.status == status::need_output) {
                // From a first size of 0 too, which is the bound of an input too large for one;
                // no doubling passes the largest size_t, for a vector holds at most half of it.
                out.resize(std::max(out.size() * 2, MIN_GROWN_BYTES));
                continue;
            }
            out.resize(given);
            return p.status;
        }
    });
}

} // namespace

std::size_t compress_bound(std::size_t in_size) noexcept {
    // All but the two bytes for each input byte; far below the largest size_t, as the bytes
    // of each generation are far fewer than its input bytes.
    const std::size_t rest = detail::HEADER_BYTES + detail::codes_overhead(in_size);
    if (in_size > (std::numeric_limits<std::size_t>::max() - rest) / 2) return 0;
    return 2 * in_size + rest;
}

status compress(const encoder_settings& s, std::span<const std::uint8_t> in,
                std::vector<std::uint8_t>& out) noexcept {
    encoder e;
    return run_whole(e, s, in, out, compress_bound(in.size()),
                     [](encoder& c, std::span<const std::uint8_t> i, std::span<std::uint8_t> o) {
                         return c.compress(i, o, true);
                     });
}

status decompress(const decoder_settings& s, std::span<const std::uint8_t> in,
                  std::vector<std::uint8_t>& out) noexcept {
    decoder d;
    return run_whole(d, s, in, out, 4 * in.size() + 4096,
                     [](decoder& c, std::span<const std::uint8_t> i, std::span<std::uint8_t> o) {
                         return c.decompress(i, o, true);
                     });
}

// The restored bytes are taken where the threads left them, without a first copy.
status decompress(const decoder_settings& s, std::span<const std::uint8_t> in,
                  std::vector<std::uint8_t>& out, unsigned threads) noexcept {
    threaded_decoder d;
    const status started = d.start(s, threads, in.size());
    if (started != status::ok) return started;
    return growing(out, [&] {
        out.clear();
        for (;;) {
            const lent_progress p = d.decompress_lent(in, true);
            in = in.subspan(p.taken);
            out.insert(out.end(), p.lent.begin(), p.lent.end());
            if (p.status != status::need_output) return p.status;
        }
    });
}

} // namespace lzwcompress
