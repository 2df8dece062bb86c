/*
 * Reads handle 2 as text and tells whether it is a terminal.
 */
#include "platform/console.hpp"

#include <algorithm>
#include <unistd.h>

#include "platform/stream.hpp"

namespace platform {

int read_console(char* destination, std::size_t count) {
    for (;;) {
        const ssize_t got = read_handle(2, destination, count);
        if (got <= 0) return static_cast<int>(got);
        char* end = std::remove(destination, destination + got, '\r');
        // A read of nothing but carriage returns leaves 0 bytes, which would pass for the end, so
        // the loop reads again.
        if (end != destination) return static_cast<int>(end - destination);
    }
}

bool console_is_terminal() {
    return ::isatty(2) == 1;
}

} // namespace platform
