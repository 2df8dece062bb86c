// The invocation name, the options and the file names of the command line.
#pragma once

#include <vector>

namespace front_end {

// The file-name arguments in command-line order.
extern std::vector<const char*> file_list;

void read_invocation_name(const char* argument0);
// Reads every option into run_settings and every name into file_list; ends the process with
// status 1 on a command-line error.
void read_arguments(int argc, char** argv);
// Brings max_bits into 9..BITS.
void clamp_max_bits();

void print_usage();
void print_version();

} // namespace front_end
