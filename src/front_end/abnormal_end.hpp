// The ends of a job that stop the process: each reports, removes a partly written output file
// of this run, and ends with status 1.
#pragma once

namespace front_end {

// Writing standard output failed.
[[noreturn]] void write_error();
// Reading standard input failed; never taken for its end.
[[noreturn]] void read_error();
// A compressed stream that no compressor could have written.
[[noreturn]] void corrupt_input();
// The abort handler: removes what write_error would, prints nothing.
[[noreturn]] void on_interrupt();

} // namespace front_end
