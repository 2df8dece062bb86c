// The codec's work on one job: standard input compressed or restored into standard output.
#pragma once

namespace front_end {

// Obtains the encoder's and the decoder's tables, before anything else is done; ends the
// process with status 254 when memory is short.
void obtain_codecs();

// How far a text input is read. Its text ends at the first Ctrl-Z either way; with
// whole_input the rest is read as well, though not compressed, to tell whether it held more
// than the Ctrl-Z padding of a DOS file.
enum class text_reading { to_text_end, whole_input };

// Compresses standard input into one stream on standard output (in text mode, up to the end
// of its text), then reports the ratio unless quiet or writing to standard output; exit_status
// becomes 2 when the stream is larger than the input counted. True when text mode dropped data
// that restoring cannot bring back: a carriage return without its line feed, or data past the
// text's end, which is known only when the whole input is read.
bool compress_job(text_reading reading);
// Restores the stream on standard input, its header checked (unless there is none) and still
// in hand, into standard output.
void restore_job();

} // namespace front_end
