#include "front_end/codec_jobs.hpp"

#include <lzwcompress.hpp>

#include "front_end/abnormal_end.hpp"
#include "front_end/build_settings.hpp"
#include "front_end/ratio.hpp"
#include "front_end/run_settings.hpp"
#include "platform/process.hpp"
#include "platform/stream.hpp"

namespace front_end {
namespace {

using lzwcompress::progress;
using lzwcompress::status;
using platform::standard_input;
using platform::standard_output;

// One of each for the whole run, which obtains the tables once; each file's stream is written
// and restored as it would be alone.
lzwcompress::encoder run_encoder;
lzwcompress::decoder run_decoder;

bool plain_data_is_text() {
    return run_settings.text_factor == 2;
}

lzwcompress::encoder_settings encoder_job_settings() {
    lzwcompress::encoder_settings s = lzwcompress::default_encoder_settings(BUILD_VARIANT);
    s.max_bits = run_settings.max_bits;
    s.block_mode = run_settings.block_mode != 0;
    s.header = run_settings.no_header == 0;
    s.hash_size = run_settings.hash_size;
    s.text_input = plain_data_is_text();
    return s;
}

lzwcompress::decoder_settings decoder_job_settings() {
    lzwcompress::decoder_settings s = lzwcompress::default_decoder_settings(BUILD_VARIANT);
    s.max_bits = run_settings.max_bits;
    s.block_mode = run_settings.block_mode != 0;
    s.header = run_settings.no_header == 0;
    s.text_output = plain_data_is_text();
    return s;
}

[[noreturn]] void out_of_memory() {
    platform::print(platform::standard_error, "Not enough memory\n");
    platform::end_process(254);
}

void start(lzwcompress::encoder& e, const lzwcompress::encoder_settings& s) {
    if (e.start(s) == status::out_of_memory) out_of_memory();
}

void start(lzwcompress::decoder& d, const lzwcompress::decoder_settings& s) {
    if (d.start(s) == status::out_of_memory) out_of_memory();
}

// Makes input available once what is in hand has been taken; true when none will follow. A
// read failure is never taken for the end of the input.
class input_pump {
  public:
    explicit input_pump(lzwcompress::text_reader* text) : text_(text) {}
    bool over() {
        if (over_ || !platform::bytes_in_hand(standard_input).empty()) return over_;
        if (!platform::refill(standard_input)) {
            if (platform::read_failed(standard_input)) read_error();
            over_ = true;
        } else if (text_ != nullptr) {
            const auto bytes = platform::bytes_in_hand(standard_input);
            const progress p = text_->translate(bytes, bytes);
            platform::keep_in_hand(standard_input, p.given);
            over_ = text_->ended();
        }
        return over_;
    }

  private:
    lzwcompress::text_reader* text_;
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
    if (platform::read_failed(standard_input)) read_error();
    text.end();
}

void flush_output() {
    if (!platform::flush(standard_output)) write_error();
}

void report(const lzwcompress::encoder& e) {
    const auto in = static_cast<std::int64_t>(e.counted_in());
    const auto out = static_cast<std::int64_t>(e.counted_out());
    if (run_settings.to_stdout == 0 && run_settings.quiet_mode == 0) {
        platform::print(platform::standard_error, "Compression: ");
        print_ratio(platform::standard_error, in - out, in);
    }
    if (out > in) run_settings.exit_status = 2;
}

} // namespace

void obtain_codecs() {
    start(run_encoder, lzwcompress::default_encoder_settings(BUILD_VARIANT));
    start(run_decoder, lzwcompress::default_decoder_settings(BUILD_VARIANT));
}

bool compress_job(text_reading reading) {
    start(run_encoder, encoder_job_settings());
    const bool translated = plain_data_is_text();
    lzwcompress::text_reader text;
    input_pump input(translated ? &text : nullptr);
    for (;;) {
        const bool input_ends = input.over();
        const progress p = run_encoder.compress(platform::bytes_in_hand(standard_input),
                                                platform::room(standard_output), input_ends);
        platform::take(standard_input, p.taken);
        platform::put(standard_output, p.given);
        if (p.status == status::need_output) flush_output();
        if (p.status == status::ok) break;
    }
    const bool whole_input_read = translated && reading == text_reading::whole_input;
    if (whole_input_read) read_past_text_end(text);
    flush_output();
    report(run_encoder);
    return whole_input_read && text.dropped_data();
}

void restore_job() {
    start(run_decoder, decoder_job_settings());
    input_pump input(nullptr);
    for (;;) {
        const bool input_ends = input.over();
        // The restored bytes go out from where the decoder holds them.
        const lzwcompress::lent_progress p =
            run_decoder.decompress_lent(platform::bytes_in_hand(standard_input), input_ends);
        platform::take(standard_input, p.taken);
        if (!p.lent.empty() &&
            platform::write_through(standard_output, p.lent.data(), p.lent.size()) < p.lent.size())
            write_error();
        if (p.status == status::ok) break;
        if (lzwcompress::is_error(p.status)) corrupt_input();
    }
    flush_output();
}

} // namespace front_end
