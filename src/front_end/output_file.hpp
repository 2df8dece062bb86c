// The output file of a named file: the question before an existing one is replaced, its
// replacement by a file made anew, and the outputs that this run has written.
#pragma once

#include "front_end/job.hpp"

namespace front_end {

// Whether the job may go on to create its output. An existing output is asked about (unless
// -f), and then removed, never written through; one that this run wrote for an earlier job is
// never replaced. Ends the job, with the reason reported, when it is to be skipped.
job_step may_write_output(const job& j, const run_state& run);
// Creates the output anew on standard output and records it as this run's. Ends the job, with
// the error reported, when it cannot be created.
job_step create_output(job& j, run_state& run);
// The job's output has been removed again: a file that has its identity later is none of this
// run's.
void forget_output(const job& j, run_state& run);

} // namespace front_end
