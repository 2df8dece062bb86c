// Whole buffers through a new object each.
#include <new>

#include "lzwcompress.hpp"

namespace lzwcompress {
namespace {

// The stream of a table generation closes at most nine groups early, each of at most 16 bytes;
// a generation ends only at a ratio check, and checks lie 10000 counted bytes apart, at least
// 5000 bytes of input.
constexpr std::size_t CLOSED_GROUP_BYTES = 9 * 16;
constexpr std::size_t INPUT_PER_GENERATION = 5000;

template <typename coder, typename coder_settings, typename call>
status run_whole(coder& c, const coder_settings& s, std::span<const std::uint8_t> in,
                 std::vector<std::uint8_t>& out, std::size_t first_size, call step) {
    const status started = c.start(s);
    if (started != status::ok) return started;
    try {
        out.resize(first_size);
        std::size_t given = 0;
        for (;;) {
            const progress p = step(c, in, std::span{out}.subspan(given));
            in = in.subspan(p.taken);
            given += p.given;
            if (p.status == status::need_output) {
                out.resize(out.size() * 2);
                continue;
            }
            out.resize(given);
            return p.status;
        }
    } catch (const std::bad_alloc&) {
        out.clear();
        return status::out_of_memory;
    }
}

} // namespace

std::size_t compress_bound(std::size_t in_size) noexcept {
    const std::size_t generations = in_size / INPUT_PER_GENERATION + 2;
    // The header, two bytes for each byte that ends a string and each clear code, and the
    // groups closed early and the last one.
    return 3 + 2 * (in_size + generations) + CLOSED_GROUP_BYTES * generations + 16;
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

} // namespace lzwcompress
