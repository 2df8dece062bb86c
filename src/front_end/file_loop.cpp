/*
 * Takes the named files one after another through a chain of steps: name and open the input,
 * settle whether the output may be written, create it, run the codec from standard input to
 * standard output, and finish the pair. A step returns an empty job_step to go on, or an outcome
 * that ends this file. The job carries names, hash size and the codec's findings between steps,
 * while run_state is shared by the whole run. Outcomes are gathered in one status, which can end
 * the loop early.
 */
#include "front_end/file_loop.hpp"

#include "front_end/abnormal_end.hpp"
#include "front_end/codec_jobs.hpp"
#include "front_end/finish.hpp"
#include "front_end/header_check.hpp"
#include "front_end/naming.hpp"
#include "front_end/output_file.hpp"
#include "front_end/ratio.hpp"
#include "front_end/run_status.hpp"
#include "front_end/source_file.hpp"
#include "platform/file_system.hpp"
#include "platform/stream.hpp"

namespace front_end {
namespace {

using platform::print;
using platform::standard_error;
using platform::standard_input;

// A file that is not a plain file, or whose size is unknown, may be of any length.
std::int32_t hash_size_for(const std::string& name, lzwcompress::variant v) {
    platform::file_status status;
    if (!platform::get_file_status(name.c_str(), status) || !status.regular)
        return lzwcompress::hash_capacity(v);
    return lzwcompress::hash_size_for(v, static_cast<std::uint64_t>(status.size));
}

job_step open_input(job& j, const run_settings& s) {
    // The codec reads standard input only, so the file is put behind that stream rather than
    // opened beside it.
    if (!platform::rebind(standard_input, j.input_name.c_str(), "rb")) {
        platform::report_error(j.input_name.c_str());
        return outcome::failed;
    }
    return take_opened_source(j, s, s.to_stdout);
}

// Decompression: finds the compressed input, checks its header and names the output.
job_step prepare_restore(const std::string& argument, job& j, const run_state& run) {
    // An argument without the suffix is taken as the restored file's name, and the compressed name
    // expected for it is opened instead.
    j.input_name = has_compressed_suffix(argument) ? argument : expected_compressed_name(argument);
    if (const job_step stop = open_input(j, run.settings)) return stop;
    if (!run.settings.no_header) {
        // Checked before any output is created, so a rejected file leaves none behind. The header
        // stays in hand, as restore_job needs it.
        switch (check_stream_header(j.input_name.c_str(), run.build.variant)) {
        case header_verdict::usable: break;
        case header_verdict::unreadable:
        case header_verdict::not_compressed:
        case header_verdict::too_wide: return outcome::failed;
        }
    }
    j.output_name = make_restored_name(j.input_name);
    return std::nullopt;
}

job_step prepare_compress(const std::string& argument, job& j, const run_state& run) {
    j.input_name = argument;
    if (has_compressed_suffix(argument)) {
        // The suffix shown is the argument's own last two characters, as the user typed them: a.Z
        // gives .Z.
        print(standard_error, "%s: already has %s suffix -- no change\n", argument.c_str(),
              argument.c_str() + argument.size() - 2);
        return outcome::not_done;
    }
    if (const job_step stop = open_input(j, run.settings)) return stop;
    // Only the encoder takes a hash size, so prepare_restore leaves this field alone.
    j.hash_size = hash_size_for(argument, run.build.variant);
    if (!run.settings.to_stdout && extension_is_cut(argument))
        print(standard_error, "%s: part of filename extension will be replaced by XZ\n",
              last_component(argument.c_str()));
    j.output_name = make_compressed_name(argument);
    return std::nullopt;
}

job_step open_output(job& j, run_state& run) {
    if (run.settings.to_stdout) return std::nullopt;
    if (const job_step stop = create_output(j, run)) return stop;
    // Begins the line that the compression report and finish_file add to; end_report_line closes
    // it.
    if (!run.settings.quiet_mode) print(standard_error, "%s: ", j.input_name.c_str());
    return std::nullopt;
}

// Runs the codec on the job's streams. Nothing when they were read and written to the end.
job_step run_codec(job& j, run_state& run) {
    const run_settings& s = run.settings;
    if (s.decompress_mode) {
        const job_end end =
            restore_job(run.codec, decoder_settings_for(s, run.build), run.restore_threads);
        if (end != job_end::completed) return end_abnormally(j, end);
        return std::nullopt;
    }
    // A file that may be replaced is read to its end, for text mode to tell what it drops.
    const compression c =
        compress_job(run.codec.encoder, encoder_settings_for(s, run.build, j.hash_size),
                     s.to_stdout ? text_reading::to_text_end : text_reading::whole_input);
    if (c.end != job_end::completed) return end_abnormally(j, c.end);
    if (!s.to_stdout && !s.quiet_mode) print_compression_report(c.counted_in, c.counted_out);
    // Both findings decide in finish_file whether the source is replaced. With 100 counted in, 100
    // out has not grown but 101 has, and the source is then kept unless force_replace is set. With
    // to_stdout the text finding stays false, as the input is not surveyed.
    j.grew = c.grew();
    j.text_would_lose_data = c.text_would_lose_data;
    return std::nullopt;
}

outcome process_file(const char* argument, run_state& run) {
    job j;
    const run_settings& s = run.settings;
    if (const job_step stop = s.decompress_mode ? prepare_restore(argument, j, run)
                                                : prepare_compress(argument, j, run))
        return *stop;
    if (const job_step stop = may_write_output(j, run)) return *stop;
    if (const job_step stop = open_output(j, run)) return *stop;
    if (const job_step stop = run_codec(j, run)) return *stop;
    // The stream went after those of the earlier files: there is nothing to finish.
    if (s.to_stdout) return j.grew ? outcome::not_done : outcome::done;
    const outcome result = finish_file(j, run);
    // When the run stops here, the report line is not ended and the job's notices go unprinted.
    if (result != outcome::run_stopped) end_report_line(j, s);
    return result;
}

} // namespace

int run_file_loop(run_state& run) {
    run_status status;
    for (const char* argument : run.settings.file_list) {
        status.add(process_file(argument, run));
        if (status.stopped()) break;
    }
    return status.exit_status();
}

} // namespace front_end
