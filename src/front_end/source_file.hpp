// The named input of a job: what it was when it was opened, and whether it is still that.
#pragma once

#include "front_end/job.hpp"
#include "platform/file_system.hpp"

namespace front_end {

// Notes the input on standard input in the job. When the job writes standard output (with -c,
// and in filter mode), ends it (outcome failed) if the input is the very file that standard
// output writes, which would be read on and on as its own output grows.
job_step take_opened_source(job& j, const run_settings& s, bool writes_standard_output);
// True when the source is no longer the file as it was opened: it grew, shrank or was written
// while it was read, or its name (whose status is given) now leads to another file.
bool source_changed_since_opened(const job& j, const platform::file_status& named);

} // namespace front_end
