// Fuzz target: the same data compressed, restored and translated as text whole and in pieces;
// every way of cutting the input and the output into pieces must give the very bytes, counts
// and statuses of the whole call.
//
// Input:
//   bytes 0-1  the option bytes of fuzz::read_choice; with bit 6 (text) the data also goes
//              through a text_reader in front of the encoder, and the restored bytes through a
//              text_writer. Bit 7: the whole calls are the one-shot calls, and the pieces go
//              through new objects; else through objects kept from one input to the next.
//              Every stream is also restored by the lending call, and with text output in
//              pieces.
//   byte 2     where the stream is damaged before it is restored: its byte at this many 256ths
//              of its length
//   byte 3     the XOR that damages it; 0 for none
//   byte 4     the number n of cut bytes that follow
//   n bytes    the sizes of the pieces, taken in turn, each for the next input piece or output
//              room of a call: the low five bits times 4^(the high three), so 0 to 31, and up
//              to a few hundred KiB in coarser steps. Each coder and translation takes them
//              from the first on; past the last, the rest goes in one piece.
//   then the body of the data, repeated as fuzz::repeat_body says up to DATA_LIMIT.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_support.hpp"

namespace {

namespace lz = lzwcompress;

// Past the history that the decoder keeps before moving it back.
constexpr std::size_t DATA_LIMIT = 320 * 1024;
constexpr std::size_t LAYOUT_BYTES = 5;
// Calls in a row that take and give nothing, beyond which a coder counts as stuck.
constexpr int MOST_IDLE_CALLS = 2;
// The biggest piece a cut byte gives.
constexpr std::size_t MOST_PIECE_BYTES = std::size_t{31} << 14;

// The sizes of the pieces, drawn in turn; once the cut bytes are used up, the rest goes in one
// piece into room for the biggest. A call that took and gave nothing is followed by one with at
// least a byte of input and of room, which must do something.
class cutter {
  public:
    explicit cutter(std::span<const std::uint8_t> cuts) : cuts_(cuts) {}
    std::size_t next() {
        if (cuts_.empty()) return MOST_PIECE_BYTES;
        const unsigned b = cuts_.front();
        cuts_ = cuts_.subspan(1);
        const std::size_t size = std::size_t{b & 0x1FU} << (2 * (b >> 5));
        return idle_ > 0 ? std::max<std::size_t>(size, 1) : size;
    }
    void after(const lz::progress& p, const char* what) {
        idle_ = p.taken == 0 && p.given == 0 ? idle_ + 1 : 0;
        if (idle_ >= MOST_IDLE_CALLS) fuzz::fail("%s: no progress with input and room", what);
    }

  private:
    std::span<const std::uint8_t> cuts_;
    int idle_ = 0;
};

std::vector<std::uint8_t> room(MOST_PIECE_BYTES);

// An empty piece or room, given at times as callers often write one: a span without storage.
std::span<const std::uint8_t> piece_of(std::span<const std::uint8_t> in, std::size_t size) {
    if (size == 0 && in.size() % 2 == 0) return {};
    return in.first(size);
}
std::span<std::uint8_t> room_of(std::size_t size) {
    if (size == 0) return {};
    return std::span{room}.first(size);
}

// Runs a streaming call over the input in pieces until it says ok or an error, and appends what
// it gives to out. `call(in, out, input_ends)` is one call.
template <typename coder_call>
lz::status in_pieces(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out,
                     std::span<const std::uint8_t> cut_bytes, const char* what, coder_call call) {
    cutter cuts{cut_bytes};
    out.clear();
    for (;;) {
        const std::size_t piece = std::min(cuts.next(), in.size());
        const std::size_t space = cuts.next();
        const bool ends = piece == in.size();
        const lz::progress p = call(piece_of(in, piece), room_of(space), ends);
        if (p.taken > piece || p.given > space)
            fuzz::fail("%s: %zu taken of %zu, %zu given into %zu", what, p.taken, piece, p.given,
                       space);
        in = in.subspan(p.taken);
        out.insert(out.end(), room.begin(), room.begin() + static_cast<std::ptrdiff_t>(p.given));
        if (p.status != lz::status::need_input && p.status != lz::status::need_output)
            return p.status;
        cuts.after(p, what);
    }
}

std::vector<std::uint8_t> data;
std::vector<std::uint8_t> text_whole;
std::vector<std::uint8_t> text_pieces;
std::vector<std::uint8_t> stream_whole;
std::vector<std::uint8_t> stream_pieces;
std::vector<std::uint8_t> restored_whole;
std::vector<std::uint8_t> restored_pieces;
std::vector<std::uint8_t> written_whole;
std::vector<std::uint8_t> written_pieces;
std::vector<std::uint8_t> widened;

// The text in front of the encoder: whole and in place, then in pieces.
void read_text(std::span<const std::uint8_t> cut_bytes) {
    lz::text_reader whole;
    text_whole = data;
    const lz::progress p = whole.translate(text_whole, text_whole);
    if (p.taken != data.size()) fuzz::fail("text_reader took %zu of %zu", p.taken, data.size());
    text_whole.resize(p.given);
    whole.end();

    lz::text_reader pieces;
    cutter cuts{cut_bytes};
    std::span<const std::uint8_t> in = data;
    text_pieces.clear();
    while (!in.empty()) {
        const std::size_t piece = std::min(cuts.next(), in.size());
        const std::size_t space = cuts.next();
        const lz::progress t = pieces.translate(piece_of(in, piece), room_of(space));
        in = in.subspan(t.taken);
        text_pieces.insert(text_pieces.end(), room.begin(),
                           room.begin() + static_cast<std::ptrdiff_t>(t.given));
        cuts.after(t, "text_reader");
    }
    pieces.end();
    fuzz::expect_same(text_pieces, text_whole, "text_reader in pieces against whole");
    if (pieces.dropped_data() != whole.dropped_data() || pieces.ended() != whole.ended())
        fuzz::fail("text_reader in pieces: dropped %d, ended %d; whole: %d, %d",
                   pieces.dropped_data() ? 1 : 0, pieces.ended() ? 1 : 0,
                   whole.dropped_data() ? 1 : 0, whole.ended() ? 1 : 0);
}

// The restored bytes behind a text_writer: whole, then in pieces.
void write_text(std::span<const std::uint8_t> cut_bytes) {
    lz::text_writer whole;
    written_whole.resize(2 * restored_whole.size());
    const lz::progress p = whole.translate(restored_whole, written_whole);
    if (p.taken != restored_whole.size() || whole.pending())
        fuzz::fail("text_writer took %zu of %zu into room for twice as many", p.taken,
                   restored_whole.size());
    written_whole.resize(p.given);

    lz::text_writer pieces;
    cutter cuts{cut_bytes};
    std::span<const std::uint8_t> in = restored_whole;
    written_pieces.clear();
    while (!in.empty() || pieces.pending()) {
        const std::size_t piece = std::min(cuts.next(), in.size());
        const std::size_t space = cuts.next();
        const lz::progress t = pieces.translate(piece_of(in, piece), room_of(space));
        in = in.subspan(t.taken);
        written_pieces.insert(written_pieces.end(), room.begin(),
                              room.begin() + static_cast<std::ptrdiff_t>(t.given));
        cuts.after(t, "text_writer");
    }
    fuzz::expect_same(written_pieces, written_whole, "text_writer in pieces against whole");
}

void compress_whole(lz::encoder& e, const lz::encoder_settings& s,
                    std::span<const std::uint8_t> in) {
    if (e.start(s) != lz::status::ok) fuzz::fail("the encoder did not start");
    stream_whole.resize(lz::compress_bound(in.size()));
    const lz::progress p = e.compress(in, stream_whole, true);
    if (p.status != lz::status::ok || p.taken != in.size())
        fuzz::fail("compressing %zu bytes whole: \"%s\", %zu taken", in.size(),
                   lz::status_text(p.status), p.taken);
    stream_whole.resize(p.given);
}

lz::status restore_whole(lz::decoder& d, const lz::decoder_settings& s) {
    if (d.start(s) != lz::status::ok) fuzz::fail("the decoder did not start");
    restored_whole.resize(4 * stream_whole.size() + 4096);
    std::span<const std::uint8_t> in = stream_whole;
    std::size_t given = 0;
    for (;;) {
        const lz::progress p = d.decompress(in, std::span{restored_whole}.subspan(given), true);
        in = in.subspan(p.taken);
        given += p.given;
        if (p.status != lz::status::need_output) {
            restored_whole.resize(given);
            return p.status;
        }
        restored_whole.resize(2 * restored_whole.size());
    }
}

// The stream's byte that layout[2] places, XORed with layout[3].
void damage(std::span<const std::uint8_t> layout, const lz::encoder_settings& s) {
    const std::size_t header = s.header ? 3 : 0;
    if (layout[3] == 0 || stream_whole.size() <= header) return;
    const std::size_t codes = stream_whole.size() - header;
    stream_whole[header + codes * layout[2] / 256] ^= layout[3];
}

// The coders of one side: kept from one input to the next, or new for each (the one-shot calls
// make new ones too).
struct coders {
    lz::encoder encoder;
    lz::decoder decoder;
    // The same streams lent, and with text output.
    lz::decoder lending;
    lz::decoder text;
};
coders kept_whole;
coders kept_pieces;

void expect_status(lz::status got, lz::status want, const char* what) {
    if (got != want)
        fuzz::fail("%s: \"%s\", whole: \"%s\"", what, lz::status_text(got), lz::status_text(want));
}

// The stream restored by the lending call must give the bytes the copying one gave.
void restore_lent(lz::decoder& d, const lz::decoder_settings& s, lz::status whole_status) {
    if (d.start(s) != lz::status::ok) fuzz::fail("the lending decoder did not start");
    std::span<const std::uint8_t> in = stream_whole;
    restored_pieces.clear();
    for (;;) {
        const lz::lent_progress p = d.decompress_lent(in, true);
        in = in.subspan(p.taken);
        restored_pieces.insert(restored_pieces.end(), p.lent.begin(), p.lent.end());
        if (p.status != lz::status::need_output) {
            expect_status(p.status, whole_status, "restoring lent");
            break;
        }
    }
    fuzz::expect_same(restored_pieces, restored_whole, "restored lent against copied");
}

// Text output in pieces must give the restored bytes with each line feed widened.
void restore_text_output(lz::decoder& d, lz::decoder_settings s, std::span<const std::uint8_t> cuts,
                         lz::status whole_status) {
    s.text_output = true;
    if (d.start(s) != lz::status::ok) fuzz::fail("the text decoder did not start");
    expect_status(in_pieces(stream_whole, restored_pieces, cuts, "text decoder",
                            [&](auto i, auto o, bool end) { return d.decompress(i, o, end); }),
                  whole_status, "restoring with text output");
    widened.clear();
    for (const std::uint8_t byte : restored_whole) {
        if (byte == '\n') widened.push_back('\r');
        widened.push_back(byte);
    }
    fuzz::expect_same(restored_pieces, widened, "text output against the bytes widened");
}

// Compresses and restores whole, through `whole` or else the one-shot calls, and in pieces
// through `pieces`; both sides must agree on every byte and count.
void compare(std::span<const std::uint8_t> layout, const lz::encoder_settings& s,
             std::span<const std::uint8_t> in, std::span<const std::uint8_t> cuts, coders* whole,
             coders& pieces) {
    if (whole != nullptr)
        compress_whole(whole->encoder, s, in);
    else
        expect_status(lz::compress(s, in, stream_whole), lz::status::ok, "compress");
    lz::encoder& e = pieces.encoder;
    if (e.start(s) != lz::status::ok) fuzz::fail("the encoder did not start");
    expect_status(in_pieces(in, stream_pieces, cuts, "encoder",
                            [&](auto i, auto o, bool end) { return e.compress(i, o, end); }),
                  lz::status::ok, "compressing in pieces");
    fuzz::expect_same(stream_pieces, stream_whole, "the stream in pieces against whole");
    if (whole != nullptr && (e.counted_in() != whole->encoder.counted_in() ||
                             e.counted_out() != whole->encoder.counted_out()))
        fuzz::fail("counted %llu in, %llu out in pieces; %llu, %llu whole",
                   static_cast<unsigned long long>(e.counted_in()),
                   static_cast<unsigned long long>(e.counted_out()),
                   static_cast<unsigned long long>(whole->encoder.counted_in()),
                   static_cast<unsigned long long>(whole->encoder.counted_out()));

    damage(layout, s);
    const lz::decoder_settings ds = fuzz::decoding(s);
    const lz::status whole_status = whole != nullptr
                                        ? restore_whole(whole->decoder, ds)
                                        : lz::decompress(ds, stream_whole, restored_whole);
    lz::decoder& d = pieces.decoder;
    if (d.start(ds) != lz::status::ok) fuzz::fail("the decoder did not start");
    expect_status(in_pieces(stream_whole, restored_pieces, cuts, "decoder",
                            [&](auto i, auto o, bool end) { return d.decompress(i, o, end); }),
                  whole_status, "restoring in pieces");
    fuzz::expect_same(restored_pieces, restored_whole, "restored in pieces against whole");
    if (whole != nullptr && whole_status == lz::status::corrupt_input &&
        d.corrupt_offset() != whole->decoder.corrupt_offset())
        fuzz::fail("corrupt at %llu in pieces, at %llu whole",
                   static_cast<unsigned long long>(d.corrupt_offset()),
                   static_cast<unsigned long long>(whole->decoder.corrupt_offset()));
    restore_lent(pieces.lending, ds, whole_status);
    restore_text_output(pieces.text, ds, cuts, whole_status);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    if (size < LAYOUT_BYTES) return 0;
    const std::span<const std::uint8_t> all{input, size};
    const auto layout = all.first(LAYOUT_BYTES);
    fuzz::choice c = fuzz::read_choice(layout);
    const std::size_t cut_count = std::min<std::size_t>(layout[4], size - LAYOUT_BYTES);
    const auto cuts = all.subspan(LAYOUT_BYTES, cut_count);
    fuzz::repeat_body(all.subspan(LAYOUT_BYTES + cut_count), c.size_code, c.vary, DATA_LIMIT, data);
    fuzz::choose_hash(c.settings, c.hash_code, data.size());

    std::span<const std::uint8_t> encoded = data;
    if (c.settings.text_input) {
        read_text(cuts);
        encoded = text_whole;
    }
    if (c.target_bit) {
        coders fresh;
        compare(layout, c.settings, encoded, cuts, nullptr, fresh);
    } else {
        compare(layout, c.settings, encoded, cuts, &kept_whole, kept_pieces);
    }
    if (c.settings.text_input) write_text(cuts);
    return 0;
}
