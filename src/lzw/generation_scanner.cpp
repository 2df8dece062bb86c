#include "generation_scanner.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

namespace lzwcompress::detail {
namespace {

// Least significant first, as codes are packed.
std::uint64_t eight_bytes_at(const std::uint8_t* at) {
    std::uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&word, at, sizeof word);
    } else {
        for (int i = 7; i >= 0; --i)
            word = word << 8 | at[i];
    }
    return word;
}

// Four codes of `bits` bits side by side in the low bits of a word: not 0 when one of them is
// the clear code. Each lane is 0 where the code is 256, and a lane of 0 is told by the borrow it
// takes when 1 is subtracted from every lane; borrows from lanes above 0 never reach a top bit.
template <int bits> std::uint64_t clear_code_lanes(std::uint64_t four) {
    constexpr std::uint64_t ones = 1 | 1ull << bits | 1ull << 2 * bits | 1ull << 3 * bits;
    constexpr std::uint64_t top_bits = ones << (bits - 1);
    const std::uint64_t lanes = four ^ (ones * CLEAR_CODE);
    return (lanes - ones) & ~lanes & top_bits;
}

// A whole group of eight codes, as two words of four: the first eight bytes, and the last eight,
// whose high half holds the last four codes.
template <int bits> bool whole_group_has_clear(const std::uint8_t* group) {
    constexpr int half = 4 * bits;
    constexpr std::uint64_t low_half = half == 64 ? ~0ull : (1ull << half) - 1;
    const std::uint64_t low = eight_bytes_at(group) & low_half;
    const std::uint64_t high = eight_bytes_at(group + bits - 8) >> (64 - half);
    return (clear_code_lanes<bits>(low) | clear_code_lanes<bits>(high)) != 0;
}

template <int bits> std::size_t groups_without_clear(const std::uint8_t* at, std::size_t groups) {
    for (std::size_t i = 0; i < groups; ++i)
        if (whole_group_has_clear<bits>(at + i * bits)) return i;
    return groups;
}

template <int... widths>
std::size_t groups_without_clear(int bits, const std::uint8_t* at, std::size_t groups,
                                 std::integer_sequence<int, widths...>) {
    std::size_t clean = 0;
    ((bits == MIN_CODE_BITS + widths
          ? void(clean = groups_without_clear<MIN_CODE_BITS + widths>(at, groups))
          : void()),
     ...);
    return clean;
}

} // namespace

void generation_scanner::start(int max_bits) {
    w_.max_bits = max_bits;
    w_.max_code_limit = lzw_code{1} << max_bits;
    partial_bytes_ = 0;
    begin_generation();
}

void generation_scanner::begin_generation() {
    start_widths(w_);
    next_code_ = CLEAR_CODE;
    first_code_ = true;
}

void generation_scanner::widen_if_due() {
    if (next_code_ <= w_.code_limit) return;
    widen_codes(w_);
}

void generation_scanner::count_group() {
    next_code_ = std::min(next_code_ + CODES_PER_GROUP, w_.max_code_limit);
    first_code_ = false;
}

bool generation_scanner::group_has_clear(const std::uint8_t* group) const {
    // Each code is read with a move of four bytes, which may reach past the group.
    group_buffer copy = {};
    std::memcpy(copy, group, static_cast<std::size_t>(w_.code_bits));
    const std::uint32_t mask = code_mask(w_.code_bits);
    for (int i = first_code_ ? 1 : 0; i < CODES_PER_GROUP; ++i)
        if (code_at_bit(copy, i * w_.code_bits, mask) == CLEAR_CODE) return true;
    return false;
}

std::size_t generation_scanner::scan_groups(const std::uint8_t* at, std::size_t groups,
                                            bool& ended) {
    std::size_t done = 0;
    if (first_code_) {
        ++done;
        if (group_has_clear(at)) {
            ended = true;
            begin_generation();
            return done;
        }
        count_group();
    }
    const std::size_t clean = groups_without_clear(
        w_.code_bits, at + done * static_cast<std::size_t>(w_.code_bits), groups - done,
        std::make_integer_sequence<int, 16 - MIN_CODE_BITS + 1>{});
    next_code_ = static_cast<lzw_code>(std::min<std::int64_t>(
        next_code_ + static_cast<std::int64_t>(clean) * CODES_PER_GROUP, w_.max_code_limit));
    done += clean;
    if (done < groups) {
        ended = true;
        begin_generation();
        ++done;
    }
    return done;
}

std::size_t generation_scanner::scan(std::span<const std::uint8_t> bytes, bool& ended) {
    ended = false;
    std::size_t at = 0;
    if (partial_bytes_ > 0) {
        const auto wanted = static_cast<std::size_t>(w_.code_bits - partial_bytes_);
        const std::size_t count = std::min(wanted, bytes.size());
        if (count > 0) std::memcpy(partial_ + partial_bytes_, bytes.data(), count);
        partial_bytes_ += static_cast<int>(count);
        at = count;
        if (partial_bytes_ < w_.code_bits) return at;
        partial_bytes_ = 0;
        if (group_has_clear(partial_)) {
            ended = true;
            begin_generation();
            return at;
        }
        count_group();
    }
    for (;;) {
        widen_if_due();
        const auto width = static_cast<std::size_t>(w_.code_bits);
        const std::size_t whole = (bytes.size() - at) / width;
        if (whole == 0) break;
        // The groups at this width, up to the next width change.
        std::size_t groups = whole;
        if (next_code_ < w_.max_code_limit && next_code_ <= w_.code_limit) {
            const auto codes = static_cast<std::size_t>(w_.code_limit - next_code_ + 1);
            groups = std::min(groups, (codes + CODES_PER_GROUP - 1) / CODES_PER_GROUP);
        }
        at += scan_groups(bytes.data() + at, groups, ended) * width;
        if (ended) return at;
    }
    const std::size_t rest = bytes.size() - at;
    if (rest > 0) std::memcpy(partial_, bytes.data() + at, rest);
    partial_bytes_ = static_cast<int>(rest);
    return bytes.size();
}

} // namespace lzwcompress::detail
