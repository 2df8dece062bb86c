#include "front_end/output_file.hpp"

#include <algorithm>
#include <cstring>

#include "front_end/partial_output.hpp"
#include "platform/console.hpp"
#include "platform/signals.hpp"
#include "platform/stream.hpp"

namespace front_end {
namespace {

using platform::print;
using platform::standard_error;

bool written_earlier(const run_state& run, const platform::file_identity& identity) {
    return std::ranges::find(run.written_outputs, identity) != run.written_outputs.end();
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

job_step may_write_output(const job& j, const run_state& run) {
    const char* name = j.output_name.c_str();
    platform::file_status existing;
    if (run.settings.to_stdout || !platform::get_entry_status(name, existing)) return std::nullopt;
    // Its source is gone already: a second job with the same output would lose it for good.
    if (written_earlier(run, existing.identity)) {
        print(standard_error, "%s: %s was written earlier in this run -- not overwritten\n",
              j.input_name.c_str(), name);
        return outcome::not_done;
    }
    if (!run.settings.overwrite_allowed && !overwrite_confirmed(name)) return outcome::not_done;
    // The name goes, and with it whatever it was (a link to the source or to a file elsewhere,
    // a FIFO): the output is made anew and writes through nothing.
    if (platform::remove_file(name)) return std::nullopt;
    platform::report_error(name);
    return outcome::failed;
}

job_step create_output(job& j, run_state& run) {
    const char* name = j.output_name.c_str();
    // Creating a file that must not exist yet cannot wait, so holding interrupts back here
    // delays none; and an output that exists is always one that an interrupt will remove.
    platform::interrupt_hold hold;
    const int handle = platform::create_new_file(name);
    if (handle < 0) {
        platform::report_error(name);
        return outcome::failed;
    }
    platform::bind_handle(platform::standard_output, handle);
    // Its identity tells the output from whatever may take its name later; without it, the
    // output could never be told to be this run's own.
    platform::file_status created;
    if (!platform::get_stream_status(platform::standard_output, created)) {
        platform::report_error(name);
        platform::abandon_stream(platform::standard_output);
        platform::remove_file(name);
        return outcome::failed;
    }
    j.output = created.identity;
    mark_partial_output(j.output_name, j.output);
    run.written_outputs.push_back(j.output);
    return std::nullopt;
}

void forget_output(const job& j, run_state& run) {
    std::erase(run.written_outputs, j.output);
}

} // namespace front_end
