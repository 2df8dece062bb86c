#include "front_end/codec_jobs.hpp"

#include "front_end/line_ends.hpp"
#include "platform/file_system.hpp"
#include "platform/stream.hpp"

namespace front_end {
namespace {

using lzwcompress::progress;
using lzwcompress::status;
using platform::standard_input;
using platform::standard_output;

// Makes input available once what is in hand has been taken; true when none will follow. A
// read failure is never taken for the end of the input. A text is translated as it is read,
// and its line ends are looked at before.
class input_pump {
  public:
    input_pump(lzwcompress::text_reader* text, line_end_survey* line_ends)
        : text_(text), line_ends_(line_ends) {}
    bool over() {
        if (over_ || !platform::bytes_in_hand(standard_input).empty()) return over_;
        if (!platform::refill(standard_input)) {
            over_ = true;
        } else if (text_ != nullptr) {
            const auto bytes = platform::bytes_in_hand(standard_input);
            if (line_ends_ != nullptr) line_ends_->look_at(bytes);
            const progress p = text_->translate(bytes, bytes);
            platform::keep_in_hand(standard_input, p.given);
            over_ = text_->ended();
        }
        return over_;
    }

  private:
    lzwcompress::text_reader* text_;
    line_end_survey* line_ends_;
    bool over_ = false;
};

// Reads on from the first Ctrl-Z of a text, without compressing, and hands every byte to the
// reader, which keeps none of it and notes whether any was more than the Ctrl-Z padding of a
// DOS file. Reading stops as soon as that is known: a device may never end.
void read_past_text_end(lzwcompress::text_reader& text) {
    while (!text.dropped_data() && platform::refill(standard_input)) {
        const auto rest = platform::bytes_in_hand(standard_input);
        text.translate(rest, {});
        platform::take(standard_input, rest.size());
    }
    text.end();
}

job_end flush_output() {
    return platform::flush(standard_output) ? job_end::completed : job_end::write_failed;
}

// A codec object that cannot obtain its tables.
bool short_of_memory(status started) {
    return started == status::out_of_memory;
}

} // namespace

bool obtain_tables(codecs& c, lzwcompress::variant v) {
    return !short_of_memory(c.encoder.start(lzwcompress::default_encoder_settings(v))) &&
           !short_of_memory(c.decoder.start(lzwcompress::default_decoder_settings(v)));
}

lzwcompress::encoder_settings encoder_settings_for(const run_settings& s,
                                                   const build_description& build,
                                                   std::int32_t hash_size) {
    lzwcompress::encoder_settings e = lzwcompress::default_encoder_settings(build.variant);
    e.max_bits = s.max_bits;
    e.block_mode = s.block_mode;
    e.header = !s.no_header;
    e.hash_size = hash_size;
    e.text_input = s.text_mode();
    return e;
}

lzwcompress::decoder_settings decoder_settings_for(const run_settings& s,
                                                   const build_description& build) {
    lzwcompress::decoder_settings d = lzwcompress::default_decoder_settings(build.variant);
    d.max_bits = s.max_bits;
    d.block_mode = s.block_mode;
    d.header = !s.no_header;
    d.text_output = s.text_mode();
    return d;
}

compression compress_job(lzwcompress::encoder& e, const lzwcompress::encoder_settings& s,
                         text_reading reading) {
    compression result;
    if (short_of_memory(e.start(s))) return {.end = job_end::out_of_memory};
    const bool whole_input_read = s.text_input && reading == text_reading::whole_input;
    lzwcompress::text_reader text;
    line_end_survey line_ends;
    input_pump input(s.text_input ? &text : nullptr, whole_input_read ? &line_ends : nullptr);
    for (;;) {
        const bool input_ends = input.over();
        if (input_ends && platform::read_failed(standard_input))
            return {.end = job_end::read_failed};
        const progress p = e.compress(platform::bytes_in_hand(standard_input),
                                      platform::room(standard_output), input_ends);
        platform::take(standard_input, p.taken);
        platform::put(standard_output, p.given);
        if (p.status == status::need_output && flush_output() != job_end::completed)
            return {.end = job_end::write_failed};
        if (p.status == status::ok) break;
    }
    if (whole_input_read) {
        read_past_text_end(text);
        if (platform::read_failed(standard_input)) return {.end = job_end::read_failed};
    }
    result.end = flush_output();
    result.counted_in = static_cast<std::int64_t>(e.counted_in());
    result.counted_out = static_cast<std::int64_t>(e.counted_out());
    result.text_would_lose_data = whole_input_read && (text.dropped_data() || line_ends.mixed());
    return result;
}

namespace {

// The stream on standard input through either decoder, whose calls are alike.
template <typename restorer> job_end restore_with(restorer& d) {
    input_pump input(nullptr, nullptr);
    for (;;) {
        const bool input_ends = input.over();
        if (input_ends && platform::read_failed(standard_input)) return job_end::read_failed;
        // The restored bytes go out from where the decoder holds them.
        const lzwcompress::lent_progress p =
            d.decompress_lent(platform::bytes_in_hand(standard_input), input_ends);
        platform::take(standard_input, p.taken);
        if (!p.lent.empty() &&
            platform::write_through(standard_output, p.lent.data(), p.lent.size()) < p.lent.size())
            return job_end::write_failed;
        if (p.status == status::ok) break;
        if (lzwcompress::is_error(p.status)) return job_end::corrupt_input;
    }
    return flush_output();
}

// The length of the stream where standard input reads a file, which tells whether threads
// pay.
std::uint64_t stream_length() {
    platform::file_status input;
    if (!platform::get_stream_status(standard_input, input) || !input.regular)
        return lzwcompress::unknown_size;
    return static_cast<std::uint64_t>(input.size);
}

} // namespace

job_end restore_job(codecs& c, const lzwcompress::decoder_settings& s, unsigned threads) {
    // The threaded decoder needs tables besides the decoder's, which the program obtained as it
    // began: without them the stream is restored on one thread, as it would be anyway.
    if (threads > 1 && !short_of_memory(c.threaded.start(s, threads, stream_length())))
        return restore_with(c.threaded);
    if (short_of_memory(c.decoder.start(s))) return job_end::out_of_memory;
    return restore_with(c.decoder);
}

} // namespace front_end
