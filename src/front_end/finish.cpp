#include "front_end/finish.hpp"

#include <algorithm>
#include <string>

#include "front_end/abnormal_end.hpp"
#include "front_end/job.hpp"
#include "front_end/output_file.hpp"
#include "front_end/run_settings.hpp"
#include "front_end/source_file.hpp"
#include "platform/file_system.hpp"
#include "platform/stream.hpp"

namespace front_end {
namespace {

using platform::print;
using platform::standard_error;

constexpr std::uint32_t PERMISSION_BITS = 07777;
constexpr std::uint32_t SET_USER_ID = 04000;
constexpr std::uint32_t SET_GROUP_ID = 02000;

// What finishing has to say about the file once its report line has ended.
std::string pending_notice;

struct dos_words {
    std::uint16_t time_word;
    std::uint16_t date_word;
};

// MS-DOS dates run from 1980 to 2107; a time outside is clamped to the nearest end rather
// than packed into the wrong year.
dos_words pack_dos_date_time(platform::local_date_time t) {
    if (t.year < 1980) t = {1980, 1, 1, 0, 0, 0};
    if (t.year > 2107) t = {2107, 12, 31, 23, 59, 58};
    return {static_cast<std::uint16_t>(t.hours << 11 | t.minutes << 5 | t.seconds / 2),
            static_cast<std::uint16_t>((t.year - 1980) << 9 | t.month << 5 | t.day)};
}

// An output that cannot be completed must never replace its source.
void close_output() {
    if (!platform::close_stream(platform::standard_output)) write_error();
    job.output_open = 0;
}

void throw_output_away(const char* output_name) {
    if (run_settings.quiet_mode == 0) print(standard_error, " -- file unchanged");
    if (platform::remove_file(output_name))
        forget_output(job.output);
    else
        platform::report_error(output_name);
}

// Before the permission bits, since a change of owner clears the set-ID bits. A user who may
// not give a file away keeps the output as their own, without a word.
void take_over_owner(const char* output_name, const platform::file_status& source) {
    if (!platform::change_owner(output_name, source.owner, source.group))
        platform::change_group(output_name, source.group);
}

// A set-ID bit goes only with the owner (and set-group-ID also with the group) it was set for:
// one user's program must never run with the rights of another.
std::uint32_t bits_for_output(const char* output_name, const platform::file_status& source) {
    const std::uint32_t bits = source.mode & PERMISSION_BITS;
    platform::file_status output;
    if (!platform::get_entry_status(output_name, output) || output.owner != source.owner)
        return bits & ~(SET_USER_ID | SET_GROUP_ID);
    return output.group == source.group ? bits : bits & ~SET_GROUP_ID;
}

void take_over_attributes(const char* output_name, const platform::file_status& source) {
    take_over_owner(output_name, source);
    if (!platform::change_mode(output_name, bits_for_output(output_name, source)))
        platform::report_error(output_name);
    set_file_time(output_name, {source.access_time, source.modification_time});
}

// True when the source must stay beside its output: a FIFO, a device or a socket holds no copy
// of the data to replace, and a source that changed while it was read holds data that the
// output may lack.
bool source_stays(const char* input_name, const char* output_name,
                  const platform::file_status& source) {
    if (!job.source.regular) {
        if (run_settings.quiet_mode == 0) print(standard_error, " -- written to %s", output_name);
        return true;
    }
    if (!source_changed_since_opened(source)) return false;
    pending_notice += std::string(input_name) + ": changed while it was read -- not replaced\n";
    run_settings.exit_status = 2;
    return true;
}

// True when the source was removed.
bool replace_source(const char* input_name, const char* output_name,
                    const platform::file_status& source) {
    run_settings.exit_status = 0;
    take_over_attributes(output_name, source);
    if (source_stays(input_name, output_name, source)) return false;
    const bool removed = platform::remove_file(input_name);
    // Both files stay then, which is no replacement.
    if (!removed) {
        platform::report_error(input_name);
        run_settings.exit_status = 1;
    }
    if (run_settings.quiet_mode == 0) print(standard_error, " -- replaced with %s", output_name);
    return removed;
}

// The output lacks part of the source, which only -i would have kept; the notice ends in what
// became of the source.
void note_text_loss(const char* input_name, bool source_removed) {
    pending_notice += std::string(input_name) +
                      ": text mode would lose data of this file (use -i for binary files) -- " +
                      (source_removed ? "replaced anyway\n" : "not replaced\n");
}

// A file that did not gain, or whose text mode dropped data, is kept as it is unless forced.
bool source_kept_unforced() {
    return run_settings.force_replace == 0 &&
           (run_settings.exit_status == 2 || job.text_data_dropped);
}

} // namespace

void finish_file(const char* input_name, const char* output_name) {
    close_output();
    platform::file_status source;
    bool source_removed = false;
    if (!platform::get_file_status(input_name, source)) {
        platform::report_error(input_name);
    } else if (source_kept_unforced()) {
        throw_output_away(output_name);
        run_settings.exit_status = 2;
    } else {
        source_removed = replace_source(input_name, output_name, source);
    }
    if (job.text_data_dropped) note_text_loss(input_name, source_removed);
}

void end_report_line() {
    if (run_settings.quiet_mode == 0) print(standard_error, "\n");
    print(standard_error, "%s", pending_notice.c_str());
    pending_notice.clear();
}

void set_file_time(const char* name, const file_times& times) {
    const dos_words words =
        pack_dos_date_time(platform::to_local_date_time(times.modification_time));
    platform::set_dos_date_time(name, words.time_word, words.date_word);
}

} // namespace front_end
