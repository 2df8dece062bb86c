// The codec's work on one job: standard input compressed or restored into standard output.
#pragma once

#include <cstdint>

#include <lzwcompress.hpp>

#include "front_end/job.hpp"
#include "front_end/options.hpp"

namespace front_end {

// Obtains the tables of both objects, before anything else is done. False when memory is short.
bool obtain_tables(codecs& c, lzwcompress::variant v);

// The codec's settings for a job of the run: its options, and for compressing the job's hash
// size.
lzwcompress::encoder_settings
encoder_settings_for(const run_settings& s, const build_description& build, std::int32_t hash_size);
lzwcompress::decoder_settings decoder_settings_for(const run_settings& s,
                                                   const build_description& build);

// How far a text input is read. Its text ends at the first Ctrl-Z either way; with
// whole_input the rest is read as well, though not compressed, to tell whether it held more
// than the Ctrl-Z padding of a DOS file, and its line ends are looked at.
enum class text_reading { to_text_end, whole_input };

struct compression {
    job_end end = job_end::completed;
    // The counts of the compression ratio: the input as counted, and the stream.
    std::int64_t counted_in = 0;
    std::int64_t counted_out = 0;
    // The input as text mode reads it would not come back: it held a carriage return without
    // its line feed, or data past the text's end, or line feeds both bare and after a carriage
    // return. Known only when the whole input is read.
    bool text_would_lose_data = false;

    bool grew() const { return counted_out > counted_in; }
};

// Compresses standard input (in text mode, up to the end of its text) into one stream on
// standard output.
compression compress_job(lzwcompress::encoder& e, const lzwcompress::encoder_settings& s,
                         text_reading reading);
// Restores the stream on standard input, its header checked (unless there is none) and still
// in hand, into standard output: on up to `threads` threads where the stream is long enough
// to gain.
job_end restore_job(codecs& c, const lzwcompress::decoder_settings& s, unsigned threads);

} // namespace front_end
