// The one place where the module meets the codec library: its options in the module's own
// terms, and an encoder and a decoder behind them. Nothing here knows of Python, so the rest
// of the module stays the same when the library's interface moves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "lzwcompress.hpp"

namespace lzwpy {

using lzwcompress::progress;
using lzwcompress::status;

// The two variants, named by the widest codes each handles.
constexpr int CODES_16 = 16;
constexpr int CODES_12 = 12;
constexpr int MIN_MAX_BITS = 9;

constexpr std::uint64_t UNKNOWN_SIZE = lzwcompress::unknown_size;

struct encode_options {
    int variant = CODES_16;
    int max_bits = CODES_16;
    bool block_mode = true;
    bool header = true;
    // The input is DOS text: its carriage returns are dropped and it ends at its first Ctrl-Z,
    // and each line feed counts twice in the compression ratio.
    bool dos_text = false;
    std::int32_t hash_size = 0;
    std::uint64_t size_hint = UNKNOWN_SIZE;
};

// A restoring on several threads would be asked for here.
struct decode_options {
    int variant = CODES_16;
    int max_bits = CODES_16;
    bool block_mode = true;
    bool header = true;
    // Each line feed restored comes out as a carriage return and a line feed.
    bool dos_text = false;
};

// An encoder with the DOS text reader in front of it where the options ask for one.
class encoding {
  public:
    // ok, invalid_settings or out_of_memory.
    status start(const encode_options& options) noexcept;
    // As lzwcompress::encoder::compress; ok once the input has ended and the whole stream
    // has been given. Never leaves input untaken but when the output is full.
    progress compress(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                      bool input_ends) noexcept;
    // Whether DOS text lost bytes that restoring cannot bring back.
    bool dropped_data() const noexcept { return reader_.dropped_data(); }
    // Input to compress is never damaged; for the calls that run either kind of coder.
    std::uint64_t corrupt_offset() const noexcept { return 0; }

  private:
    progress compress_text(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                           bool input_ends) noexcept;

    lzwcompress::encoder encoder_;
    bool dos_text_ = false;
    lzwcompress::text_reader reader_;
    // The text reader's output that the encoder has yet to take.
    std::vector<std::uint8_t> text_;
    std::size_t text_from_ = 0;
    std::size_t text_to_ = 0;
};

class decoding {
  public:
    status start(const decode_options& options) noexcept;
    progress decompress(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                        bool input_ends) noexcept {
        return decoder_.decompress(in, out, input_ends);
    }
    int max_bits() const noexcept { return decoder_.max_bits(); }
    bool block_mode() const noexcept { return decoder_.block_mode(); }
    std::uint64_t corrupt_offset() const noexcept { return decoder_.corrupt_offset(); }

  private:
    lzwcompress::decoder decoder_;
};

const char* status_message(status s) noexcept;
// The version of the library linked, "MAJOR.MINOR.PATCH".
const char* library_version() noexcept;

} // namespace lzwpy
