#include "front_end/abnormal_end.hpp"
#include "front_end/build_settings.hpp"
#include "front_end/codec_jobs.hpp"
#include "front_end/file_loop.hpp"
#include "front_end/filter_mode.hpp"
#include "front_end/options.hpp"
#include "front_end/restore_threads.hpp"
#include "platform/process.hpp"
#include "platform/signals.hpp"

namespace {

constexpr int ABORT_SIGNAL = 4;

} // namespace

int main(int argc, char** argv) {
    using namespace front_end;
    // Before anything is opened: a file of the run that became standard error would take in
    // the messages, and one that became standard input would answer the prompt.
    if (!platform::open_closed_standard_handles()) platform::end_process_now(1);
    codecs codec;
    if (!obtain_tables(codec, THIS_BUILD.variant)) {
        report_out_of_memory();
        platform::end_process(254);
    }
    platform::register_software_signal(ABORT_SIGNAL, on_interrupt);
    // An interrupt from outside must not leave a partly written output behind.
    platform::bind_host_interrupts(on_interrupt);
    platform::ignore_file_size_limit_signal();

    const command_line line = read_command_line({argv, static_cast<std::size_t>(argc)}, THIS_BUILD);
    for (int i = 0; i < line.version_requests; ++i)
        print_version(THIS_BUILD);
    if (const auto* error = std::get_if<command_line_error>(&line.read)) {
        print_command_line_error(*error);
        platform::end_process(1);
    }
    run_state run{std::get<run_settings>(line.read), THIS_BUILD, codec, restore_threads()};
    platform::end_process(run.settings.file_list.empty() ? run_filter_job(run)
                                                         : run_file_loop(run));
}
