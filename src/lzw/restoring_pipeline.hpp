// The threaded decoder's work: a stream's table generations restored on several threads and
// given out in order.
//
//   caller's input
//        |
//        |  the first sequential_bytes, up to a clear code
//        +------------> stretch restorer on the caller's thread --------------> caller's out
//        |                     | its tables: `earlier`
//        |  the rest           v
//        v                 jobs in stream order (a ring of slots), each from a group
//   generation scanner     boundary after a clear code to one after job_bytes
//   (caller's thread)
//        |              +---------------------------------------------+
//        +-> job's   -->| worker: stretch restorer --> job's output   |--> caller's out
//            input ring |  pauses before a code that reaches back:    |    (the head job's,
//                       |  waits to be the head, adopts `earlier`     |    in order)
//                       +---------------------------------------------+
//                       the head done and given out: its entries over `earlier`
//
// The caller's thread restores the stream's start itself, so that a short stream, or one
// without clear codes, is restored as the one-thread decoder restores it, with no thread
// started. After the first clear code past sequential_bytes the rest goes to jobs: the caller's
// thread reads the input into the last job's ring while the scanner finds the generations'
// ends, and closes the job at the first end past job_bytes. A worker restores a job from its
// input ring into its output ring; the caller's thread gives out the head job's output, and once
// the head is done and given out, puts its entries over `earlier` and the next job becomes the
// head. A job whose stretch reaches back pauses until it is the head: `earlier` then holds the
// tables of the one-thread decoder at its start, and it goes on as that decoder would. A job's
// error is given after every byte before it, as the one-thread decoder gives it.
//
// Memory is bounded by the rings: a worker waits while its job's output ring is full and it is
// not the head, and the caller's thread takes no input while the last job's input ring is full
// or every slot holds a job.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "byte_ring.hpp"
#include "generation_scanner.hpp"
#include "stretch_restoring.hpp"

namespace lzwcompress::detail {

inline constexpr std::size_t KIB = 1024;
inline constexpr unsigned MOST_THREADS = 32;

// Job slots for n threads: besides the jobs at work, room for those restored and waiting for the
// head's output to be given, so that a slow head holds up no thread; fewer for two threads,
// whose memory is held to 12 MiB.
constexpr std::size_t slots_for(unsigned threads) {
    return 3 * std::size_t{threads} - 2;
}

// The sizes that shape the work. The tests take small ones, so that short streams go through
// every step.
struct pipeline_sizes {
    // The stream bytes restored on the caller's thread before the work is shared out, which
    // the caller's thread restores while the threads start: of a stream whose length is known,
    // and of one whose length is not, which may be short.
    std::uint64_t sequential_bytes = 256 * KIB;
    std::uint64_t sequential_bytes_unknown_length = 2048 * KIB;
    // A stream whose length is known to be shorter is restored on the caller's thread alone:
    // starting the threads and their tables costs more than they save on it.
    std::uint64_t shared_from = 4096 * KIB;
    // A job ends at the first end of a generation past this many bytes of input: mostly two
    // generations of 16-bit codes, each of at least 65280 codes. Each job costs the caller's
    // thread the waking of a worker.
    std::size_t job_bytes = 192 * KIB;
    // Each job slot's rings: a typical job's input and output fit, so that its input is read
    // whole while its worker restores the jobs before it.
    std::size_t input_ring = 512 * KIB;
    std::size_t output_ring = 1024 * KIB;
    // A worker gives out its output in steps of at most this much, so that the head's output
    // flows while it restores.
    std::size_t output_step = 512 * KIB;
};

struct job {
    std::condition_variable wake; // for its worker
    byte_ring input;
    byte_ring output;
    earlier_tables entries; // at its end
    std::uint64_t offset = 0;
    std::size_t input_bytes = 0;
    bool input_complete = false;
    // It may go to a worker: its input is complete, or its ring full.
    bool ready = false;
    bool taken = false; // by a worker
    bool done = false;  // its worker has ended it
    // Its worker waits for input or for room in its output.
    bool wants_input = false;
    bool wants_room = false;
    bool cancelled = false;
    status failure = status::ok;
    std::uint64_t corrupt_at = 0;
};

class restoring_pipeline {
  public:
    explicit restoring_pipeline(const pipeline_sizes& sizes = {});
    ~restoring_pipeline();
    restoring_pipeline(const restoring_pipeline&) = delete;
    restoring_pipeline& operator=(const restoring_pipeline&) = delete;

    status start(const decoder_settings& s, unsigned threads,
                 std::uint64_t stream_size = unknown_size);
    progress decompress(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                        bool input_ends);
    lent_progress decompress_lent(std::span<const std::uint8_t> in, bool input_ends);

    int max_bits() const;
    bool block_mode() const;
    std::uint64_t corrupt_offset() const { return corrupt_at_; }
    unsigned threads() const { return phase_ == phase::unstarted ? 0 : threads_; }

  private:
    enum class phase : std::uint8_t { unstarted, sequential, shared, ended, failed };
    class worker_pool;

    // The caller's thread restoring; false once the rest is to be shared out.
    bool restore_alone(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                       bool input_ends, std::span<const std::uint8_t>* lent, progress& p);
    void share_out();
    // One call's share of the shared phase: output copied into `out`, or lent when lent is set.
    void restore_shared(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                        bool input_ends, std::span<const std::uint8_t>* lent, progress& p);

    const pipeline_sizes sizes_;
    std::unique_ptr<worker_pool> pool_;
    std::unique_ptr<stretch_restorer> alone_;
    decoder_settings settings_;
    unsigned threads_ = 1;
    phase phase_ = phase::unstarted;
    std::uint64_t corrupt_at_ = 0;
    status failure_ = status::invalid_settings;
};

} // namespace lzwcompress::detail
