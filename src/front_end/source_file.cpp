/*
 * Tells files apart by the status the platform reports: that of standard input is stored in the
 * job when the source is taken, and a later check compares fresh ones with it.
 */
#include "front_end/source_file.hpp"

#include "platform/stream.hpp"

namespace front_end {
namespace {

bool is_standard_output(const platform::file_status& source) {
    platform::file_status output;
    // A terminal is commonly input and output at once, so sameness counts for a regular file
    // alone.
    return source.regular && platform::get_stream_status(platform::standard_output, output) &&
           output.identity == source.identity;
}

} // namespace

job_step take_opened_source(job& j, const run_settings& s, bool writes_standard_output) {
    // A source whose status is unknown counts as no plain file, and is never removed.
    j.source = {};
    platform::get_stream_status(platform::standard_input, j.source);
    if (!writes_standard_output || !is_standard_output(j.source)) return std::nullopt;
    platform::print(platform::standard_error, "%s: is standard output -- %s\n",
                    j.input_name.c_str(), s.decompress_mode ? "not restored" : "not compressed");
    return outcome::failed;
}

bool source_changed_since_opened(const job& j, const platform::file_status& named) {
    const platform::file_status& then = j.source;
    platform::file_status now;
    if (!platform::get_stream_status(platform::standard_input, now)) return true;
    // The identity compared is the name's, since the open stream stays on its file when the name
    // is moved to another.
    return named.identity != then.identity || now.size != then.size ||
           now.modification_time != then.modification_time ||
           now.modification_nanoseconds != then.modification_nanoseconds;
}

} // namespace front_end
