// The output file that this run is writing for a named file, from its creation until it is
// closed complete: the only file that an abnormal end may remove.
#pragma once

#include <string>

#include "platform/file_system.hpp"

namespace front_end {

// The output just created on standard output, under this name. Called while interrupts are
// held back, so that no interrupt comes between the creation and this.
void mark_partial_output(const std::string& name, const platform::file_identity& identity);
// The output is closed and complete, or gone: it is no longer this run's to remove.
void unmark_partial_output();
bool has_partial_output();
// Closes the partial output without writing what is still buffered, and removes it, if its
// name still leads to it: a file put there meanwhile, by another run say, is not this one's.
void remove_partial_output();
// The same, safe in a signal handler.
void remove_partial_output_in_handler();

} // namespace front_end
