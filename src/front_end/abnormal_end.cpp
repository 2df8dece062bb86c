/*
 * Turns the end of a job into a message, the removal of its partial output and an outcome for the
 * run. A completed job returns at once with its output untouched. An interrupt skips the message
 * and leaves the process directly.
 */
#include "front_end/abnormal_end.hpp"

#include "front_end/partial_output.hpp"
#include "platform/file_system.hpp"
#include "platform/process.hpp"
#include "platform/stream.hpp"

namespace front_end {

outcome end_abnormally(const job& j, job_end end) {
    switch (end) {
    case job_end::completed: return outcome::done;
    // The name depends on whether a partial output exists, so it is picked before the removal
    // below.
    case job_end::write_failed:
        // Standard output is named as such in filter mode and with -c, where no output file
        // exists.
        platform::report_stream_error(has_partial_output() ? j.output_name.c_str() : "stdout",
                                      platform::standard_output);
        platform::abandon_stream(platform::standard_output);
        break;
    case job_end::read_failed:
        platform::report_stream_error(j.input_name.c_str(), platform::standard_input);
        break;
    case job_end::corrupt_input:
        platform::print(platform::standard_error, "%s: corrupt input\n", j.input_name.c_str());
        break;
    // Returns from within the switch, since its outcome differs from the run_stopped that the
    // other failures share.
    case job_end::out_of_memory:
        report_out_of_memory();
        remove_partial_output();
        return outcome::out_of_memory;
    }
    remove_partial_output();
    return outcome::run_stopped;
}

void report_out_of_memory() {
    platform::print(platform::standard_error, "Not enough memory\n");
}

void on_interrupt() {
    remove_partial_output_in_handler();
    platform::end_process_now(1);
}

} // namespace front_end
