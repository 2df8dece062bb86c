#include "reference_decoder.hpp"

#include <algorithm>

#include "lzw/build_config.hpp"

namespace fuzz::reference {
namespace {

constexpr std::size_t TABLE_CODES = std::size_t{1} << lzw::BUILD_BITS;

// Zero at the start, as the engine's tables are.
std::vector<std::uint16_t> prefix(TABLE_CODES);
std::vector<std::uint8_t> suffix(TABLE_CODES);
std::vector<std::uint8_t> stack;

struct decoder {
    std::span<const std::uint8_t> input;
    settings s;
    int code_bits = 9;
    std::int32_t code_limit = 511;
    std::int32_t next_code = 256;
    bool clear_pending = false;
    std::uint8_t group[32] = {};
    int group_bits_used = 0;  // bit offset of the next code in the group
    int group_bits_valid = 0; // a code may start below this offset

    // The next code, or -1 at the end of the data.
    std::int32_t read() {
        if (clear_pending || group_bits_used >= group_bits_valid || next_code > code_limit) {
            if (next_code > code_limit) {
                ++code_bits;
                code_limit = code_bits == s.max_bits ? s.max_code_limit : (1 << code_bits) - 1;
            }
            if (clear_pending) {
                code_bits = 9;
                code_limit = 511;
                clear_pending = false;
            }
            const std::size_t n = std::min(static_cast<std::size_t>(code_bits), input.size());
            std::copy_n(input.begin(), n, group);
            input = input.subspan(n);
            if (n == 0) {
                group_bits_valid = 0;
                return -1;
            }
            group_bits_used = 0;
            group_bits_valid = 8 * static_cast<int>(n) - (code_bits - 1);
            if (group_bits_valid <= 0) return -1;
        }
        std::uint32_t code = 0;
        for (int i = 0; i < code_bits; ++i) {
            const int bit = group_bits_used + i;
            code |= static_cast<std::uint32_t>((group[bit / 8] >> (bit % 8)) & 1) << i;
        }
        group_bits_used += code_bits;
        return static_cast<std::int32_t>(code);
    }
};

} // namespace

outcome decode(std::span<const std::uint8_t> codes, const settings& s,
               std::vector<std::uint8_t>& out, std::size_t budget) {
    decoder d{codes, s};
    outcome result;
    auto emit = [&](std::uint8_t byte) {
        if (out.size() < budget)
            out.push_back(byte);
        else
            result.output_complete = false;
    };
    auto finish = [&](bool corrupt) {
        result.corrupt = corrupt;
        result.next_code = d.next_code;
        result.code_bits = d.code_bits;
        return result;
    };
    stack.resize(static_cast<std::size_t>(s.stack_capacity));

    for (int c = 0; c < 256; ++c) {
        prefix[c] = 0;
        suffix[c] = static_cast<std::uint8_t>(c);
    }
    d.next_code = s.block_mode ? 257 : 256;
    std::int32_t previous = d.read();
    if (previous < 0) return finish(false);
    auto first = static_cast<std::uint8_t>(previous & 0xFF);
    emit(first);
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
        std::int32_t depth = 0;
        auto push = [&](std::uint8_t byte) {
            if (depth == s.stack_capacity) return false;
            stack[static_cast<std::size_t>(depth++)] = byte;
            return true;
        };
        if (code >= d.next_code) {
            if (!push(first)) return finish(true);
            code = previous;
        }
        while (code >= 256) {
            if (!push(suffix[static_cast<std::size_t>(code)])) return finish(true);
            code = prefix[static_cast<std::size_t>(code)];
        }
        first = suffix[static_cast<std::size_t>(code)];
        if (!push(first)) return finish(true);
        while (depth > 0)
            emit(stack[static_cast<std::size_t>(--depth)]);
        if (d.next_code < s.max_code_limit) {
            prefix[static_cast<std::size_t>(d.next_code)] =
                static_cast<std::uint16_t>(previous & 0xFFFF);
            suffix[static_cast<std::size_t>(d.next_code)] = first;
            ++d.next_code;
        }
        previous = current;
    }
    return finish(false);
}

std::uint16_t prefix_of(std::int32_t code) {
    return prefix[static_cast<std::size_t>(code)];
}
std::uint8_t suffix_of(std::int32_t code) {
    return suffix[static_cast<std::size_t>(code)];
}

} // namespace fuzz::reference
