#include "front_end/finish.hpp"

#include <string>

#include "front_end/abnormal_end.hpp"
#include "front_end/output_file.hpp"
#include "front_end/partial_output.hpp"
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

// Gives the output the modification time of the source, to the 2-second step of MS-DOS.
void take_over_time(const platform::file_status& source) {
    const dos_words words =
        pack_dos_date_time(platform::to_local_date_time(source.modification_time));
    platform::set_dos_date_time(platform::standard_output, words.time_word, words.date_word);
}

// Before the permission bits, since a change of owner clears the set-ID bits. A user who may
// not give a file away keeps the output as their own, without a word.
void take_over_owner(const platform::file_status& source) {
    if (!platform::change_owner(platform::standard_output, source.owner, source.group))
        platform::change_group(platform::standard_output, source.group);
}

// A set-ID bit goes only with the owner (and set-group-ID also with the group) it was set for:
// one user's program must never run with the rights of another.
std::uint32_t bits_for_output(const platform::file_status& source) {
    const std::uint32_t bits = source.mode & PERMISSION_BITS;
    platform::file_status output;
    if (!platform::get_stream_status(platform::standard_output, output) ||
        output.owner != source.owner)
        return bits & ~(SET_USER_ID | SET_GROUP_ID);
    return output.group == source.group ? bits : bits & ~SET_GROUP_ID;
}

// Through the open output, never through its name, which anyone who may write the folder can
// have made a link to another file by now. False, with the error reported, when the permission
// bits could not be set.
bool take_over_attributes(const job& j, const platform::file_status& source) {
    take_over_owner(source);
    const bool mode_set = platform::change_mode(platform::standard_output, bits_for_output(source));
    if (!mode_set) platform::report_error(j.output_name.c_str());
    take_over_time(source);
    return mode_set;
}

// An output that cannot be completed must never replace its source.
bool close_output() {
    if (!platform::close_stream(platform::standard_output)) return false;
    unmark_partial_output();
    return true;
}

// Only while its name still leads to the output: a file put there meanwhile is not this run's.
outcome throw_output_away(const job& j, run_state& run) {
    if (!run.settings.quiet_mode) print(standard_error, " -- file unchanged");
    const char* output_name = j.output_name.c_str();
    if (!platform::names_file(output_name, j.output)) return outcome::not_done;
    if (!platform::remove_file(output_name)) {
        platform::report_error(output_name);
        return outcome::failed;
    }
    forget_output(j, run);
    return outcome::not_done;
}

// The status a source that stays leaves, when it must stay beside its output: a FIFO, a
// device or a socket holds no copy of the data to replace, and a source that changed while it
// was read holds data that the output may lack.
job_step source_stays(job& j, const run_settings& s, const platform::file_status& source) {
    if (!j.source.regular) {
        if (!s.quiet_mode) print(standard_error, " -- written to %s", j.output_name.c_str());
        return outcome::done;
    }
    if (!source_changed_since_opened(j, source)) return std::nullopt;
    j.notices += j.input_name + ": changed while it was read -- not replaced\n";
    return outcome::not_done;
}

struct replacement {
    outcome result;
    bool source_removed;
};

replacement replace_source(job& j, const run_settings& s, const platform::file_status& source,
                           bool attributes_taken) {
    const char* output_name = j.output_name.c_str();
    // Removed, or replaced by another file or a link (by a second run, say), the output holds
    // the source's data no more where the user will look for it.
    if (!platform::names_file(output_name, j.output)) {
        j.notices += j.output_name + ": removed or replaced while it was written -- " +
                     j.input_name + " kept\n";
        return {outcome::failed, false};
    }
    if (const job_step stays = source_stays(j, s, source))
        return {attributes_taken ? *stays : outcome::failed, false};
    const bool removed = platform::remove_file(j.input_name.c_str());
    // Both files stay then, which is no replacement.
    if (!removed) platform::report_error(j.input_name.c_str());
    if (!s.quiet_mode)
        print(standard_error, removed ? " -- replaced with %s" : " -- written to %s", output_name);
    return {removed && attributes_taken ? outcome::done : outcome::failed, removed};
}

// The output does not restore to the source, as one made with -i would; the notice ends in
// what became of the source.
void note_text_loss(job& j, bool source_removed) {
    j.notices += j.input_name +
                 ": text mode would lose data of this file (use -i for binary files) -- " +
                 (source_removed ? "replaced anyway\n" : "not replaced\n");
}

} // namespace

outcome finish_file(job& j, run_state& run) {
    const run_settings& s = run.settings;
    platform::file_status source;
    const bool source_known = platform::get_file_status(j.input_name.c_str(), source);
    if (!source_known) platform::report_error(j.input_name.c_str());
    // A file that did not gain, or of which text mode would lose data, is kept as it is.
    const bool replacing =
        source_known && (s.force_replace || (!j.grew && !j.text_would_lose_data));
    // All is written before the attributes are set, so that no write comes after the time.
    if (!platform::flush(platform::standard_output))
        return end_abnormally(j, job_end::write_failed);
    const bool attributes_taken = !replacing || take_over_attributes(j, source);
    if (!close_output()) return end_abnormally(j, job_end::write_failed);
    // A source that is gone leaves its output as it was made, for its owner only.
    outcome result = outcome::failed;
    bool source_removed = false;
    if (replacing) {
        const replacement r = replace_source(j, s, source, attributes_taken);
        result = r.result;
        source_removed = r.source_removed;
    } else if (source_known) {
        result = throw_output_away(j, run);
    }
    if (j.text_would_lose_data) note_text_loss(j, source_removed);
    return result;
}

void end_report_line(const job& j, const run_settings& s) {
    if (!s.quiet_mode) print(standard_error, "\n");
    print(standard_error, "%s", j.notices.c_str());
}

} // namespace front_end
