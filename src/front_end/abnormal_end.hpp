// The ends of a job that stop the run: each reports, removes a partly written output file of
// this run, and keeps the source.
#pragma once

#include "front_end/job.hpp"

namespace front_end {

// The outcome of a job whose streams ended otherwise than completed.
outcome end_abnormally(const job& j, job_end end);
// "Not enough memory": the codec's tables could not be obtained.
void report_out_of_memory();
// The abort handler: removes what end_abnormally would, prints nothing, and ends the process
// with status 1.
[[noreturn]] void on_interrupt();

} // namespace front_end
