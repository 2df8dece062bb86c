// lzwcompress: adaptive LZW streams with a 3-byte header, compressed and restored in memory.
//
// A stream starts with 0x1F 0x9D and a flags byte (the widest code width, and 0x80 when the
// string table may be reset), followed by codes that start 9 bits wide and widen one bit at a
// time, packed least significant bit first in groups of eight. Two variants share the format:
// codes of up to 16 bits, and codes of up to 12 bits with smaller tables. The stream of an input
// is fixed by the settings, down to the filler bytes of groups closed early, and the two
// variants write the same bytes when they are given the same max_bits (at most 12) and use the
// same hash size: 5003, the only one of the 12-bit variant. With its own hash size, which it
// chooses from size_hint unless told, the 16-bit variant may write other bytes for the same
// input (the hash size decides where the string of two zero bytes goes, which can change the
// codes); either variant restores both streams.
//
// Every table, buffer and counter of a stream lives in the object that works on it, and the
// caller owns the object: any number of encoders and decoders may work at once, in one thread
// or in several, as long as no object is used by two threads at a time. Nothing here prints,
// reads the environment, ends the process or throws.
//
// Bad input is refused, never undefined: a setting out of its range gives invalid_settings; an
// object that has never been started, or whose last start failed, takes and gives nothing and
// returns invalid_settings (or the error of the failed start), and its numbers are 0; an error
// of a stream stays, every later call returning it and taking and giving nothing more, until
// the object is started again. The spans given are the caller's to keep valid; the output must
// not overlap the input, except where a call says otherwise.
//
// The streaming calls take input in pieces of any size, from none up, and give output into
// buffers of any size; the bytes given are the same whatever the pieces are. Each call says how
// much it took and gave and what it needs next:
//
//     lzwcompress::encoder enc;
//     if (enc.start(lzwcompress::default_encoder_settings()) != lzwcompress::status::ok) ...;
//     for (;;) {
//         const lzwcompress::progress p = enc.compress(in, out, in_is_last);
//         in = in.subspan(p.taken);  // and hand on the p.given bytes of out
//         if (p.status == lzwcompress::status::ok) break;  // the stream is complete
//         if (p.status == lzwcompress::status::need_input) ...;  // next piece of input
//         if (p.status == lzwcompress::status::need_output) ...; // room in out
//     }
//
// The version and what is kept between versions are those of the C interface, lzwcompress.h,
// which this header includes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "lzwcompress.h"

namespace lzwcompress {

// The version of this header; version() gives that of the library linked.
inline constexpr int version_major = LZWC_VERSION_MAJOR;
inline constexpr int version_minor = LZWC_VERSION_MINOR;
inline constexpr int version_patch = LZWC_VERSION_PATCH;
// The library's version as "MAJOR.MINOR.PATCH", as lzwc_version() gives it.
LZWC_API const char* version() noexcept;

// Codes of up to 16 bits, or of up to 12 bits. The 12-bit variant writes streams of at most 12
// bits and refuses wider ones; its hash table has 5003 slots whatever the input.
enum class variant : std::uint8_t { codes_16, codes_12 };

// The widest codes a variant writes and reads.
constexpr int widest_codes(variant v) noexcept {
    return v == variant::codes_12 ? 12 : 16;
}

// Results. The first three tell a stream's progress; the others are errors, which stay until
// the object is started again.
enum class status : std::uint8_t {
    ok,              // the stream is complete, or the call did what it was asked
    need_input,      // every byte given was taken: give more, or say that the input ends
    need_output,     // the output is full: give room
    not_compressed,  // the input does not begin with the header
    too_wide,        // the header asks for wider codes than the variant handles
    corrupt_input,   // a code whose string is longer than any well-formed one (see decompress)
    out_of_memory,   // the object's tables could not be obtained
    invalid_settings // a setting out of its range, or an object not started
};

constexpr bool is_error(status s) noexcept {
    return s >= status::not_compressed;
}

// A short English text for the status, such as "corrupt input"; "unknown status" for a value
// that is none.
LZWC_API const char* status_text(status s) noexcept;

inline constexpr std::uint64_t unknown_size = ~std::uint64_t{0};

// The settings of a stream to compress.
struct encoder_settings {
    lzwcompress::variant variant = variant::codes_16;
    // The widest codes, 9 to widest_codes(variant), written into the header.
    int max_bits = 16;
    // Whether the string table may be reset when the compression ratio stops rising.
    bool block_mode = true;
    // Whether the stream begins with the 3-byte header. A stream without one restores only
    // with the max_bits and block_mode it was made with.
    bool header = true;
    // The hash size: 5003, 9001, 18013, 35023, 50021 or 69001, at most hash_capacity(variant);
    // 0 to choose it from size_hint with hash_size_for. The stream depends on it.
    std::int32_t hash_size = 0;
    // The length of the input, when known, for choosing the hash size. An input that turns out
    // longer is compressed all the same.
    std::uint64_t size_hint = unknown_size;
    // The input is DOS text as text_reader gives it: each line feed stands for a carriage
    // return and a line feed, and counts as two bytes in the compression ratio that decides
    // the table resets and in counted_in.
    bool text_input = false;
};

// The settings of a stream to restore.
struct decoder_settings {
    lzwcompress::variant variant = variant::codes_16;
    // Whether the stream begins with the 3-byte header, which brings its widest codes and
    // block mode.
    bool header = true;
    // Without the header: the widest codes, 9 to widest_codes(variant), and whether the table
    // may be reset, as the stream was made with. With the header they are not checked, and
    // the decoder tells them until the header is read.
    int max_bits = 16;
    bool block_mode = true;
    // Each line feed restored comes out as a carriage return and a line feed, as text_writer
    // would make it, in the same pass as the restoring.
    bool text_output = false;
};

// The settings of a variant's widest codes, with block mode and the header.
LZWC_API encoder_settings default_encoder_settings(variant v = variant::codes_16) noexcept;
LZWC_API decoder_settings default_decoder_settings(variant v = variant::codes_16) noexcept;

// The number of hash slots of a variant.
constexpr std::int32_t hash_capacity(variant v) noexcept {
    return v == variant::codes_12 ? 5003 : 69001;
}
// The hash size for an input of this many bytes: the smallest of the sizes above that exceeds
// the number of strings such an input can add; hash_capacity for unknown_size.
LZWC_API std::int32_t hash_size_for(variant v, std::uint64_t input_size) noexcept;

// What a streaming call did.
struct progress {
    lzwcompress::status status = status::ok;
    std::size_t taken = 0; // input bytes taken from the front of the input given
    std::size_t given = 0; // output bytes put at the front of the output given
};

// What a call that lends its output did.
struct lent_progress {
    lzwcompress::status status = status::ok;
    std::size_t taken = 0;              // input bytes taken from the front of the input given
    std::span<const std::uint8_t> lent; // the output, where it lies in the object's memory
};

namespace detail {
struct encoder_state;
struct decoder_state;
class restoring_pipeline;
// The library's own way into its objects, for its tests.
struct internal_access;
} // namespace detail

// Compresses one stream at a time.
class LZWC_API encoder {
  public:
    encoder() noexcept;
    ~encoder();
    encoder(encoder&&) noexcept;
    encoder& operator=(encoder&&) noexcept;
    encoder(const encoder&) = delete;
    encoder& operator=(const encoder&) = delete;

    // Begins a stream: ok, invalid_settings, or out_of_memory. The tables are obtained on the
    // first start and kept for the later ones, but each stream is written exactly as a new
    // encoder writes it: a group of codes closed early is written out whole, and its bytes
    // past the last code hold what the stream's own earlier groups left there, or zeros,
    // never bytes of the streams before it.
    status start(const encoder_settings& s) noexcept;
    // Takes input and gives the stream. input_ends says that no input follows what is given
    // here. ok once the input has ended and the whole stream has been given.
    progress compress(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                      bool input_ends) noexcept;

    // The counts of the compression ratio, so far: the input bytes (the first byte counts one,
    // and with text_input every later line feed two; an empty input counts 1, as the count
    // starts at 1 for the first byte), and the stream's bytes, 3 for the header also when it is
    // left out.
    std::uint64_t counted_in() const noexcept;
    std::uint64_t counted_out() const noexcept;

  private:
    friend detail::internal_access;
    std::unique_ptr<detail::encoder_state> state_;
};

// Restores one stream at a time.
class LZWC_API decoder {
  public:
    decoder() noexcept;
    ~decoder();
    decoder(decoder&&) noexcept;
    decoder& operator=(decoder&&) noexcept;
    decoder(const decoder&) = delete;
    decoder& operator=(const decoder&) = delete;

    // Begins a stream: ok, invalid_settings, or out_of_memory. The tables are obtained on the
    // first start and kept for the later ones, but each stream restores exactly as in a new
    // decoder: what a damaged or crafted stream reaches of the tables holds nothing of the
    // streams before it.
    status start(const decoder_settings& s) noexcept;
    // Takes the stream and gives the restored bytes. The stream has no end marker: it ends
    // where its input ends, which input_ends says. ok once the input has ended and everything
    // restored has been given. Before an error, the bytes restored ahead of it are given.
    //
    // A stream carries no checksum, and the decoder restores every code it can: a code at or
    // above the next free entry stands for the previous string followed by its own first byte,
    // as the code about to be entered does in a well-formed stream, and a first code above 255
    // for its low byte (so 1F 9D 90 61 58 02, the codes 0x61 and 300 where 257 is next,
    // restores "aaa" with status ok). It refuses with corrupt_input only a code whose string,
    // followed back through the table, is longer than any string of a well-formed stream: more
    // than 65281 bytes with 16-bit codes, more than 15900 in the 12-bit variant (whose
    // well-formed strings have at most 3841), such as the endless string of entries whose
    // prefixes lead back to themselves.
    progress decompress(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                        bool input_ends) noexcept;
    // The same without a copy: the restored bytes are lent where they lie in the decoder's own
    // memory, and stay there until the next call on the decoder. need_output here says that
    // more can be restored from the input given so far. An error comes with the bytes restored
    // ahead of it.
    lent_progress decompress_lent(std::span<const std::uint8_t> in, bool input_ends) noexcept;

    // The widest codes and block mode of the stream: from its header once that has been read
    // (also when it was too wide), or else from the settings.
    int max_bits() const noexcept;
    bool block_mode() const noexcept;
    // After corrupt_input: the offset in the stream, header included, of the first byte of the
    // code where the damage was found.
    std::uint64_t corrupt_offset() const noexcept;

  private:
    friend detail::internal_access;
    std::unique_ptr<detail::decoder_state> state_;
};

// Restores one stream at a time as a decoder does, on several threads where the stream allows:
// the same bytes, statuses and corrupt_offset for every input, damaged and cut ones too, and
// the same calls. After a clear code the string table starts anew, so the stretches between
// clear codes restore on threads of their own once the stream's start is restored (see start);
// a stream without block mode or without clear codes, and a short one, is restored on the
// caller's thread alone, and a stretch that refers to the tables before it waits for them.
// Every stream restores as it would in a new decoder.
//
// The calls are made from one thread at a time, as with a decoder. A call waits for the
// object's threads where it has neither output to give nor room for the input it is given;
// input is read ahead into a bounded window, and the restored bytes are given in stream order.
// Memory: a stream restored by the caller's thread alone needs what a decoder needs, about
// 2 MiB; with N threads about 5 MiB for each of them, whatever the input's length (under
// 4 MiB + 8 MiB for each thread after the first). The threads are started as they are needed
// and stay until the object goes; they block every signal, so that the program's handlers run
// on its own threads.
class LZWC_API threaded_decoder {
  public:
    threaded_decoder() noexcept;
    ~threaded_decoder();
    threaded_decoder(threaded_decoder&&) noexcept;
    threaded_decoder& operator=(threaded_decoder&&) noexcept;
    threaded_decoder(const threaded_decoder&) = delete;
    threaded_decoder& operator=(const threaded_decoder&) = delete;

    // Begins a stream, restored by at most `threads` threads at a time: with 1 by the caller's
    // thread alone, with more by threads of the object's own while the caller's thread reads
    // the input and gives out what they restored; 0 for as many as the process may run on
    // (available_threads), and at most 32 in any case. stream_size is the stream's length
    // where the caller knows it, header included: a stream shorter than 4 MiB is then restored
    // on the caller's thread alone, which threads would not make sooner; of a stream of unknown
    // length the first 2 MiB are. ok, invalid_settings, or out_of_memory. A stream left
    // unfinished is given up.
    status start(const decoder_settings& s, unsigned threads = 0,
                 std::uint64_t stream_size = unknown_size) noexcept;
    // As decoder::decompress and decoder::decompress_lent; need_output from decompress_lent
    // says that more may come of the input given so far. Unlike a decoder, need_input may come
    // while bytes of the input given so far are still held back, up to the read-ahead window:
    // they come as more input is given, or once the input ends. So give the input as it comes,
    // and never wait for output before giving more.
    progress decompress(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                        bool input_ends) noexcept;
    lent_progress decompress_lent(std::span<const std::uint8_t> in, bool input_ends) noexcept;

    // As the decoder's.
    int max_bits() const noexcept;
    bool block_mode() const noexcept;
    std::uint64_t corrupt_offset() const noexcept;
    // The threads the stream may use: 0 before a start.
    unsigned threads() const noexcept;

  private:
    std::unique_ptr<detail::restoring_pipeline> pipeline_;
};

// The number of processors the process may run on: its affinity mask where the system tells it,
// else the machine's count; at least 1.
LZWC_API unsigned available_threads() noexcept;

// The verdict on the first bytes of a stream, as the decoder gives it.
struct header_info {
    // ok, need_input (fewer than 3 bytes that may still begin a stream), not_compressed or
    // too_wide.
    lzwcompress::status status = status::need_input;
    int max_bits = 0;        // when at least 3 bytes were given, or 2 and the input ended
    bool block_mode = false; // the same
};
// The stream's first bytes, all of them when fewer than 3 and the input ends there. A missing
// flags byte reads as 0xFF: 31 bits, too wide for either variant. A width below 9 is ok (the
// flags bytes 0x80 to 0x88, and 0x00 to 0x08 without block mode, give max_bits 0 to 8): no
// encoder writes one, and a decoder restores such a stream with 9-bit codes and a table that
// is full from the start, so that it makes no entries.
LZWC_API header_info read_header(variant v, std::span<const std::uint8_t> first,
                                 bool input_ends) noexcept;

// DOS text on reading: every carriage return is dropped, and the text ends at its first Ctrl-Z.
// Put in front of an encoder started with text_input, it gives what the programs compress in
// text mode. Past the end it takes what it is given and keeps none of it, only noting whether
// anything but further Ctrl-Z bytes came.
class LZWC_API text_reader {
  public:
    // Moves the text from in to out; out may begin where in does. need_output when out is
    // full, need_input when every byte was taken, ok once the text has ended.
    progress translate(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) noexcept;
    // Says that no input follows; a carriage return held back at the end of the last piece
    // counts as dropped there.
    void end() noexcept;
    bool ended() const noexcept { return ended_; }
    // Whether anything was dropped that restoring cannot bring back: a carriage return not
    // followed by a line feed, or a byte after the first Ctrl-Z other than Ctrl-Z.
    bool dropped_data() const noexcept { return dropped_; }

  private:
    bool ended_ = false;
    bool dropped_ = false;
    bool carriage_return_last_ = false;
};

// DOS text on writing: every line feed becomes a carriage return and a line feed. Put behind a
// decoder, it gives what the programs restore in text mode.
class LZWC_API text_writer {
  public:
    // need_output when out is full, need_input when every byte was taken.
    progress translate(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) noexcept;
    // Whether a line feed waits for room behind its carriage return.
    bool pending() const noexcept { return line_feed_due_; }

  private:
    bool line_feed_due_ = false;
};

// Whole buffers. Each uses a new object, so the stream is the one a first start gives. The
// outputs are replaced; ok or an error.
LZWC_API status compress(const encoder_settings& s, std::span<const std::uint8_t> in,
                         std::vector<std::uint8_t>& out) noexcept;
LZWC_API status decompress(const decoder_settings& s, std::span<const std::uint8_t> in,
                           std::vector<std::uint8_t>& out) noexcept;
// The same on at most `threads` threads (0: as many as the process may run on), through a new
// threaded_decoder that knows the stream's length.
LZWC_API status decompress(const decoder_settings& s, std::span<const std::uint8_t> in,
                           std::vector<std::uint8_t>& out, unsigned threads) noexcept;
// The most bytes that the stream of an input of in_size bytes can take, about twice the input;
// 0 when that does not fit in a size_t (an input of about SIZE_MAX / 2 bytes or more, 2 GiB on
// a system of 32 bits), which no buffer could hold.
LZWC_API std::size_t compress_bound(std::size_t in_size) noexcept;

} // namespace lzwcompress
