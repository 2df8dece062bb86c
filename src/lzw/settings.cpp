#include <algorithm>
#include <cstdint>

#include "capacities.hpp"
#include "settings_check.hpp"
#include "stream_format.hpp"

namespace lzwcompress {
namespace {

// Each hash size is a prime above the number of strings that an input below the size class's
// bound can add, so that the table never fills up.
struct size_class {
    std::uint64_t below;
    std::int32_t hash_size;
};
constexpr size_class SIZE_CLASSES[] = {
    {4096, 5003}, {8192, 9001}, {16384, 18013}, {32768, 35023}, {47000, 50021}};
// The largest is the capacity of the 16-bit variant.
constexpr std::int32_t LARGEST_HASH_SIZE = hash_capacity(variant::codes_16);

bool variant_known(variant v) {
    return v == variant::codes_16 || v == variant::codes_12;
}

bool widths_valid(variant v, int max_bits) {
    return max_bits >= detail::MIN_CODE_BITS && max_bits <= widest_codes(v);
}

bool hash_size_valid(const encoder_settings& s) {
    if (s.hash_size == 0) return true;
    if (s.hash_size > hash_capacity(s.variant)) return false;
    if (s.hash_size == LARGEST_HASH_SIZE) return true;
    for (const size_class& c : SIZE_CLASSES)
        if (s.hash_size == c.hash_size) return true;
    return false;
}

} // namespace

namespace detail {

bool encoder_settings_valid(const encoder_settings& s) noexcept {
    return variant_known(s.variant) && widths_valid(s.variant, s.max_bits) && hash_size_valid(s);
}

// A header brings its own widths, and any it gives is taken.
bool decoder_settings_valid(const decoder_settings& s) noexcept {
    return variant_known(s.variant) && (s.header || widths_valid(s.variant, s.max_bits));
}

} // namespace detail

encoder_settings default_encoder_settings(variant v) noexcept {
    encoder_settings s;
    s.variant = v;
    s.max_bits = widest_codes(v);
    return s;
}

decoder_settings default_decoder_settings(variant v) noexcept {
    decoder_settings s;
    s.variant = v;
    s.max_bits = widest_codes(v);
    return s;
}

std::int32_t hash_size_for(variant v, std::uint64_t input_size) noexcept {
    std::int32_t chosen = LARGEST_HASH_SIZE;
    for (const size_class& c : SIZE_CLASSES) {
        // The bound is exclusive: 4095 bytes choose 5003, 4096 choose 9001, and 47000 or more keep
        // 69001, all before the cap below.
        if (input_size < c.below) {
            chosen = c.hash_size;
            break;
        }
    }
    return std::min(chosen, hash_capacity(v));
}

const char* version() noexcept {
    return LZWC_VERSION_STRING;
}

const char* status_text(status s) noexcept {
    switch (s) {
    case status::ok: return "ok";
    case status::need_input: return "more input needed";
    case status::need_output: return "more output room needed";
    case status::not_compressed: return "not in compressed format";
    case status::too_wide: return "compressed with wider codes than this variant handles";
    case status::corrupt_input: return "corrupt input";
    case status::out_of_memory: return "not enough memory";
    case status::invalid_settings: return "invalid settings";
    }
    // Reached only by a value outside the cases above, such as one cast from an integer.
    return "unknown status";
}

} // namespace lzwcompress
