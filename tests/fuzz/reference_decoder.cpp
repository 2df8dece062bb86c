#include "reference_decoder.hpp"

#include <algorithm>

#include "fuzz_support.hpp"

namespace fuzz::reference {
namespace {

constexpr std::size_t TABLE_CODES = std::size_t{1} << BITS;
// The longest string the library's decoder builds before it calls the stream damaged: every
// string a table of 16-bit codes can hold; for 12-bit codes the room its hash table leaves above
// the suffixes, more than any chain without a loop can reach.
constexpr std::int32_t STACK_CAPACITY = BITS == 16 ? (1 << 16) - 255 : 4 * 5003 - 4096 - 16;

// Zero at the start of each stream, as a new decoder's tables are.
std::vector<std::uint16_t> prefix(TABLE_CODES);
std::vector<std::uint8_t> suffix(TABLE_CODES);
// One past the highest entry that the streams since the tables were last zero have made: only
// those are cleared for the next stream, which costs the runs less than clearing all of them.
std::size_t entries_end = 0;
std::vector<std::uint8_t> stack(STACK_CAPACITY);
// The number of the walk along a chain that last passed each code.
std::vector<std::uint32_t> walked(TABLE_CODES);
std::uint32_t walks = 0;

std::uint32_t next_walk() {
    if (++walks == 0) {
        std::fill(walked.begin(), walked.end(), 0);
        walks = 1;
    }
    return walks;
}

struct code_reader {
    std::span<const std::uint8_t> input;
    settings s;
    std::int32_t max_code_limit = 1 << s.max_bits;
    int code_bits = 9;
    std::int32_t code_limit = 511;
    std::int32_t next_code = 256;
    bool clear_pending = false;
    std::uint8_t group[32] = {};
    std::size_t group_start = 0;   // the offset of the group's first byte in the codes
    std::size_t consumed = 0;      // bytes of the codes read into groups so far
    int group_bits_used = 0;       // bit offset of the next code in the group
    int group_bits_valid = 0;      // a code may start below this offset
    std::uint64_t last_offset = 0; // of the code read last, header included

    // The next code, or -1 at the end of the data.
    std::int32_t read() {
        if (clear_pending || group_bits_used >= group_bits_valid || next_code > code_limit) {
            if (next_code > code_limit) {
                ++code_bits;
                code_limit = code_bits == s.max_bits ? max_code_limit : (1 << code_bits) - 1;
            }
            if (clear_pending) {
                code_bits = 9;
                code_limit = 511;
                clear_pending = false;
            }
            const std::size_t n = std::min(static_cast<std::size_t>(code_bits), input.size());
            std::copy_n(input.begin(), n, group);
            input = input.subspan(n);
            group_start = consumed;
            consumed += n;
            if (n == 0) {
                group_bits_valid = 0;
                return -1;
            }
            group_bits_used = 0;
            group_bits_valid = 8 * static_cast<int>(n) - (code_bits - 1);
            if (group_bits_valid <= 0) return -1;
        }
        // A code of at most 16 bits spans at most three bytes, least significant first.
        const auto at = static_cast<std::size_t>(group_bits_used / 8);
        const std::uint32_t bytes = group[at] | static_cast<std::uint32_t>(group[at + 1]) << 8 |
                                    static_cast<std::uint32_t>(group[at + 2]) << 16;
        const std::uint32_t code = (bytes >> (group_bits_used % 8)) & ((1U << code_bits) - 1);
        last_offset = s.header_bytes + group_start + static_cast<std::size_t>(group_bits_used / 8);
        group_bits_used += code_bits;
        return static_cast<std::int32_t>(code);
    }
};

} // namespace

outcome decode(std::span<const std::uint8_t> codes, const settings& s,
               std::vector<std::uint8_t>& out, std::size_t budget) {
    code_reader d{codes, s};
    outcome result;
    // The string is built back to front, from the end of the stack down; false once the output
    // reached the budget.
    auto emit = [&](std::size_t length) {
        const std::size_t at = out.size();
        out.resize(at + length);
        const std::uint8_t* from = stack.data() + stack.size() - length;
        for (std::size_t i = 0; i < length; ++i)
            out[at + i] = from[i];
        result.stopped = out.size() >= budget;
        return !result.stopped;
    };
    auto corrupt = [&] {
        result.corrupt = true;
        result.corrupt_at = d.last_offset;
        return result;
    };

    std::fill(prefix.begin(), prefix.begin() + static_cast<std::ptrdiff_t>(entries_end), 0);
    std::fill(suffix.begin(), suffix.begin() + static_cast<std::ptrdiff_t>(entries_end), 0);
    entries_end = 0;
    for (int c = 0; c < 256; ++c) {
        prefix[c] = 0;
        suffix[c] = static_cast<std::uint8_t>(c);
    }
    d.next_code = s.block_mode ? 257 : 256;
    std::int32_t previous = d.read();
    if (previous < 0) return result;
    auto first = static_cast<std::uint8_t>(previous & 0xFF);
    stack.back() = first;
    if (!emit(1)) return result;
    for (;;) {
        std::int32_t code = d.read();
        if (code < 0) break;
        if (code == 256 && s.block_mode) {
            for (int c = 0; c < 256; ++c)
                prefix[c] = 0;
            d.clear_pending = true;
            d.next_code = 256;
            code = d.read();
            if (code < 0) break;
        }
        const std::int32_t current = code;
        std::size_t depth = 0;
        auto push = [&](std::uint8_t byte) {
            if (depth == stack.size()) return false;
            stack[stack.size() - ++depth] = byte;
            return true;
        };
        if (code >= d.next_code) {
            if (!push(first)) return corrupt();
            code = previous;
        }
        // A chain that comes back to a code runs on for ever: corrupt without walking it out.
        const std::uint32_t walk = next_walk();
        while (code >= 256) {
            const auto at = static_cast<std::size_t>(code);
            if (walked[at] == walk || !push(suffix[at])) return corrupt();
            walked[at] = walk;
            code = prefix[at];
        }
        first = suffix[static_cast<std::size_t>(code)];
        if (!push(first)) return corrupt();
        if (!emit(depth)) return result;
        if (d.next_code < d.max_code_limit) {
            prefix[static_cast<std::size_t>(d.next_code)] =
                static_cast<std::uint16_t>(previous & 0xFFFF);
            suffix[static_cast<std::size_t>(d.next_code)] = first;
            ++d.next_code;
            entries_end = std::max(entries_end, static_cast<std::size_t>(d.next_code));
        }
        previous = current;
    }
    return result;
}

} // namespace fuzz::reference
