/*
 * Turns the module's options into the codec library's settings and drives its encoder and decoder.
 * Plain input goes straight from the caller to the encoder, while DOS text first passes through
 * the text reader into a buffer whose unread range is kept between calls. A coder must be started
 * before each stream, which also resets that text stage. Restoring needs no such stage here, as
 * the decoder itself is told to write DOS text.
 */
#include "coding.hpp"

#include <new>

namespace lzwpy {
namespace {

// The DOS text reader hands the encoder its text in pieces of this size.
constexpr std::size_t TEXT_PIECE = 64 * 1024;

// Values other than CODES_12 select the 16-bit variant, so a wrong number is not reported here.
lzwcompress::variant variant_of(int variant) {
    return variant == CODES_12 ? lzwcompress::variant::codes_12 : lzwcompress::variant::codes_16;
}

// What both sides' settings share: the shape of the stream.
template <typename settings_type, typename options_type>
settings_type settings_of(settings_type (*defaults)(lzwcompress::variant) noexcept,
                          const options_type& options) {
    settings_type s = defaults(variant_of(options.variant));
    s.max_bits = options.max_bits;
    s.block_mode = options.block_mode;
    s.header = options.header;
    return s;
}

} // namespace

status encoding::start(const encode_options& options) noexcept {
    lzwcompress::encoder_settings s = settings_of(lzwcompress::default_encoder_settings, options);
    s.hash_size = options.hash_size;
    s.size_hint = options.size_hint;
    s.text_input = options.dos_text;
    dos_text_ = options.dos_text;
    reader_ = lzwcompress::text_reader{};
    // Text left over from a stream that was given up would otherwise run into the new one.
    text_from_ = text_to_ = 0;
    if (dos_text_ && text_.empty()) {
        // The function is noexcept, so an exception that got out would end the program.
        try {
            text_.resize(TEXT_PIECE);
        } catch (const std::bad_alloc&) {
            return status::out_of_memory;
        }
    }
    return encoder_.start(s);
}

progress encoding::compress(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                            bool input_ends) noexcept {
    if (!dos_text_) return encoder_.compress(in, out, input_ends);
    return compress_text(in, out, input_ends);
}

// The input goes through the text reader into text_, and from there to the encoder. Past the
// text's end the reader takes the rest of the input and gives nothing.
progress encoding::compress_text(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                 bool input_ends) noexcept {
    progress done{status::need_input, 0, 0};
    for (;;) {
        if (text_from_ < text_to_) {
            const std::span<const std::uint8_t> text{text_.data() + text_from_,
                                                     text_to_ - text_from_};
            // The end is not announced here even for the last text, since more input may follow;
            // the final branch does that.
            const progress p = encoder_.compress(text, out.subspan(done.given), false);
            text_from_ += p.taken;
            done.given += p.given;
            // Output is full or an error came up; text_from_ marks where the next call resumes.
            if (p.status != status::need_input) {
                done.status = p.status;
                return done;
            }
        } else if (done.taken < in.size()) {
            const progress t = reader_.translate(in.subspan(done.taken), text_);
            done.taken += t.taken;
            text_from_ = 0;
            text_to_ = t.given;
        } else if (!input_ends) {
            return done;
        } else {
            // A full output brings later calls back here with no text left, until the encoder has
            // given the rest of the stream.
            reader_.end();
            const progress p = encoder_.compress({}, out.subspan(done.given), true);
            done.given += p.given;
            done.status = p.status;
            return done;
        }
    }
}

status decoding::start(const decode_options& options) noexcept {
    lzwcompress::decoder_settings s = settings_of(lzwcompress::default_decoder_settings, options);
    s.text_output = options.dos_text;
    return decoder_.start(s);
}

const char* status_message(status s) noexcept {
    return lzwcompress::status_text(s);
}

const char* library_version() noexcept {
    return lzwcompress::version();
}

} // namespace lzwpy
