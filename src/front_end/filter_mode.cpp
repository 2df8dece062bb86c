#include "front_end/filter_mode.hpp"

#include "front_end/header_check.hpp"
#include "front_end/run_settings.hpp"
#include "lzw/compressor.hpp"
#include "lzw/decompressor.hpp"
#include "platform/process.hpp"
#include "platform/stream.hpp"

namespace front_end {

void run_filter_job() {
    using platform::translation;
    const translation plain =
        run_settings.text_factor == 2 ? translation::text : translation::binary;
    const bool restoring = run_settings.decompress_mode != 0;
    platform::set_translation(platform::standard_input, restoring ? translation::binary : plain);
    platform::set_translation(platform::standard_output, restoring ? plain : translation::binary);
    if (!restoring) {
        lzw::compress_stream();
        if (run_settings.quiet_mode == 0) platform::print(platform::standard_error, "\n");
        platform::end_process(run_settings.exit_status);
    }
    if (run_settings.no_header == 0 && !read_stream_header("stdin")) platform::end_process(1);
    lzw::decompress_stream();
    platform::end_process(run_settings.exit_status);
}

} // namespace front_end
