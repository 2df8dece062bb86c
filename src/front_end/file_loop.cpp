/*
 * Takes the names in file_list one after another through a job: find and open the input, settle
 * the output's name, open the output, run the codec, finish the files. The steps share job,
 * run_settings and the two standard streams, so their order matters: the names and the hash size
 * must be set before the output is created and the codec starts. A step that returns false ends
 * the work on that file, and the loop goes on to the next.
 */
#include "front_end/file_loop.hpp"

#include "front_end/build_settings.hpp"
#include "front_end/codec_jobs.hpp"
#include "front_end/finish.hpp"
#include "front_end/header_check.hpp"
#include "front_end/job.hpp"
#include "front_end/naming.hpp"
#include "front_end/options.hpp"
#include "front_end/output_file.hpp"
#include "front_end/run_settings.hpp"
#include "front_end/source_file.hpp"
#include "platform/file_system.hpp"
#include "platform/stream.hpp"

namespace front_end {
namespace {

using platform::print;
using platform::standard_error;
using platform::standard_input;
using platform::standard_output;

// A file that is not a plain file, or whose size is unknown, may be of any length.
std::int32_t hash_size_for(const std::string& name) {
    platform::file_status status;
    if (!platform::get_file_status(name.c_str(), status) || !status.regular)
        return lzwcompress::hash_capacity(BUILD_VARIANT);
    return lzwcompress::hash_size_for(BUILD_VARIANT, static_cast<std::uint64_t>(status.size));
}

// Puts the file in the place of standard input, where the codec reads. A failed open is reported
// here, so callers just return.
bool open_input(const std::string& name, const char* mode) {
    if (!platform::rebind(standard_input, name.c_str(), mode)) {
        platform::report_error(name.c_str());
        return false;
    }
    return take_opened_source(name);
}

// Decompression: finds the compressed input, checks its header and names the output.
bool prepare_restore(const std::string& argument) {
    job.input_name =
        has_compressed_suffix(argument) ? argument : expected_compressed_name(argument);
    if (!open_input(job.input_name, "rb")) return false;
    // Checked before an output is named or created, so a file with a bad header leaves none
    // behind.
    if (run_settings.no_header == 0 && !read_stream_header(job.input_name.c_str())) return false;
    job.output_name = make_restored_name(job.input_name);
    return true;
}

bool prepare_compress(const std::string& argument) {
    job.input_name = argument;
    if (has_compressed_suffix(argument)) {
        // The suffix shown is the last two characters of the argument itself.
        print(standard_error, "%s: already has %s suffix -- no change\n", argument.c_str(),
              argument.c_str() + argument.size() - 2);
        return false;
    }
    if (!open_input(argument, "rb")) return false;
    // Must be set before compress_job, which copies it into the encoder's settings.
    run_settings.hash_size = hash_size_for(argument);
    if (run_settings.to_stdout == 0 && extension_is_cut(argument))
        print(standard_error, "%s: part of filename extension will be replaced by XZ\n",
              last_component(argument.c_str()));
    job.output_name = make_compressed_name(argument);
    return true;
}

bool open_output() {
    if (run_settings.to_stdout != 0) return true;
    if (!create_output()) return false;
    // Left without a line end, so that the ratio follows on the same line. Printing after the
    // output is created keeps a failure there from following a half-written line.
    if (run_settings.quiet_mode == 0) print(standard_error, "%s: ", job.input_name.c_str());
    return true;
}

void process_file(const char* argument) {
    // Clears the 2 that a grown stream of an earlier file may have left.
    run_settings.exit_status = 0;
    const bool restoring = run_settings.decompress_mode != 0;
    if (!(restoring ? prepare_restore(argument) : prepare_compress(argument))) return;
    if (!may_write_output() || !open_output()) return;
    // A file that may be replaced is read to its end, for text mode to tell what it drops.
    const text_reading reading =
        run_settings.to_stdout != 0 ? text_reading::to_text_end : text_reading::whole_input;
    // Cleared for both directions, since restoring does not set it.
    job.text_data_dropped = false;
    if (restoring)
        restore_job();
    else
        job.text_data_dropped = compress_job(reading);
    // With -c there is no named output to finish.
    if (run_settings.to_stdout != 0) return;
    finish_file(job.input_name.c_str(), job.output_name.c_str());
    end_report_line();
}

} // namespace

void run_file_loop() {
    for (const char* argument : file_list)
        process_file(argument);
}

} // namespace front_end
