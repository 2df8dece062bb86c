/*
 * Converts decimal text without depending on the locale.
 */
#include "platform/number.hpp"

namespace platform {

std::int32_t text_to_int32(const char* text) {
    auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (is_space(*text))
        ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    // Unsigned arithmetic makes the wrap well defined, where signed overflow would not be:
    // "4294967297" gives 1.
    std::uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = value * 10u + std::uint32_t(*text - '0');
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
}

} // namespace platform
