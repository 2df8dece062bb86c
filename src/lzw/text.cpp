// DOS text both ways, eight bytes at a time: a block without a carriage return (on reading) or a
// line feed (on writing) is moved whole, which makes the translation of text with ordinary line
// lengths nearly a copy.
#include <algorithm>
#include <bit>
#include <cstring>

#include "dos_text.hpp"
#include "lzwcompress.hpp"

namespace lzwcompress {
namespace {

using detail::CARRIAGE_RETURN;
using detail::CTRL_Z;
using detail::LINE_FEED;

constexpr std::size_t BLOCK = 8;
constexpr std::uint64_t EVERY_BYTE = 0x0101010101010101u;

std::uint64_t block_at(const std::uint8_t* bytes) {
    std::uint64_t block;
    std::memcpy(&block, bytes, BLOCK);
    return block;
}

// The top bit of each byte of the block that equals the byte, and no other bit.
std::uint64_t bytes_equal_to(std::uint64_t block, std::uint8_t byte) {
    constexpr std::uint64_t LOW_SEVEN = EVERY_BYTE * 0x7F;
    const std::uint64_t x = block ^ (EVERY_BYTE * byte);
    return ~(((x & LOW_SEVEN) + LOW_SEVEN) | x) & ~LOW_SEVEN;
}

// Where in its block the first byte that bytes_equal_to marks lies; a block holds its first
// byte in its low bits where the host is little-endian.
constexpr bool FIRST_BYTE_LOW = std::endian::native == std::endian::little;

std::size_t first_flagged_byte(std::uint64_t flags) {
    return static_cast<std::size_t>(FIRST_BYTE_LOW ? std::countr_zero(flags)
                                                   : std::countl_zero(flags)) /
           8;
}

std::uint64_t without_first_flag(std::uint64_t flags) {
    if constexpr (FIRST_BYTE_LOW) return flags & (flags - 1);
    return flags & ~(std::uint64_t{1} << (63 - std::countl_zero(flags)));
}

// Moves count bytes from `from` to `to` without their carriage returns; `to` may be `from`,
// since bytes move only downwards and a block is read before anything is written over it.
// Returns the bytes kept; lone tells whether a carriage return was followed by anything but a
// line feed within the bytes, and last whether the last byte is a carriage return.
struct kept_text {
    std::size_t kept;
    bool lone;
    bool last;
};
kept_text drop_carriage_returns(const std::uint8_t* from, std::uint8_t* to, std::size_t count) {
    kept_text k{0, false, count > 0 && from[count - 1] == CARRIAGE_RETURN};
    const auto keep_one = [&](std::size_t i) {
        if (from[i] != CARRIAGE_RETURN) {
            to[k.kept++] = from[i];
            return;
        }
        if (i + 1 < count && from[i + 1] != LINE_FEED) k.lone = true;
    };
    std::size_t i = 0;
    for (; i + BLOCK <= count; i += BLOCK) {
        const std::uint64_t block = block_at(from + i);
        if (bytes_equal_to(block, CARRIAGE_RETURN) == 0) {
            std::memcpy(to + k.kept, &block, BLOCK);
            k.kept += BLOCK;
            continue;
        }
        for (std::size_t j = i; j < i + BLOCK; ++j)
            keep_one(j);
    }
    for (; i < count; ++i)
        keep_one(i);
    return k;
}

// Writes count bytes with each line feed widened; `to` has room for twice as many. Each block is
// stored whole; at each line feed in it, the eight bytes from the line feed on are stored again
// one byte further, behind a carriage return. The next block is read where this one ends whatever
// it holds, so the reads need not wait for the search. Those eight bytes reach past the block, in
// the source and in the output: the output has room, and the last sixteen bytes go one by one.
std::size_t widen_line_feeds(const std::uint8_t* from, std::uint8_t* to, std::size_t count) {
    std::size_t put = 0;
    std::size_t i = 0;
    for (; i + 2 * BLOCK <= count; i += BLOCK) {
        const std::uint64_t block = block_at(from + i);
        std::memcpy(to + put, &block, BLOCK);
        for (std::uint64_t feeds = bytes_equal_to(block, LINE_FEED); feeds != 0;
             feeds = without_first_flag(feeds)) {
            const std::size_t at = first_flagged_byte(feeds);
            std::memcpy(to + put + at + 1, from + i + at, BLOCK);
            to[put + at] = CARRIAGE_RETURN;
            ++put;
        }
        put += BLOCK;
    }
    for (; i < count; ++i)
        put += static_cast<std::size_t>(detail::put_unit(to + put, from[i], true));
    return put;
}

} // namespace

progress text_reader::translate(std::span<const std::uint8_t> in,
                                std::span<std::uint8_t> out) noexcept {
    progress p;
    if (ended_) {
        // Past the end only further Ctrl-Z bytes are the file's padding.
        if (std::any_of(in.begin(), in.end(), [](std::uint8_t b) { return b != CTRL_Z; }))
            dropped_ = true;
        p.taken = in.size();
        return p;
    }
    while (p.taken < in.size() && p.given < out.size()) {
        std::span<const std::uint8_t> rest = in.subspan(p.taken);
        if (carriage_return_last_ && rest[0] != LINE_FEED) dropped_ = true;
        carriage_return_last_ = false;
        // Nothing grows, so as much input as the room left is sure to fit.
        std::size_t count = std::min(rest.size(), out.size() - p.given);
        const void* ctrl_z = std::memchr(rest.data(), CTRL_Z, count);
        if (ctrl_z != nullptr)
            count =
                static_cast<std::size_t>(static_cast<const std::uint8_t*>(ctrl_z) - rest.data());
        const kept_text k = drop_carriage_returns(rest.data(), out.data() + p.given, count);
        p.given += k.kept;
        p.taken += count;
        dropped_ = dropped_ || k.lone;
        carriage_return_last_ = k.last;
        if (ctrl_z != nullptr) {
            ended_ = true;
            dropped_ = dropped_ || carriage_return_last_;
            carriage_return_last_ = false;
            const progress after = translate(in.subspan(p.taken + 1), {});
            p.taken += 1 + after.taken;
            return p;
        }
    }
    p.status = p.taken < in.size() ? status::need_output : status::need_input;
    return p;
}

void text_reader::end() noexcept {
    if (carriage_return_last_) dropped_ = true;
    carriage_return_last_ = false;
    ended_ = true;
}

progress text_writer::translate(std::span<const std::uint8_t> in,
                                std::span<std::uint8_t> out) noexcept {
    progress p;
    for (;;) {
        if (line_feed_due_) {
            if (p.given == out.size()) break;
            out[p.given++] = LINE_FEED;
            line_feed_due_ = false;
        }
        if (p.taken == in.size() || p.given == out.size()) break;
        const std::size_t room = out.size() - p.given;
        if (room >= 2) {
            const std::size_t count = std::min(in.size() - p.taken, room / 2);
            p.given += widen_line_feeds(in.data() + p.taken, out.data() + p.given, count);
            p.taken += count;
            continue;
        }
        // One byte of room: a line feed gets its carriage return now and waits itself.
        const std::uint8_t byte = in[p.taken++];
        out[p.given++] = byte == LINE_FEED ? CARRIAGE_RETURN : byte;
        line_feed_due_ = byte == LINE_FEED;
    }
    p.status = p.taken < in.size() || line_feed_due_ ? status::need_output : status::need_input;
    return p;
}

} // namespace lzwcompress
