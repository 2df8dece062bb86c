// Finishing a named file: the output replaces the source, or is thrown away.
#pragma once

#include <cstdint>

#include "front_end/job.hpp"

namespace front_end {

struct file_times {
    std::int64_t access_time = 0;
    std::int64_t modification_time = 0;
};

// Closes the output, then replaces the source with it (taking over its owner where that may
// be set, its permission bits and its date and time), or removes the output again when
// compression did not gain or text mode dropped data of the source (unless forced, either
// way). A source that is no plain file, or that changed while it was read, stays beside the
// output.
outcome finish_file(job& j, run_state& run);
// Ends the report line of a named file (with -v), then writes what finishing had to say
// about the file.
void end_report_line(const job& j, const run_settings& s);
// Gives the named file the modification time of the pair, to the 2-second step of MS-DOS.
void set_file_time(const char* name, const file_times& times);

} // namespace front_end
