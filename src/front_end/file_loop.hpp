// Compressing or restoring each named file in place.
#pragma once

#include "front_end/job.hpp"

namespace front_end {

// Handles every name of the file list in order; a failure that concerns one file is reported
// and the loop goes on with the next. The run's exit status.
int run_file_loop(run_state& run);

} // namespace front_end
