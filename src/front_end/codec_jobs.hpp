// The codec's work on one job: standard input compressed or restored into standard output.
#pragma once

namespace front_end {

// Obtains the encoder's and the decoder's tables, before anything else is done; ends the
// process with status 254 when memory is short.
void obtain_codecs();

// Compresses standard input to its end into one stream on standard output, then reports the
// ratio unless quiet or writing to standard output; exit_status becomes 2 when the stream is
// larger than the input counted.
void compress_job();
// Restores the stream on standard input, its header checked (unless there is none) and still
// in hand, into standard output.
void restore_job();

} // namespace front_end
