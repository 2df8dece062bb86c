/*
 * Turns COMPRESS_THREADS into a thread count by strict decimal parsing, and falls back to the
 * capped processor count when the text is missing, empty, zero or not all digits.
 */
#include "front_end/restore_threads.hpp"

#include <algorithm>
#include <optional>

#include "platform/environment.hpp"

namespace front_end {
namespace {

// Digits alone, from 1 up; anything else is no count.
std::optional<unsigned> count_in(const char* text) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    unsigned long value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return std::nullopt;
        // Capping at each digit keeps value at 32 or less, so no length of digits overflows: "100"
        // goes 1, 10, 32.
        value = std::min<unsigned long>(value * 10 + static_cast<unsigned long>(*c - '0'),
                                        MOST_RESTORE_THREADS);
    }
    if (value == 0) return std::nullopt;
    return static_cast<unsigned>(value);
}

} // namespace

unsigned restore_threads() {
    if (const std::optional<unsigned> asked =
            count_in(platform::environment_value("COMPRESS_THREADS")))
        return *asked;
    return std::min(platform::processors_available(), DEFAULT_RESTORE_THREADS);
}

} // namespace front_end
