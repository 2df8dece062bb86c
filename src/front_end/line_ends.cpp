/*
 * Sorts the line feeds of a text into those after a carriage return and bare ones. Findings and
 * the last byte carry over between calls, so pieces must come in reading order.
 */
#include "front_end/line_ends.hpp"

#include <cstring>

namespace front_end {

void line_end_survey::look_at(std::span<const std::uint8_t> piece) {
    if (ended_ || mixed() || piece.empty()) return;
    constexpr std::uint8_t CARRIAGE_RETURN = 0x0D;
    constexpr std::uint8_t LINE_FEED = 0x0A;
    constexpr std::uint8_t CTRL_Z = 0x1A;
    const std::uint8_t* const text = piece.data();
    std::size_t length = piece.size();
    if (const void* text_end = std::memchr(text, CTRL_Z, length)) {
        length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(text_end) - text);
        ended_ = true;
        // No text precedes the Ctrl-Z, so there is no first or last byte to look at.
        if (length == 0) return;
    }
    // Without a branch per byte, so that the loop runs over many bytes at a time.
    std::uint8_t after = text[0] == LINE_FEED && carriage_return_last_;
    std::uint8_t bare = text[0] == LINE_FEED && !carriage_return_last_;
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t line_feed = text[i] == LINE_FEED;
        const std::uint8_t follows = text[i - 1] == CARRIAGE_RETURN;
        after |= line_feed & follows;
        bare |= line_feed & !follows;
    }
    after_carriage_return_ = after_carriage_return_ || after != 0;
    bare_ = bare_ || bare != 0;
    // Kept for a pair split between pieces: after "a\r", a next piece "\nb" counts as a pair, not
    // as bare.
    carriage_return_last_ = text[length - 1] == CARRIAGE_RETURN;
}

} // namespace front_end
