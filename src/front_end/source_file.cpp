#include "front_end/source_file.hpp"

#include "front_end/job.hpp"
#include "front_end/run_settings.hpp"
#include "platform/stream.hpp"

namespace front_end {
namespace {

bool is_standard_output(const platform::file_status& source) {
    platform::file_status output;
    return source.regular && platform::get_stream_status(platform::standard_output, output) &&
           output.identity == source.identity;
}

} // namespace

bool take_opened_source(const std::string& name) {
    // A source whose status is unknown counts as no plain file, and is never removed.
    job.source = {};
    platform::get_stream_status(platform::standard_input, job.source);
    if (run_settings.to_stdout == 0 || !is_standard_output(job.source)) return true;
    platform::print(platform::standard_error, "%s: is standard output -- %s\n", name.c_str(),
                    run_settings.decompress_mode != 0 ? "not restored" : "not compressed");
    run_settings.exit_status = 1;
    return false;
}

bool source_changed_since_opened(const platform::file_status& named) {
    const platform::file_status& then = job.source;
    platform::file_status now;
    if (!platform::get_stream_status(platform::standard_input, now)) return true;
    return named.identity != then.identity || now.size != then.size ||
           now.modification_time != then.modification_time ||
           now.modification_nanoseconds != then.modification_nanoseconds;
}

} // namespace front_end
