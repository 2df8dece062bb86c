// The end of the process.
#pragma once

namespace platform {

// Flushes the standard streams and ends the process.
[[noreturn]] void end_process(int status);
// Ends at once, writing nothing more. Safe in a signal handler.
[[noreturn]] void end_process_now(int status);

} // namespace platform
