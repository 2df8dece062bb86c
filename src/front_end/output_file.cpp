#include "front_end/output_file.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "front_end/job.hpp"
#include "front_end/run_settings.hpp"
#include "platform/console.hpp"
#include "platform/signals.hpp"
#include "platform/stream.hpp"

namespace front_end {
namespace {

using platform::print;
using platform::standard_error;

std::vector<platform::file_identity> written_outputs;

bool written_earlier(const platform::file_identity& identity) {
    return std::find(written_outputs.begin(), written_outputs.end(), identity) !=
           written_outputs.end();
}

// Reads the reply to the overwrite prompt; true only for a reply that begins with 'y'.
bool reply_is_yes() {
    char answer[2] = {'n', '\0'};
    const int got = platform::read_console(answer, sizeof answer);
    if (got < 0) {
        platform::report_error("stderr");
        return false;
    }
    bool line_ended =
        got > 0 && std::memchr(answer, '\n', static_cast<std::size_t>(got)) != nullptr;
    // The rest of the line is dropped, so that it never answers the next prompt.
    for (char dropped = '\0'; got > 0 && !line_ended;) {
        const int more = platform::read_console(&dropped, 1);
        if (more < 0) platform::report_error("stderr");
        if (more <= 0) break;
        line_ended = dropped == '\n';
    }
    return answer[0] == 'y';
}

bool overwrite_confirmed(const char* name) {
    print(standard_error, "%s already exists;", name);
    print(standard_error, " do you wish to overwrite %s (y or n)? ", name);
    platform::flush(standard_error);
    if (platform::console_is_terminal() && reply_is_yes()) return true;
    print(standard_error, "\tnot overwritten\n");
    return false;
}

} // namespace

bool may_write_output() {
    const char* name = job.output_name.c_str();
    platform::file_status existing;
    if (run_settings.to_stdout != 0 || !platform::get_entry_status(name, existing)) return true;
    // Its source is gone already: a second job with the same output would lose it for good.
    if (written_earlier(existing.identity)) {
        print(standard_error, "%s: %s was written earlier in this run -- not overwritten\n",
              job.input_name.c_str(), name);
        run_settings.exit_status = 2;
        return false;
    }
    if (run_settings.overwrite_allowed == 0 && !overwrite_confirmed(name)) return false;
    // The name goes, and with it whatever it was (a link to the source or to a file elsewhere,
    // a FIFO): the output is made anew and writes through nothing.
    if (platform::remove_file(name)) return true;
    platform::report_error(name);
    return false;
}

bool create_output() {
    const char* name = job.output_name.c_str();
    // Creating a file that must not exist yet cannot wait, so holding interrupts back here
    // delays none; and an output that exists is always one that an interrupt will remove.
    platform::interrupt_hold hold;
    const int handle = platform::create_new_file(name);
    if (handle < 0) {
        platform::report_error(name);
        return false;
    }
    platform::bind_handle(platform::standard_output, handle);
    job.output_open = 1;
    job.output = {};
    platform::file_status created;
    if (platform::get_handle_status(handle, created)) {
        job.output = created.identity;
        written_outputs.push_back(created.identity);
    }
    return true;
}

void forget_output(const platform::file_identity& output) {
    std::erase(written_outputs, output);
}

} // namespace front_end
