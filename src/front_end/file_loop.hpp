// Compressing or restoring each named file in place.
#pragma once

namespace front_end {

// Handles every entry of file_list in order; a failure that concerns one file is reported and
// the loop goes on with the next.
void run_file_loop();

} // namespace front_end
