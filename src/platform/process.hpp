// The start and the end of the process.
#pragma once

namespace platform {

// Opens each of the handles 0, 1 and 2 that is closed on the null device (standard input for
// reading, the others for writing), so that no file the run opens later becomes a standard
// stream; the stream on it still fails as on the closed handle (see fail_as_closed). False
// when one of them could not be opened.
bool open_closed_standard_handles();

// Flushes the standard streams and ends the process.
[[noreturn]] void end_process(int status);
// Ends at once, writing nothing more. Safe in a signal handler.
[[noreturn]] void end_process_now(int status);

} // namespace platform
