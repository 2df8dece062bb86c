/*
 * Runs one compress or restore job and ends the process on every path, so main never gets control
 * back.
 */
#include "front_end/filter_mode.hpp"

#include "front_end/codec_jobs.hpp"
#include "front_end/header_check.hpp"
#include "front_end/run_settings.hpp"
#include "platform/process.hpp"
#include "platform/stream.hpp"

namespace front_end {

void run_filter_job() {
    if (run_settings.decompress_mode == 0) {
        compress_job(text_reading::to_text_end);
        if (run_settings.quiet_mode == 0) platform::print(platform::standard_error, "\n");
        platform::end_process(run_settings.exit_status);
    }
    // With -n no header is looked at, so max_bits and block_mode keep their command-line values.
    if (run_settings.no_header == 0 && !read_stream_header("stdin")) platform::end_process(1);
    restore_job();
    platform::end_process(run_settings.exit_status);
}

} // namespace front_end
