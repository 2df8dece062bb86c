// DOS text: lines end in a carriage return and a line feed, and a Ctrl-Z ends the text. The codec
// keeps a line feed alone: text_reader drops the carriage returns, an encoder of text input
// counts each line feed as the two bytes it stood for, and text output (text_writer, and a
// decoder as it restores) widens each line feed back.
#pragma once

#include <cstdint>

namespace lzwcompress::detail {

inline constexpr std::uint8_t LINE_FEED = 0x0A;
inline constexpr std::uint8_t CARRIAGE_RETURN = 0x0D;
inline constexpr std::uint8_t CTRL_Z = 0x1A;

// The bytes a line feed stands for in DOS text.
inline constexpr int WIDENED_LINE_FEED_BYTES = 2;

// The bytes a restored byte takes in the output, widened or not.
constexpr std::int32_t unit_length(std::uint8_t byte, bool widen) {
    return widen && byte == LINE_FEED ? WIDENED_LINE_FEED_BYTES : 1;
}

inline std::int32_t put_unit(std::uint8_t* to, std::uint8_t byte, bool widen) {
    if (widen && byte == LINE_FEED) {
        to[0] = CARRIAGE_RETURN;
        to[1] = LINE_FEED;
        return WIDENED_LINE_FEED_BYTES;
    }
    to[0] = byte;
    return 1;
}

} // namespace lzwcompress::detail
