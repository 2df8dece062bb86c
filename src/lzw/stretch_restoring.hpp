// Restoring a stretch of a stream alone, for the threaded decoder: the decoder's own loop,
// started at the stream's first code or at the group boundary after a clear code.
//
// After a clear code the table starts anew, and a well-formed stretch refers to nothing before
// it: its first code is a single byte, and every code is an entry of its own generation or the
// one about to be entered. Its codes cannot tell the stretch otherwise: only a code that reaches
// back can (a first code above the single bytes, which stands for the string of the code before
// the clear code, or a code above the next entry, which becomes the prefix of an entry that
// this generation has not made). A restorer pauses before such a code, and goes on once it has
// the tables that the one-thread decoder would hold there.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "decoder_state.hpp"
#include "stream_format.hpp"

namespace lzwcompress::detail {

// A stream's tables as the one-thread decoder holds them after a part of it: the entries from
// 256 up to `reach` that the table generations so far made, the latest generation that reached
// an entry defining it; those above hold what a new decoder holds, zeros. And the code restored
// last, with the first byte of its string as it came out.
class earlier_tables {
  public:
    // The tables of a stream's start. False when out of memory.
    bool start(variant v);
    // Takes on the tables after a later part of the stream, whose entries lie over these; the
    // later part's object gets memory of this one in exchange.
    void take_on(earlier_tables& later);

    variant of = variant::codes_16;
    std::unique_ptr<std::uint16_t[]> prefixes;
    std::unique_ptr<std::uint8_t[]> suffixes;
    lzw_code reach = CLEAR_CODE;
    lzw_code last_code = 0;
    std::uint8_t last_first = 0;
};

class stretch_restorer {
  public:
    stretch_restorer() noexcept;
    ~stretch_restorer();

    // Begins at the stream's start, its header included when the settings give one: ok,
    // invalid_settings or out_of_memory.
    status start(const decoder_settings& s);
    // Begins at the group boundary after a clear code, at that stream offset; the settings give
    // the stream's widths and block mode, and no header.
    status start_after_clear(const decoder_settings& s, std::uint64_t offset);

    // The decoder's decompress and decompress_lent.
    progress restore(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                     bool input_ends);
    lent_progress restore_lent(std::span<const std::uint8_t> in, bool input_ends);

    // Why the restoring paused, if it did: before a code that reaches back (adopt goes on), or
    // after a clear code in a group that begins at pause_after_clear_from's offset or later,
    // with the input taken up to the group boundary after it (go_on goes on).
    pause_reason paused() const;
    void pause_after_clear_from(std::uint64_t offset);
    void go_on();
    // Takes the entries that this restoring has not made from `earlier`, the tables before the
    // stretch, and so holds the tables of the one-thread decoder; then goes on without pausing
    // for codes that reach back.
    void adopt(const earlier_tables& earlier);
    // The entries made since the start, and those adopted, with the code restored last: what
    // take_on puts over the tables before the stretch to give those after it.
    void export_entries(earlier_tables& to) const;
    // The stream offset at which the input taken so far ends.
    std::uint64_t offset() const;

    std::uint64_t corrupt_offset() const;
    int max_bits() const;
    bool block_mode() const;
    bool text_output() const;
    variant of() const;

  private:
    std::unique_ptr<decoder_state> s_;
    bool began_after_clear_ = false;
    // Entries below this were made by this restoring or adopted.
    lzw_code exact_to_ = 0;
};

} // namespace lzwcompress::detail
