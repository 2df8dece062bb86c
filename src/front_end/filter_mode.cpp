/*
 * Runs the codec once from standard input to standard output, with no output file to create and no
 * source to replace. The opened input is accepted first, then compressed or restored, and the
 * single outcome passes through run_status to become the exit status.
 */
#include "front_end/filter_mode.hpp"

#include "front_end/abnormal_end.hpp"
#include "front_end/codec_jobs.hpp"
#include "front_end/header_check.hpp"
#include "front_end/ratio.hpp"
#include "front_end/run_status.hpp"
#include "front_end/source_file.hpp"
#include "platform/stream.hpp"

namespace front_end {
namespace {

outcome compress_filter_job(const job& j, run_state& run) {
    const run_settings& s = run.settings;
    // No source is replaced here, so nothing past the text's end has to be read to learn what text
    // mode drops.
    const compression c =
        compress_job(run.codec.encoder, encoder_settings_for(s, run.build, j.hash_size),
                     text_reading::to_text_end);
    if (c.end != job_end::completed) return end_abnormally(j, c.end);
    if (!s.quiet_mode) {
        if (!s.to_stdout) print_compression_report(c.counted_in, c.counted_out);
        platform::print(platform::standard_error, "\n");
    }
    // The stream has been written either way; growth, such as 100 counted in and 101 out, only
    // changes the status.
    return c.grew() ? outcome::not_done : outcome::done;
}

outcome restore_filter_job(const job& j, run_state& run) {
    const run_settings& s = run.settings;
    if (!s.no_header &&
        check_stream_header(j.input_name.c_str(), run.build.variant) != header_verdict::usable)
        return outcome::failed;
    const job_end end =
        restore_job(run.codec, decoder_settings_for(s, run.build), run.restore_threads);
    return end == job_end::completed ? outcome::done : end_abnormally(j, end);
}

outcome filter_job(job& j, run_state& run) {
    if (const job_step stop = take_opened_source(j, run.settings, true)) return *stop;
    return run.settings.decompress_mode ? restore_filter_job(j, run) : compress_filter_job(j, run);
}

} // namespace

int run_filter_job(run_state& run) {
    // The input's length is not looked up, so the hash table gets its full capacity.
    job j{.hash_size = lzwcompress::hash_capacity(run.build.variant)};
    run_status status;
    status.add(filter_job(j, run));
    return status.exit_status();
}

} // namespace front_end
