// The output file of a named file: the question before an existing one is replaced, its
// replacement by a file made anew, and the outputs that this run has written.
#pragma once

#include "platform/file_system.hpp"

namespace front_end {

// Whether the job may go on to create its output. An existing output is asked about (unless
// -f), and then removed, never written through; one that this run wrote for an earlier job is
// never replaced. False, with the reason reported, when the job is to be skipped.
bool may_write_output();
// Creates the output anew on standard output and records it as this run's. False, with the
// error reported, when it cannot be created.
bool create_output();
// The output has been removed again: a file that has its identity later is none of this run's.
void forget_output(const platform::file_identity& output);

} // namespace front_end
