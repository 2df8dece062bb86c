// One job from standard input to standard output, when no file is named.
#pragma once

#include "front_end/job.hpp"

namespace front_end {

// The run's exit status.
int run_filter_job(run_state& run);

} // namespace front_end
