// The threaded decoder's interface over its pipeline (restoring_pipeline.hpp).
#include <new>

#include "host_threads.hpp"
#include "restoring_pipeline.hpp"

namespace lzwcompress {

threaded_decoder::threaded_decoder() noexcept = default;
// Destroying or replacing pipeline_ needs the full type of restoring_pipeline, which the header
// included here supplies.
threaded_decoder::~threaded_decoder() = default;
threaded_decoder::threaded_decoder(threaded_decoder&&) noexcept = default;
threaded_decoder& threaded_decoder::operator=(threaded_decoder&&) noexcept = default;

status threaded_decoder::start(const decoder_settings& s, unsigned threads,
                               std::uint64_t stream_size) noexcept {
    // The pipeline object is made by the first start and used again by later ones, which only pass
    // it new settings.
    if (!pipeline_) {
        // The nothrow form gives null when memory is short, and the caller gets out_of_memory; an
        // exception could not leave this noexcept function. As pipeline_ then stays null, a later
        // start tries again.
        pipeline_.reset(new (std::nothrow) detail::restoring_pipeline);
        if (!pipeline_) return status::out_of_memory;
    }
    return pipeline_->start(s, threads, stream_size);
}

progress threaded_decoder::decompress(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                      bool input_ends) noexcept {
    // Without a pipeline, as before the first start, no input is taken and no output given.
    if (!pipeline_) return {status::invalid_settings, 0, 0};
    return pipeline_->decompress(in, out, input_ends);
}

lent_progress threaded_decoder::decompress_lent(std::span<const std::uint8_t> in,
                                                bool input_ends) noexcept {
    if (!pipeline_) return {status::invalid_settings, 0, {}};
    return pipeline_->decompress_lent(in, input_ends);
}

int threaded_decoder::max_bits() const noexcept {
    // 0 stands for no pipeline; threads and corrupt_offset answer the same way.
    return pipeline_ ? pipeline_->max_bits() : 0;
}

bool threaded_decoder::block_mode() const noexcept {
    return pipeline_ && pipeline_->block_mode();
}

std::uint64_t threaded_decoder::corrupt_offset() const noexcept {
    return pipeline_ ? pipeline_->corrupt_offset() : 0;
}

unsigned threaded_decoder::threads() const noexcept {
    return pipeline_ ? pipeline_->threads() : 0;
}

unsigned available_threads() noexcept {
    return detail::processors_available();
}

} // namespace lzwcompress
