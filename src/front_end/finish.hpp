// Finishing a named file: the output replaces the source, or is thrown away.
#pragma once

#include "front_end/job.hpp"

namespace front_end {

// Closes the output, then replaces the source with it, or removes the output again when
// compression did not gain or text mode would lose data of the source (unless forced, either
// way). Before it is closed, the output takes over the source's owner where that may be given,
// its permission bits and its date and time. The source is removed only while the output's
// name still leads to the very file this job wrote; a source that is no plain file, or that
// changed while it was read, stays beside the output.
outcome finish_file(job& j, run_state& run);
// Ends the report line of a named file (with -v), then writes what finishing had to say
// about the file.
void end_report_line(const job& j, const run_settings& s);

} // namespace front_end
