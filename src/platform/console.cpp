/*
 * Reads replies from handle 2 and tells whether a terminal is behind it.
 */
#include "platform/console.hpp"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace platform {

int read_console(char* destination, std::size_t count) {
    for (;;) {
        ssize_t got = ::read(2, destination, count);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return static_cast<int>(got);
        char* end = std::remove(destination, destination + got, '\r');
        // A read of nothing but carriage returns would give 0 and pass for the end, so the loop
        // reads again.
        if (end != destination) return static_cast<int>(end - destination);
    }
}

bool console_is_terminal() {
    return ::isatty(2) == 1;
}

} // namespace platform
