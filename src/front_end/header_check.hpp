// Reading and checking the header of a compressed input.
#pragma once

namespace front_end {

// Reads the three header bytes from standard input into run_settings. False, with the message
// for the named input printed, when the input is no stream this build can restore.
bool read_stream_header(const char* input_name);

} // namespace front_end
