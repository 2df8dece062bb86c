// One job of the run: a named file on its way through the per-file loop, or, in filter mode,
// standard input to standard output. What the steps of a job share is in its value, what the
// jobs of a run share in the run's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <lzwcompress.hpp>

#include "front_end/build.hpp"
#include "front_end/options.hpp"
#include "platform/file_system.hpp"

namespace front_end {

// What became of a job; the run's status is folded from these (see run_status).
enum class outcome : std::uint8_t {
    done,
    not_done, // left as it was, for a reason that is no error
    failed,
    // Failed so that the run handles no further file: a failed read or write, a damaged stream.
    run_stopped,
    out_of_memory, // the codec's tables could not be obtained; the run goes no further
};

// How a job's reading and writing of its streams ended.
enum class job_end : std::uint8_t {
    completed,
    write_failed,
    read_failed, // never taken for the end of the input
    corrupt_input,
    out_of_memory,
};

// A step of a job: nothing when the job goes on, or the outcome that the job ends with there.
using job_step = std::optional<outcome>;

struct job {
    std::string input_name = "stdin";
    std::string output_name{}; // empty in filter mode
    // The encoder's hash size, chosen for the size of the input.
    std::int32_t hash_size = 0;
    // The named input as it was when it was opened, to tell at the end whether it changed.
    platform::file_status source{};
    // The output file of a named file, from its creation on.
    platform::file_identity output{};
    // The compressed stream is larger than the input counted.
    bool grew = false;
    // Text mode would lose data of the named file: restoring cannot bring it back.
    bool text_would_lose_data = false;
    // What finishing has to say about the file once its report line has ended.
    std::string notices{};
};

// The encoder and the decoder of the run, whose tables are obtained before anything else. Each
// is started anew for every job, whose stream it then writes or restores as it would alone.
struct codecs {
    lzwcompress::encoder encoder;
    lzwcompress::decoder decoder;
    // Restores on several threads where the run may use them; its threads stay for the run's
    // later streams.
    lzwcompress::threaded_decoder threaded;
};

// What the jobs of one run share.
struct run_state {
    const run_settings& settings;
    const build_description& build;
    codecs& codec;
    // The threads restoring may use (restore_threads.hpp), read once for the run.
    unsigned restore_threads = 1;
    // The output files this run has written, whose sources are gone: none is replaced again.
    std::vector<platform::file_identity> written_outputs{};
};

} // namespace front_end
