#include "front_end/abnormal_end.hpp"

#include "front_end/job.hpp"
#include "platform/file_system.hpp"
#include "platform/process.hpp"
#include "platform/stream.hpp"

namespace front_end {
namespace {

// A partly written output of a named file is closed without its buffer and removed; other
// outputs (standard output in filter mode and with -c) are not this run's to remove.
void remove_partial_output() {
    if (job.output_open == 0) return;
    platform::abandon_stream(platform::standard_output);
    platform::remove_file(job.output_name.c_str());
    job.output_open = 0;
}

// Standard output is named as such in filter mode and with -c, where no output file exists.
const char* output_label() {
    return job.output_open != 0 ? job.output_name.c_str() : "stdout";
}

} // namespace

void write_error() {
    platform::report_stream_error(output_label(), platform::standard_output);
    platform::abandon_stream(platform::standard_output);
    remove_partial_output();
    platform::end_process(1);
}

void read_error() {
    platform::report_stream_error(job.input_name.c_str(), platform::standard_input);
    remove_partial_output();
    platform::end_process(1);
}

void corrupt_input() {
    platform::print(platform::standard_error, "%s: corrupt input\n", job.input_name.c_str());
    remove_partial_output();
    platform::end_process(1);
}

void on_interrupt() {
    if (job.output_open != 0) {
        platform::abandon_handle_in_handler(platform::standard_output);
        platform::remove_file_in_handler(job.output_name.c_str());
    }
    platform::end_process_now(1);
}

} // namespace front_end
