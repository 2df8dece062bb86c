// The names of the file being handled, shared by the per-file loop, the finishing and the
// abnormal ends.
#pragma once

#include <csignal>
#include <string>

#include "platform/file_system.hpp"

namespace front_end {

struct job_record {
    std::string input_name = "stdin";
    std::string output_name; // empty in filter mode
    // The named input as it was when it was opened, to tell at the end whether it changed.
    platform::file_status source;
    // The output file of a named file, from its creation on.
    platform::file_identity output;
    // Text mode dropped data of the named file that restoring cannot bring back.
    bool text_data_dropped = false;
    // Set from the opening of an output file of this run until it is closed: the only time
    // that an abnormal end may remove it. output_name does not change while it is set.
    volatile std::sig_atomic_t output_open = 0;
};

extern job_record job;

} // namespace front_end
