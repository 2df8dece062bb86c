#include "front_end/partial_output.hpp"

#include <csignal>

#include "platform/stream.hpp"

namespace front_end {
namespace {

// The one piece of process-wide state of the front end, since the interrupt handler has to
// reach it and a handler takes no arguments. Name and identity are set before the flag, and
// not changed while the flag is set, so a handler never sees them half written.
std::string partial_output_name;
platform::file_identity partial_output_identity;
volatile std::sig_atomic_t partial_output_open = 0;

} // namespace

void mark_partial_output(const std::string& name, const platform::file_identity& identity) {
    partial_output_name = name;
    partial_output_identity = identity;
    partial_output_open = 1;
}

void unmark_partial_output() {
    partial_output_open = 0;
}

bool has_partial_output() {
    return partial_output_open != 0;
}

void remove_partial_output() {
    if (partial_output_open == 0) return;
    platform::abandon_stream(platform::standard_output);
    const char* name = partial_output_name.c_str();
    if (platform::names_file(name, partial_output_identity)) platform::remove_file(name);
    partial_output_open = 0;
}

void remove_partial_output_in_handler() {
    if (partial_output_open == 0) return;
    platform::abandon_handle_in_handler(platform::standard_output);
    const char* name = partial_output_name.c_str();
    if (platform::names_file(name, partial_output_identity)) platform::remove_file_in_handler(name);
}

} // namespace front_end
