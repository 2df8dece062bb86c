// Reading the console, which on MS-DOS is the standard error handle.
#pragma once

#include <cstddef>

namespace platform {

// Up to count bytes from handle 2 in text mode (carriage returns dropped): the count read,
// 0 at the end, negative on failure.
int read_console(char* destination, std::size_t count);

} // namespace platform
