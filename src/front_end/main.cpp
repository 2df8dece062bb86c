#include "front_end/abnormal_end.hpp"
#include "front_end/codec_jobs.hpp"
#include "front_end/file_loop.hpp"
#include "front_end/filter_mode.hpp"
#include "front_end/options.hpp"
#include "front_end/run_settings.hpp"
#include "platform/process.hpp"
#include "platform/signals.hpp"

namespace {

constexpr int ABORT_SIGNAL = 4;

} // namespace

int main(int argc, char** argv) {
    // Before anything is opened: a file of the run that became standard error would take in
    // the messages, and one that became standard input would answer the prompt.
    if (!platform::open_closed_standard_handles()) platform::end_process_now(1);
    front_end::obtain_codecs();
    platform::register_software_signal(ABORT_SIGNAL, front_end::on_interrupt);
    // An interrupt from outside must not leave a partly written output behind.
    platform::bind_host_interrupts(front_end::on_interrupt);
    platform::ignore_file_size_limit_signal();
    front_end::read_invocation_name(argc > 0 ? argv[0] : nullptr);
    front_end::read_arguments(argc, argv);
    front_end::clamp_max_bits();
    if (front_end::file_list.empty()) front_end::run_filter_job();
    front_end::run_file_loop();
    platform::end_process(front_end::run_settings.exit_status);
}
