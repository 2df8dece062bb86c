// Checking the header of a compressed input before anything is written for it.
#pragma once

namespace front_end {

// Looks at the three header bytes on standard input, which stay there for the decoder, and
// takes its widths into run_settings. False, with the message for the named input printed, when
// the input is no stream this build can restore, or when reading it failed (the error report
// for the input, and exit_status 1).
bool read_stream_header(const char* input_name);

} // namespace front_end
