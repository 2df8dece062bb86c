// How many threads restoring may use.
#pragma once

namespace front_end {

// The most threads that COMPRESS_THREADS may ask for, and those taken without it.
inline constexpr unsigned MOST_RESTORE_THREADS = 32;
inline constexpr unsigned DEFAULT_RESTORE_THREADS = 8;

// COMPRESS_THREADS when it holds a whole number from 1 up (more than MOST_RESTORE_THREADS count
// as that many); otherwise the processors the process may run on, at most
// DEFAULT_RESTORE_THREADS. 1 restores on the program's own thread alone.
unsigned restore_threads();

} // namespace front_end
