// Reading the console, which on MS-DOS is the standard error handle.
#pragma once

#include <cstddef>

namespace platform {

// Up to count bytes from handle 2 in text mode (carriage returns dropped): the count read,
// 0 at the end, negative on failure.
int read_console(char* destination, std::size_t count);
// True when handle 2 is a terminal, the only console a reply can come from: a file, a pipe or
// a socket holds no reply of the user's, and a read from one may never end.
bool console_is_terminal();

} // namespace platform
